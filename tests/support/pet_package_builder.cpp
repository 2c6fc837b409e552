/*
 * Builds zip and WebP bytes for tests, well-formed ones through libzip and libwebp and unusual
 * ones by writing or patching header fields directly. write_package joins a manifest and a sheet
 * through write_zip; the patch functions then read a finished file, change it in memory and write
 * it back. The ASSERT macros return only from the function they are in, so a caller that must stop
 * on failure has to check for it.
 */
#include "support/pet_package_builder.hpp"

#include <webp/encode.h>
#include <zip.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovik::test_support {

namespace json = support::json;

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries) {
  if (entries.empty()) {
    // libzip removes an archive left empty, so the end record is written by hand.
    std::string end(22, '\0');
    end.replace(0, 4, "PK\x05\x06", 4);
    write_file(path, end);
    return;
  }
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "zip_open " << error;
  for (const ZipEntrySpec& entry : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only at zip_close, so entries
    // must outlive that call.
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

std::string encode_webp_rgba(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                                  static_cast<int>(width * 4), &out);
  EXPECT_GT(size, 0u);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

namespace {
// Low byte first: a value of 511 in 3 bytes becomes FF 01 00.
void append_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

std::string animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::string_view frame,
                          std::uint32_t frame_width, std::uint32_t frame_height) {
  const std::string_view image_chunk = frame.substr(12);  // past "RIFF", the size and "WEBP"
  std::string body = "WEBP";
  body += "VP8X";
  append_le(body, 10, 4);
  body.push_back('\x12');  // animation and alpha
  append_le(body, 0, 3);
  // WebP stores these sizes minus one, so a canvas of 8192 is written as 8191.
  append_le(body, canvas_width - 1, 3);
  append_le(body, canvas_height - 1, 3);
  body += "ANIM";
  append_le(body, 6, 4);
  append_le(body, 0, 4);  // background
  append_le(body, 0, 2);  // loop forever
  body += "ANMF";
  // The 16 counts the fixed fields below: five of 3 bytes and one flag byte.
  append_le(body, static_cast<std::uint32_t>(16 + image_chunk.size()), 4);
  append_le(body, 0, 3);
  append_le(body, 0, 3);
  append_le(body, frame_width - 1, 3);
  append_le(body, frame_height - 1, 3);
  append_le(body, 100, 3);  // duration
  body.push_back('\0');
  body += image_chunk;
  std::string out = "RIFF";
  // The RIFF size counts from "WEBP" on, so body has to be complete first.
  append_le(out, static_cast<std::uint32_t>(body.size()), 4);
  return out + body;
}

std::string webp_header_only(std::uint32_t width, std::uint32_t height) {
  // Two 14-bit fields, each minus one: 512 x 512 gives 511 | (511 << 14). A width above 16384
  // would run into the height bits.
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
  std::string chunk = "VP8L";
  // Counts the signature byte and the 4 bytes of bits, not the padding; riff_size does include it,
  // 4 + 14 = 18.
  const std::uint32_t chunk_size = 5;
  chunk.append(reinterpret_cast<const char*>(&chunk_size), 4);
  chunk.push_back('\x2f');
  chunk.append(reinterpret_cast<const char*>(&bits), 4);
  chunk.push_back('\0');  // padding to an even size
  std::string out = "RIFF";
  const std::uint32_t riff_size = static_cast<std::uint32_t>(4 + chunk.size());
  out.append(reinterpret_cast<const char*>(&riff_size), 4);
  out += "WEBP";
  out += chunk;
  return out;
}

// The two frames of "idle" fit the sheet's two columns and have one duration each; change these
// together.
json::Value good_manifest(std::string_view id) {
  json::Value manifest = {
      {"id", std::string(id)},
      {"frame", {{"width", 512}, {"height", 512}}},
      {"sheet", {{"columns", 2}, {"rows", 1}}},
      {"animations", {{"idle", {{"row", 0}, {"frames", 2}, {"frameDurationsMs", {120, 120}}, {"loop", true}}}}},
  };
  return manifest;
}

void write_package(const std::filesystem::path& path, const json::Value& manifest, std::string sheet) {
  write_zip(path, {{"pet.json", json::to_compact(manifest)}, {"spritesheet.webp", std::move(sheet)}});
}

void patch_uncompressed_size(const std::filesystem::path& path, std::string_view name, std::uint32_t size) {
  std::string bytes = read_file(path);
  int patched = 0;
  // The name may also occur inside entry data, so a match counts only when a header signature sits
  // at the right distance before it.
  for (std::size_t at = 0; (at = bytes.find(name, at)) != std::string::npos; at += name.size()) {
    // Local header: name at 30, size at 22. Central header: name at 46, size at 24.
    if (at >= 30 && bytes.compare(at - 30, 4, "PK\x03\x04", 4) == 0) {
      std::memcpy(&bytes[at - 30 + 22], &size, 4);
      ++patched;
    } else if (at >= 46 && bytes.compare(at - 46, 4, "PK\x01\x02", 4) == 0) {
      std::memcpy(&bytes[at - 46 + 24], &size, 4);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << "entry " << name << " not found twice";
  write_file(path, bytes);
}

void patch_bytes(const std::filesystem::path& path, std::string_view from, std::string_view to) {
  // Equal lengths keep the offsets stored in a zip valid.
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = read_file(path);
  bool found = false;
  for (std::size_t at = 0; (at = bytes.find(from, at)) != std::string::npos; at += from.size()) {
    bytes.replace(at, from.size(), to);
    found = true;
  }
  ASSERT_TRUE(found) << "bytes not found";
  write_file(path, bytes);
}

}  // namespace tovik::test_support
