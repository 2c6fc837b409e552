// Package reading over libzip. libzip decodes entry names (UTF-8 when flagged,
// else code page 437) and turns a NUL byte in a stored name into a blank, so a
// name can never be cut short into one of the two expected names.
#include "pets/packages/package_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "support/text.hpp"

namespace tovik::pets {

namespace json = support::json;

namespace {

constexpr std::size_t kReadPiece = 65'536;
constexpr std::uint64_t kMaxListedEntries = 16;

// Closes the archive on every return path. Discarding drops it without writing anything back,
// which suits a read-only archive.
struct ZipArchive {
  zip_t* archive = nullptr;
  ~ZipArchive() {
    if (archive != nullptr) zip_discard(archive);
  }
};

// Lives for one pass of the entry loop, so each entry is closed before the next one opens and
// before the archive itself goes away.
struct ZipEntry {
  zip_file_t* file = nullptr;
  ~ZipEntry() {
    if (file != nullptr) zip_fclose(file);
  }
};

std::string zip_error_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text is copied into a string first, because zip_error_fini frees the buffer that
  // zip_error_strerror may point into.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Reads the entry whole, refusing it as soon as more than `limit` bytes come out.
Result<std::string> read_entry(zip_file_t* file, std::string_view name, std::size_t limit) {
  std::string bytes;
  char piece[kReadPiece];
  for (;;) {
    // Asks for at most one byte beyond the limit. With a limit of 100 and 100 bytes held, room is
    // 1: a further byte proves the entry too large, while 0 means it fits exactly. Room never
    // reaches 0, which would make a full buffer look like the end of the entry.
    const std::size_t room = limit + 1 - bytes.size();
    const zip_int64_t n = zip_fread(file, piece, std::min(room, sizeof piece));
    if (n < 0) return fail(fmt::format("package: read {}: {}", name, zip_file_strerror(file)));
    if (n == 0) return bytes;
    bytes.append(piece, static_cast<std::size_t>(n));
    if (bytes.size() > limit) return fail(fmt::format("package: {} exceeds size limit {}", name, limit));
  }
}

// Parsed text gives non-negative integers as unsigned; a document built in
// code may hold them signed.
bool is_unsigned_integer(const json::Value* value) {
  // A null pointer gives false, so callers can pass a lookup result straight in and treat missing,
  // negative and wrongly typed values alike.
  return value != nullptr && (value->is_number_unsigned() ||
                              (value->is_number_integer() && value->get<std::int64_t>() >= 0));
}

// Returns null both for a missing key and for a value that is not an object, so callers need no
// type test of their own. The pointer refers into the document and is good only while that stays
// unchanged.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const json::Value* path_member(const json::Value& document, std::string_view outer, std::string_view inner) {
  const json::Value* object = member(document, outer);
  return object == nullptr ? nullptr : member(*object, inner);
}

// Starts with the last byte, the most significant: the bytes 34 12 (hex) give 12, then 1234. There
// is no bounds check, so the caller must know that `at + width` lies within `bytes`; width is at
// most 8.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The largest entry count that any end-of-central-directory record in the
// archive's tail declares (its ZIP64 record included). libzip reads the whole
// central directory while it opens an archive, a million entries in seconds
// and hundreds of megabytes, before it could be asked for the count; every
// record that it might take is looked at, so a crafted tail cannot show us a
// small count and the library a large one.
std::uint64_t declared_entry_count(std::string_view bytes) {
  // Sizes from the zip format: an end record is 22 bytes plus a comment whose 16-bit length allows
  // 65,535 more, and a ZIP64 locator of 20 bytes stands directly before it.
  constexpr std::size_t kEndRecord = 22;
  constexpr std::size_t kLongestComment = 65'535;
  constexpr std::size_t kZip64Locator = 20;
  constexpr std::size_t kZip64EndRecord = 56;
  std::uint64_t most = 0;
  if (bytes.size() < kEndRecord) return most;
  // No end record can start earlier than this. For a file of 100,000 bytes the search covers
  // offsets 99,978 down to 34,443; a short file is searched from its start.
  const std::size_t lowest = bytes.size() > kEndRecord + kLongestComment ? bytes.size() - kEndRecord - kLongestComment : 0;
  // The test comes before the decrement, so the first offset looked at is size - 22 and the last
  // is `lowest` itself, even when that is 0 and an unsigned counter could not go below it.
  for (std::size_t at = bytes.size() - kEndRecord + 1; at-- > lowest;) {
    if (bytes.substr(at, 4) != std::string_view("PK\x05\x06", 4)) continue;
    // The record holds two counts, the entries on this disk and the entries in total. They can
    // disagree, so the larger one counts.
    most = std::max({most, little_endian(bytes, at + 8, 2), little_endian(bytes, at + 10, 2)});
    if (at < kZip64Locator) continue;
    const std::size_t locator = at - kZip64Locator;
    if (bytes.substr(locator, 4) != std::string_view("PK\x06\x07", 4)) continue;
    const std::uint64_t record = little_endian(bytes, locator + 8, 8);
    // The offset comes from the file and may be any 64-bit value. Comparing by subtraction, after
    // the first test, avoids the wrap-around that `record + 56` could suffer near the top of the
    // range.
    if (record > bytes.size() || bytes.size() - record < kZip64EndRecord) continue;
    const auto at64 = static_cast<std::size_t>(record);
    if (bytes.substr(at64, 4) != std::string_view("PK\x06\x06", 4)) continue;
    most = std::max({most, little_endian(bytes, at64 + 24, 8), little_endian(bytes, at64 + 32, 8)});
  }
  // Stays 0 when no record is found. That passes the caller's limit, and libzip then judges the
  // data when it opens it.
  return most;
}

}  // namespace

