// Route table and route bodies of the local HTTP API.
#include "http_api/routes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "http_api/pet_avatar.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tovik::http_api {
namespace {

// Matches a request's method and path to a route and lets that route write its own reply to the
// connection. Outcomes meant for the client, such as an unknown pet or a refused import, are
// written as replies and still return success. An error status comes from sending, or from
// measuring, seeking or reading a clip. Pet files are looked up in the per-user folder before the
// resource folder, and a pet without a stored avatar gets one derived from its sprite sheet. Clips
// are streamed in chunks, whole or as one byte range.
constexpr std::string_view kPetsPrefix = "/api/pets/";
constexpr std::string_view kDancePrefix = "/api/dance/";

std::string to_json_text(const support::json::Value& value) { return support::json::to_compact(value); }

// A file descriptor closed on every path out of a route.
struct FileHandle {
  // Stays -1 until an open succeeds, so an unopened handle closes nothing; 0 is a valid descriptor
  // and is closed.
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole regular file (a link counts by its target), through the file layer.
std::optional<std::string> read_whole_file(platform::FileServices& files, const std::filesystem::path& path) {
  // Checked before the read, so that a directory or a pipe counts as missing.
  auto info = files.metadata(path);
  if (!info || !info->is_regular()) return std::nullopt;
  auto bytes = files.read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Status site_import_route(ApiConnection& connection, const HttpApiServices& services,
                         const LocalApiRequest& request) {
  auto parsed = support::json::parse(request.body);
  // Text that is not JSON and JSON without a usable "url" end in the same 400 reply.
  auto url = parsed ? site_import_url_from_body(std::move(*parsed)) : std::nullopt;
  if (!url) {
    support::json::Value reply = {{"error", kMissingUrl}, {"handledBy", kHandledBy}, {"ok", false}};
    write_json_response(connection, 400, "Bad Request", to_json_text(reply));
    return {};
  }
  // Runs to its end before any reply is written, so the client waits for the whole import. A
  // failed import is still answered with 200; the client has to look at "ok" and "error".
  auto imported = services.run_site_import(*url);
  support::json::Value reply = {{"handledBy", kHandledBy}, {"ok", imported.has_value()}};
  if (imported) {
    reply["name"] = *imported;
  } else {
    reply["error"] = imported.error();
  }
  write_json_response(connection, 200, "OK", to_json_text(reply));
  return {};
}

Status status_route(ApiConnection& connection, const HttpApiServices& services) {
  write_json_response(connection, 200, "OK", build_status_json(services.status_snapshot()));
  return {};
}

Status pets_route(ApiConnection& connection, const HttpApiServices& services, std::string_view path) {
  // For "/api/pets/cat/avatar" the rest is "cat/avatar", the slash is at 3, the id is "cat" and
  // the sub path is "avatar". The id must pass the validity check before it becomes part of a file
  // path, and without a checker every id is answered as not found.
  std::string_view rest = path.substr(kPetsPrefix.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || !services.is_valid_pet_id ||
      !services.is_valid_pet_id(rest.substr(0, slash))) {
    write_not_found(connection);
    return {};
  }
  std::string_view id = rest.substr(0, slash);
  std::string_view sub_path = rest.substr(slash + 1);
  if (sub_path == "avatar") return serve_pet_avatar(connection, services, id);
  if (sub_path == "spritesheet") return serve_pet_spritesheet(connection, services, id);
  write_not_found(connection);
  return {};
}

Status dance_route(ApiConnection& connection, const HttpApiServices& services,
                   const LocalApiRequest& request) {
  std::string_view rest = std::string_view(request.path).substr(kDancePrefix.size());
  std::size_t slash = rest.find('/');
  std::string_view folder = rest.substr(0, slash);
  // Decoded only after the split, so an escaped slash cannot move the border between folder and
  // file. "a%2Fb" becomes the file name "a/b", which serve_dance_video then refuses.
  std::string file = slash == std::string_view::npos ? std::string() : percent_decode_path(rest.substr(slash + 1));
  if (folder != kDanceFolder) {
    write_not_found(connection);
    return {};
  }
  return serve_dance_video(connection, services, kDanceFolder, file, request.range);
}

}  // namespace

std::optional<Status> dispatch_route(ApiConnection& connection, const HttpApiServices& services,
                                     const LocalApiRequest& request) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (method == "POST" && path == "/api/site-import") {
    // Without an importer nobody here can take the link; a second instance
    // that sees no marker keeps the link and imports it itself.
    if (!services.run_site_import) return std::nullopt;
    return site_import_route(connection, services, request);
  }
  if (method == "GET" && path == "/api/status" && services.status_snapshot) {
    return status_route(connection, services);
  }
  // From here on the prefix alone claims the request: an unknown id or file gets its 404 from the
  // route, not from the caller.
  if (method == "GET" && path.starts_with(kPetsPrefix)) return pets_route(connection, services, path);
  if (method == "GET" && path.starts_with(kDancePrefix)) return dance_route(connection, services, request);
  return std::nullopt;
}

std::string build_status_json(const StatusSnapshot& status) {
  support::json::Value body = {
      {"activePetId", status.activePetId},
      {"bossMode", status.bossMode},
      {"identifier", kAppIdentifier},
      {"language", status.language},
      {"name", kProductName},
      {"ok", true},
      {"petVisible", status.petVisible},
      {"port", status.port},
      {"uptimeSecs", status.uptimeSecs},
      {"version", build::kVersion},
  };
  return to_json_text(body);
}

std::string percent_decode_path(std::string_view segment) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Both digits must lie inside the segment. "%41" gives 4 * 16 + 1 = 65, the letter A, while
    // "%4" and "%zz" stay as they are. Decoded bytes are not scanned again, so "%2541" becomes
    // "%41".
    if (segment[i] == '%' && i + 2 < segment.size()) {
      int high = hex(segment[i + 1]);
      int low = hex(segment[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(segment[i]);
  }
  // Done once at the end, because one character can span several escapes, as in "%C3%A9".
  return support::utf8_lossy(bytes);
}

std::optional<std::string> site_import_url_from_body(support::json::Value value) {
  if (!value.is_object()) return std::nullopt;
  auto url = value.find("url");
  if (url == value.end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

std::optional<std::string> read_pet_file(const HttpApiServices& services, std::string_view id,
                                         std::string_view file_name) {
  // The fallback works file by file: a pet folder under the base folder that lacks this file does
  // not hide the one in the resource folder.
  if (auto bytes = read_whole_file(*services.files, services.base_dir / "data" / "pets" / id / file_name)) return bytes;
  return read_whole_file(*services.files, services.assets_dir / "pets" / id / file_name);
}

// The avatar cut from the pet's sheet, from the cache while the sheet is unchanged.
static std::optional<std::string> derived_pet_avatar(const HttpApiServices& services, std::string_view id) {
  // Same folder order as read_pet_file. The first sheet that can be read decides: if it cannot be
  // decoded, the other folder is not tried.
  for (const auto& folder : {services.base_dir / "data" / "pets", services.assets_dir / "pets"}) {
    const std::filesystem::path path = folder / id / "spritesheet.webp";
    auto info = services.files->metadata(path);
    if (!info || !info->is_regular()) continue;
    // Size and modification time are part of the key, so a replaced sheet misses the old entry and
    // is derived anew.
    const SheetKey key{path, info->size, info->modified};
    if (services.avatar_cache) {
      if (auto cached = services.avatar_cache->find(key)) return cached;
    }
    auto bytes = services.files->read_file(path);
    if (!bytes) continue;
    std::optional<AtlasImage> sheet;
    if (services.decode_atlas_image) sheet = services.decode_atlas_image(*bytes);
    if (!sheet) return std::nullopt;
    auto png = derive_avatar_png(*sheet);
    // Only a successful result is stored; a sheet that gives no avatar is tried again on the next
    // request.
    if (png && services.avatar_cache) services.avatar_cache->store(key, *png);
    return png;
  }
  return std::nullopt;
}

Status serve_pet_avatar(ApiConnection& connection, const HttpApiServices& services, std::string_view id) {
  std::optional<std::string> png = read_pet_file(services, id, "avatar.png");
  if (!png) png = derived_pet_avatar(services, id);
  if (!png) {
    write_not_found(connection);
    return {};
  }
  if (auto head = write_response_head(connection, 200, "OK", "image/png", png->size()); !head) return head;
  return connection.socket.send_all(*png);
}

Status serve_pet_spritesheet(ApiConnection& connection, const HttpApiServices& services,
                             std::string_view id) {
  auto sheet = read_pet_file(services, id, "spritesheet.webp");
  if (!sheet) {
    write_not_found(connection);
    return {};
  }
  if (auto head = write_response_head(connection, 200, "OK", "image/webp", sheet->size(),
                                      "Cache-Control: no-store\r\n");
      !head) {
    return head;
  }
  return connection.socket.send_all(*sheet);
}

// Sends a clip, or the part of it that `range` asks for. The length, the seek and the reads all
// use one open descriptor, so they concern the same file even if the path is replaced meanwhile.
// The set of refused characters is built with an explicit length of 3, since it starts with a NUL
// that would otherwise end it at once.
Status serve_dance_video(ApiConnection& connection, const HttpApiServices& services,
                         std::string_view folder, std::string_view file,
                         const std::optional<ByteRange>& range) {
  // A NUL would cut the name short on its way to the file system, and a
  // separator would leave the dance folder: neither reaches the lookup.
  bool unsafe = file.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos;
  std::optional<std::filesystem::path> path;
  if (!unsafe && services.resolve_dance_file) path = services.resolve_dance_file(folder, file);
  FileHandle clip;
  // Without a path the descriptor stays -1, so a refused name, an unresolved clip and a failed
  // open share the 404 below.
  if (path) clip.fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (clip.fd < 0) {
    write_not_found(connection);
    return {};
  }

  struct stat info {};
  if (::fstat(clip.fd, &info) != 0) return fail(fmt::format("read clip length: {}", errno_text(errno)));
  const auto length = static_cast<std::uint64_t>(info.st_size);
  // An empty clip has no last byte, and length - 1 would wrap around. It is answered with 200 even
  // when a range was asked for.
  if (length == 0) {
    return write_response_head(connection, 200, "OK", "video/webm", 0,
                               "Accept-Ranges: bytes\r\nCache-Control: no-store\r\n");
  }

  std::uint64_t first = 0;
  // Both ends are inclusive, as in the Range header.
  std::uint64_t last = length - 1;
  if (range) {
    first = range->start;
    if (first >= length || (range->end && *range->end < first)) {
      return write_response_head(connection, 416, "Range Not Satisfiable", "text/plain", 0,
                                 fmt::format("Content-Range: bytes */{}\r\nCache-Control: no-store\r\n", length));
    }
    // An end beyond the clip is cut back: 5000 becomes 999 for a length of 1000.
    if (range->end) last = std::min(*range->end, length - 1);
  }
  // Comes before the head is written, so a failed seek leaves no half-sent reply.
  if (::lseek(clip.fd, static_cast<off_t>(first), SEEK_SET) < 0) {
    return fail(fmt::format("seek clip: {}", errno_text(errno)));
  }

  // Bytes 200 to 299 are 299 - 200 + 1 = 100 bytes.
  const std::uint64_t count = last - first + 1;
  Status head = range ? write_response_head(
                            connection, 206, "Partial Content", "video/webm", count,
                            fmt::format("Accept-Ranges: bytes\r\nContent-Range: bytes {}-{}/{}\r\n"
                                        "Cache-Control: no-store\r\n",
                                        first, last, length))
                      : write_response_head(connection, 200, "OK", "video/webm", count,
                                            "Accept-Ranges: bytes\r\nCache-Control: no-store\r\n");
  if (!head) return head;

  std::array<char, kClipCopyChunk> chunk{};
  std::uint64_t left = count;
  while (left > 0) {
    // Never asks for more than is left, so the body ends at `last`: 20000 bytes go as 8192, 8192
    // and 3616 when each read is full.
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    ssize_t n = ::read(clip.fd, chunk.data(), want);
    if (n < 0) {
      // An interrupted read delivered nothing, so `left` is unchanged and the same read is
      // repeated.
      if (errno == EINTR) continue;
      return fail(fmt::format("read clip: {}", errno_text(errno)));
    }
    if (n == 0) break;  // the file was cut short meanwhile
    if (auto sent = connection.socket.send_all(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        !sent) {
      return sent;
    }
    // Counts what was really read, which may be less than was asked for.
    left -= static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace tovik::http_api