Status validate_pet_manifest(const json::Value& manifest) {
  const json::Value* id = member(manifest, "id");
  if (id == nullptr || !id->is_string() ||
      !support::has_non_white_space(id->get_ref<const std::string&>())) {
    return fail("pet.json: missing id");
  }
  // The limit counts bytes, not characters: 43 characters of three UTF-8 bytes each make 129 and
  // are refused.
  if (id->get_ref<const std::string&>().size() > kMaxPetIdBytes) {
    return fail("pet.json: id too long (>128 chars)");
  }

  struct Dimension {
    std::string_view outer, inner, path;
  };
  // The table order is the order in which problems are reported; `path` serves only the message.
  static constexpr Dimension kDimensions[] = {{"frame", "width", "/frame/width"},
                                              {"frame", "height", "/frame/height"},
                                              {"sheet", "columns", "/sheet/columns"},
                                              {"sheet", "rows", "/sheet/rows"}};
  for (const Dimension& d : kDimensions) {
    const json::Value* value = path_member(manifest, d.outer, d.inner);
    if (!is_unsigned_integer(value) || value->get<std::uint64_t>() == 0) {
      return fail(fmt::format("pet.json: {} must be a positive integer", d.path));
    }
  }
  // The pointers need no null test here, since the loop above has returned for any missing or zero
  // size.
  const auto columns = path_member(manifest, "sheet", "columns")->get<std::uint64_t>();
  const auto rows = path_member(manifest, "sheet", "rows")->get<std::uint64_t>();

  const json::Value* animations = member(manifest, "animations");
  if (animations == nullptr || !animations->is_object() || animations->empty()) {
    return fail("pet.json: animations must be a non-empty object");
  }
  // Value keeps members in ascending byte order, the order the checks promise.
  for (const auto& [name, animation] : animations->items()) {
    // An animation that is not an object also ends here as a missing row, because member returns
    // null for it.
    const json::Value* row = member(animation, "row");
    if (!is_unsigned_integer(row)) return fail(fmt::format("pet.json: animation {}: missing row", name));
    // Rows count from 0, so a sheet of 4 rows accepts 0 to 3.
    if (row->get<std::uint64_t>() >= rows) {
      return fail(fmt::format("pet.json: animation {}: row {} >= rows {}", name, row->get<std::uint64_t>(), rows));
    }
    const json::Value* frames = member(animation, "frames");
    if (!is_unsigned_integer(frames)) return fail(fmt::format("pet.json: animation {}: missing frames", name));
    const auto frame_count = frames->get<std::uint64_t>();
    // An animation names a single row, so it cannot have more frames than the sheet has columns:
    // with 8 columns, 1 to 8 pass.
    if (frame_count == 0 || frame_count > columns) {
      return fail(fmt::format("pet.json: animation {}: frames {} out of 1..={}", name, frame_count, columns));
    }
    const json::Value* durations = member(animation, "frameDurationsMs");
    if (durations == nullptr || !durations->is_array()) {
      return fail(fmt::format("pet.json: animation {}: missing frameDurationsMs", name));
    }
    // Each frame needs its own duration, so 6 frames with 5 durations are refused.
    if (durations->size() != frame_count) {
      return fail(fmt::format("pet.json: animation {}: frameDurationsMs length {} != frames {}", name,
                              durations->size(), frame_count));
    }
    for (const json::Value& duration : *durations) {
      if (!is_unsigned_integer(&duration) || duration.get<std::uint64_t>() == 0) {
        return fail(fmt::format("pet.json: animation {}: frameDurationsMs must be > 0", name));
      }
    }
  }

  const json::Value* sheet_path = member(manifest, "spritesheetPath");
  if (sheet_path != nullptr && sheet_path->is_string()) {
    const auto& text = sheet_path->get_ref<const std::string&>();
    // Refuses absolute paths, drive letters and parent steps by plain text search, so a harmless
    // "a..b.webp" fails as well. A missing or non-string member is accepted; the reader takes the
    // sheet from its fixed entry and never opens this path.
    if (text.find("..") != std::string::npos || (!text.empty() && (text[0] == '/' || text[0] == '\\')) ||
        text.find(':') != std::string::npos) {
      return fail("pet.json: spritesheetPath escapes package dir");
    }
  }
  return {};
}

Result<PetPackage> read_pet_package(std::string_view path, platform::FileServices& files) {
  // The bytes are read through the file layer (so its faults reach the import)
  // and must outlive the archive that reads from them.
  auto read = files.read_file_bounded(std::filesystem::path(path), kPackageFileLimit);
  if (!read) return fail(fmt::format("open {}: {}", path, read.error().text()));
  if (read->too_large) {
    return fail(fmt::format("package: {} exceeds size limit {}", std::filesystem::path(path).filename().string(),
                            kPackageFileLimit));
  }
  const std::string bytes = std::move(read->content);
  // A package holds two entries; a handful more still get the message that
  // names the first one out of place.
  if (const std::uint64_t count = declared_entry_count(bytes); count > kMaxListedEntries) {
    return fail(fmt::format("package: too many entries ({})", count));
  }

  zip_error_t source_error;
  zip_error_init(&source_error);
  // The 0 tells libzip not to free the buffer, which stays owned by `bytes`. That string is
  // declared before the archive and so is destroyed after it.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &source_error);
  if (source == nullptr) {
    const int code = zip_error_code_zip(&source_error);
    zip_error_fini(&source_error);
    return fail(fmt::format("not a zip (.tovik-skin): {}", zip_error_code_text(code)));
  }
  zip_error_fini(&source_error);
  zip_error_t open_error;
  zip_error_init(&open_error);
  // Once opened, the archive owns the source, and discarding the one releases the other.
  ZipArchive zip{zip_open_from_source(source, ZIP_RDONLY, &open_error)};
  if (zip.archive == nullptr) {
    zip_source_free(source);  // an archive that did not open leaves the source with its caller
    const int code = zip_error_code_zip(&open_error);
    zip_error_fini(&open_error);
    return fail(fmt::format("not a zip (.tovik-skin): {}", zip_error_code_text(code)));
  }
  zip_error_fini(&open_error);

  std::optional<std::string> manifest_text;
  std::optional<std::string> spritesheet;
  const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto i = static_cast<zip_uint64_t>(index);
    // The entry is opened before its name is looked at, so one that libzip cannot open is reported
    // by its index even if its name would have been refused.
    ZipEntry entry{zip_fopen_index(zip.archive, i, 0)};
    if (entry.file == nullptr) return fail(fmt::format("zip entry {}: {}", index, zip_strerror(zip.archive)));
    const char* raw_name = zip_get_name(zip.archive, i, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return fail(fmt::format("zip entry {}: {}", index, zip_strerror(zip.archive)));
    const std::string name = raw_name;

    // Tested before the subpath rule, which would also match: "art/" is reported as a directory
    // and "art/pet.json" as a subpath.
    if (name.ends_with('/') || name.ends_with('\\')) {
      return fail("package: directory entry not allowed: " + name);
    }
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
      return fail("package: subpath entry not allowed: " + name);
    }
    if (name.find("..") != std::string::npos) return fail("package: path traversal entry rejected: " + name);

    // Names match without regard to ASCII case, so "PET.JSON" fills the manifest slot and a second
    // "pet.json" beside it is a duplicate.
    const std::string key = support::ascii_lowercase(name);
    std::optional<std::string>* slot = nullptr;
    std::size_t limit = 0;
    if (key == kManifestEntry) {
      slot = &manifest_text;
      limit = kManifestLimit;
    } else if (key == kSpritesheetEntry) {
      slot = &spritesheet;
      limit = kSpritesheetLimit;
    } else {
      return fail("package: unexpected entry: " + name);
    }
    if (slot->has_value()) return fail("package: duplicate entry: " + name);

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.archive, i, 0, &stat) != 0) {
      return fail(fmt::format("zip entry {}: {}", index, zip_strerror(zip.archive)));
    }
    // Refuses an oversized entry before any of it is inflated. The archive may not give a size, in
    // which case read_entry alone enforces the limit.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > limit) {
      return fail(fmt::format("package: {} exceeds size limit {}", name, limit));
    }
    auto bytes = read_entry(entry.file, name, limit);
    if (!bytes) return fail(std::move(bytes.error()));
    *slot = std::move(*bytes);
  }

  if (!manifest_text) return fail("package: missing pet.json");
  if (!spritesheet) return fail("package: missing spritesheet.webp");
  // The length is tested first because substr throws when its start lies past the end. Bytes 4 to
  // 7, the RIFF length, are not compared, and the picture itself is not decoded here.
  if (spritesheet->size() < 12 || std::string_view(*spritesheet).substr(0, 4) != "RIFF" ||
      std::string_view(*spritesheet).substr(8, 4) != "WEBP") {
    return fail("package: spritesheet.webp is not WebP (RIFF/WEBP header mismatch)");
  }
  // Parsed only after the archive has passed as a whole, so a misplaced entry is reported ahead of
  // a fault in the JSON.
  auto manifest = json::parse(*manifest_text);
  if (!manifest) return fail("pet.json: parse: " + manifest.error());
  if (auto valid = validate_pet_manifest(*manifest); !valid) return fail(std::move(valid.error()));
  return PetPackage{std::move(*spritesheet), std::move(*manifest)};
}

}  // namespace tovik::pets
