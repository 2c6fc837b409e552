// The local HTTP API over real loopback sockets: libcurl for well-formed
// requests, a raw client for malformed ones.
#include "http_api/http_api.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "build_settings.hpp"
#include "http_api/routes.hpp"
#include "support/curl_client.hpp"
#include "support/raw_http_client.hpp"
#include "support/temp_dir.hpp"

namespace tovik::http_api {
namespace {

using namespace std::chrono_literals;
using test_support::CurlReply;
using test_support::RawClient;
using test_support::TempDir;

// Writes a test file, creating its folders.
void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  // Without the qualifier the name would find the enclosing function and recurse without end.
  test_support::write_file(path, content);
}

// The 12-byte body that the 400, 403 and 404 checks compare against. Import replies use their own
// JSON with handledBy instead.
constexpr std::string_view kFixed = R"({"ok":false})";

// Polls until the predicate holds or 10 seconds have gone by, then asks one last time so that a
// late change still counts. It is for values that server threads change, such as the live
// connection count. The predicate runs an unknown number of times, so it must have no side
// effects.
template <typename Predicate>
bool eventually(Predicate predicate) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (predicate()) return true;
    std::this_thread::yield();
  }
  return predicate();
}

// The returned lookup owns the map through its move capture, so it may outlive the argument. A
// name missing from the map reads as unset, which keeps the real process environment out of the
// tests.
EnvironmentLookup fixed_environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Test sheets are "SHEET {width} {height} {channels}" followed by the pixels.
std::string encode_sheet(const AtlasImage& image) {
  // A 200 x 100 sheet with 4 channels becomes the line "SHEET 200 100 4" and then 80,000 raw pixel
  // bytes. decode_sheet reads the same layout back.
  return "SHEET " + std::to_string(image.width) + " " + std::to_string(image.height) + " " +
         std::to_string(image.channels) + "\n" + std::string(image.pixels.begin(), image.pixels.end());
}

// Bytes without the "SHEET " prefix yield nullopt, which is how tests get a sheet that can be
// served but not decoded. The offset 6 is the length of that prefix, and the temporary string
// gives sscanf the terminating NUL that a string_view lacks.
std::optional<AtlasImage> decode_sheet(std::string_view bytes) {
  if (!bytes.starts_with("SHEET ")) return std::nullopt;
  auto newline = bytes.find('\n');
  AtlasImage image;
  if (std::sscanf(std::string(bytes.substr(6, newline - 6)).c_str(), "%u %u %u", &image.width, &image.height,
                  &image.channels) != 3) {
    return std::nullopt;
  }
  auto pixels = bytes.substr(newline + 1);
  image.pixels.assign(pixels.begin(), pixels.end());
  return image;
}

// Left of x = split red, right of it blue.
AtlasImage two_colour_sheet(std::uint32_t width, std::uint32_t height, std::uint32_t split) {
  // Pixels go in row by row as opaque RGBA. A split of 0 makes the whole sheet blue, which one
  // test uses to get a different picture of the same size.
  AtlasImage image{.width = width, .height = height, .channels = 4, .pixels = {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bool left = x < split;
      image.pixels.insert(image.pixels.end(), {std::uint8_t(left ? 255 : 0), 0, std::uint8_t(left ? 0 : 255), 255});
    }
  }
  return image;
}

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Uses libpng's simplified reader, which needs a zeroed struct with the version set before the
// first call. The format must be set between the two calls: it makes PNG_IMAGE_SIZE count four
// bytes a pixel, so 128 x 128 gives 65,536 bytes, whatever format the PNG was stored in.
std::optional<DecodedPng> read_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  DecodedPng decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) return std::nullopt;
  return decoded;
}

// SetUp only fills in the callbacks. The server starts with the first get, post or raw call, so a
// test that replaces a callback does so before its first request, and one that needs other limits
// calls start itself.
class HttpApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.base_dir = base_.path();
    services_.assets_dir = assets_.path();
    services_.status_snapshot = [this] {
      // The lock lets a test edit snapshot_ between requests while a server thread may be reading
      // it. The lambda returns a copy, so nothing refers to the member once the lock is gone.
      std::lock_guard lock(mutex_);
      return snapshot_;
    };
    services_.is_valid_pet_id = [](std::string_view id) {
      // The size test comes first, so front and back are not called on an empty id. "mochi"
      // passes; "Mochi" fails on its capital and ".." on its dots.
      return id.size() >= 2 && id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos &&
             id.front() != '-' && id.back() != '-';
    };
    services_.decode_atlas_image = decode_sheet;
    services_.resolve_dance_file = [this](std::string_view folder,
                                          std::string_view file) -> std::optional<std::filesystem::path> {
      // The folder name is compared with its case, and dance-07.webm is refused by name before the
      // disk is looked at. After that the base folder is tried before the assets folder, so a user
      // clip hides a built-in one of the same name.
      if (folder != "capybara" || !file.ends_with(".webm") || file == "dance-07.webm") return std::nullopt;
      for (const auto& root : {base_.path(), assets_.path()}) {
        auto path = root / "dance" / "capybara" / file;
        if (std::filesystem::is_regular_file(path)) return path;
      }
      return std::nullopt;
    };
    services_.run_site_import = [this](const std::string& url) -> Result<std::string> {
      std::lock_guard lock(mutex_);
      // The link is recorded before the outcome is decided, so failed imports also appear in
      // imported_.
      imported_.push_back(url);
      if (url.find("broken") != std::string::npos) return fail("download failed: HTTP 404");
      return std::string("Capy");
    };
  }

  void start(HttpApiLimits limits = {}) {
    limits_ = limits;
    // Port 0 lets the system pick a free port, so test runs don't collide on a fixed one. The
    // number in use is then read back from the server.
    auto server = start_http_api_server({.services = services_,
                                         .limits = limits,
                                         .environment = fixed_environment({{"TOVIKFELBA_RUNTIME_PORT", "0"}})});
    // A fatal assertion in a helper leaves only the helper. After a failed start the calling test
    // goes on, with server_ still null, which is why TearDown checks it.
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    port_ = server_->port();
    ASSERT_NE(port_, 0);
  }

  void TearDown() override {
    if (server_) server_->stop();
  }

  // port_ is 0 until start has run, so a test that builds a URL without going through get or post
  // must start the server first.
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  CurlReply get(std::string_view path, std::vector<std::string> headers = {}) {
    if (!server_) start();
    return test_support::curl_get(url(path), std::move(headers));
  }
  CurlReply post(std::string_view path, std::string body, std::vector<std::string> headers = {}) {
    if (!server_) start();
    headers.push_back("Content-Type: application/json");
    return test_support::curl_perform(
        {.method = "POST", .url = url(path), .headers = std::move(headers), .body = std::move(body), .send_body = true});
  }
  // Sends the bytes exactly as given, for requests that libcurl would not produce. It expects a
  // reply and returns an empty one if there is none, since a fatal assertion can't be used in a
  // function that returns a value. Tests that expect silence use exchange or RawClient directly.
  test_support::RawReply raw(std::string_view request) {
    if (!server_) start();
    auto reply = test_support::parse_raw_reply(test_support::exchange(port_, request));
    EXPECT_TRUE(reply) << "no reply to " << request;
    return reply.value_or(test_support::RawReply{});
  }

  TempDir base_, assets_;
  HttpApiServices services_;
  HttpApiLimits limits_;
  std::mutex mutex_;
  StatusSnapshot snapshot_{.activePetId = "zestimor", .language = "zh-CN", .petVisible = true,
                           .bossMode = false, .port = 17631, .uptimeSecs = 42};
  std::vector<std::string> imported_;
  // Declared after the mutex and the data that the callbacks use through this, so it is destroyed
  // before them. Keep that order when adding members.
  std::unique_ptr<support::HttpServer> server_;
  std::uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------
// Requests and the fixed replies

TEST_F(HttpApiTest, StatusReplyWithQueryAndItsNearMisses) {
  auto reply = get("/api/status?probe=1");
  ASSERT_EQ(reply.status, 200) << reply.error;
  // The whole body is compared as text, so the alphabetical key order is part of the check. The
  // port in it is the one from the snapshot, not the port this server listens on.
  EXPECT_EQ(reply.body,
            R"({"activePetId":"zestimor","bossMode":false,"identifier":"zev.irirozedir.adu","language":"zh-CN",)"
            R"("name":"Tovik Felba","ok":true,"petVisible":true,"port":17631,"uptimeSecs":42,"version":")" +
                std::string(build::kVersion) + R"("})");
  EXPECT_EQ(reply.headers["content-type"], "application/json");
  EXPECT_EQ(reply.headers["connection"], "close");
  // The request carried no Origin, so neither the allow header nor Vary may appear.
  EXPECT_FALSE(reply.headers.contains("access-control-allow-origin"));
  EXPECT_FALSE(reply.headers.contains("vary"));
  EXPECT_FALSE(reply.headers.contains("cache-control"));

  {
    std::lock_guard lock(mutex_);
    snapshot_.bossMode = true;
    snapshot_.port = 0;
  }
  EXPECT_NE(get("/api/status").body.find(R"("bossMode":true,)"), std::string::npos);
  EXPECT_NE(get("/api/status").body.find(R"("petVisible":true,"port":0,)"), std::string::npos);

  for (auto* path : {"/api/status/", "/api/statuS", "/nothing"}) {
    auto missing = get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, kFixed);
  }
  // A known path with the wrong method is answered like an unknown path, with 404 and not 405.
  // Methods are matched with their case, so a lower-case get fails too.
  EXPECT_EQ(post("/api/status", "{}").status, 404);
  EXPECT_EQ(raw("HEAD /api/status HTTP/1.1\r\n\r\n").status, 404);
  EXPECT_EQ(raw("get /api/status HTTP/1.1\r\n\r\n").status, 404);
  EXPECT_EQ(raw("GET /api/status\r\n\r\n").status, 200) << "no protocol version needed";
}

// Each request breaks one rule and must get the same fixed reply. 65537 is one more than the
// largest accepted body. In the last two cases the blank line that ends a head, CRLF CRLF, doesn't
// come, so 70,000 filler bytes push the buffer past the head limit.
TEST_F(HttpApiTest, MalformedRequestsGetTheFixed400) {
  start();
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"empty request line", "\r\n\r\n"},
      {"one word", "GET\r\nHost: x\r\n\r\n"},
      {"content length over the cap", "POST /api/site-import HTTP/1.1\r\nContent-Length: 65537\r\n\r\n"},
      {"over-long head", "GET /api/status HTTP/1.1\r\nX: " + std::string(70000, 'a')},
      {"bare LF line ends", "GET /api/status HTTP/1.1\n\n" + std::string(70000, '\n')},
  };
  for (const auto& c : cases) {
    auto reply = raw(c.request);
    EXPECT_EQ(reply.status_line, "HTTP/1.1 400 Bad Request") << c.name;
    EXPECT_EQ(reply.headers["content-length"], "12") << c.name;
    EXPECT_EQ(reply.body, kFixed) << c.name;
  }
  // A client that connects and closes gets its 400 (or nothing, if it is gone).
  RawClient client(port_);
  // Closes only the sending side. The server sees the end of the input after zero bytes, while the
  // client can still read the answer.
  client.shut_write();
  auto reply = test_support::parse_raw_reply(client.read_all());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
}

TEST_F(HttpApiTest, HeadAtTheLimitIsReadAndOneByteAtATimeWorks) {
  start({.receive_chunk = 4096, .max_head_bytes = 65535});
  // A whole request of 65,536 bytes never passes the limit, however the
  // receives cut it: the buffer only exceeds 65,535 bytes once it is complete.
  std::string head = "GET /api/status HTTP/1.1\r\nX: ";
  // The start of the head is 29 bytes, so 65,503 letters are added, and with the next CRLF the
  // first send is 65,534 bytes. The closing CRLF makes 65,536. One more letter would allow a
  // buffer of 65,536 bytes that is still incomplete, which is over the limit.
  head += std::string(65536 - head.size() - 4, 'a');
  head += "\r\n";
  {
    RawClient client(port_);
    ASSERT_TRUE(client.send(head));
    ASSERT_TRUE(client.send("\r\n"));
    auto reply = test_support::parse_raw_reply(client.read_all());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  RawClient slow(port_);
  // The end of the head has to be found even when its four bytes come in separate receives. The
  // echoed origin shows that the header value was put together correctly as well.
  for (char c : std::string_view("GET /api/status HTTP/1.1\r\nOrigin: http://localhost:15473\r\n\r\n")) {
    ASSERT_TRUE(slow.send(std::string_view(&c, 1)));
  }
  auto reply = test_support::parse_raw_reply(slow.read_all());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->headers["access-control-allow-origin"], "http://localhost:15473");
}

TEST_F(HttpApiTest, ASilentClientIsDroppedAfterTheReceiveTimeout) {
  start({.receive_timeout = 100ms});
  RawClient silent(port_);
  ASSERT_TRUE(silent.send("GET /api/status HTTP/1.1\r\n"));
  EXPECT_TRUE(silent.closed_by_peer(5s));
  EXPECT_EQ(silent.read_all(1s), "") << "no reply to a timed-out request";
  // Polled, because the client can see the close before the server has taken the connection off
  // its count.
  EXPECT_TRUE(eventually([&] { return server_->live_connections() == 0; }));

  // The same timeout applies while a body is being read: 20 bytes are announced, 6 arrive and the
  // client keeps its side open. Had it closed its sending side, the server would have answered
  // with what it had, as ContentLengthRules shows.
  RawClient short_body(port_);
  ASSERT_TRUE(short_body.send("POST /api/site-import HTTP/1.1\r\nContent-Length: 20\r\n\r\n{\"url\""));
  EXPECT_TRUE(short_body.closed_by_peer(5s));
  EXPECT_EQ(short_body.read_all(1s), "");
}

TEST_F(HttpApiTest, ContentLengthRules) {
  std::string body = R"({"url":"https://tovikfelba.example/p.tovik-skin"})";
  // Spaces after the JSON value are legal, so the padding brings the body to exactly the cap
  // without changing its meaning.
  std::string padded = body + std::string(65536 - body.size(), ' ');
  auto at_cap = post("/api/site-import", padded);
  EXPECT_EQ(at_cap.status, 200) << "65,536 bytes are accepted";
  EXPECT_EQ(at_cap.body, R"({"handledBy":"tovikfelba-http","name":"Capy","ok":true})");

  auto letters = raw("POST /api/site-import HTTP/1.1\r\nContent-Length: 12ab\r\n\r\n" + body);
  EXPECT_EQ(letters.status, 400) << "a bad length counts as 0: the body is empty";
  EXPECT_EQ(letters.body, R"({"error":"missing url in request body","handledBy":"tovikfelba-http","ok":false})");

  auto none = raw("POST /api/site-import HTTP/1.1\r\n\r\n" + body);
  EXPECT_EQ(none.status, 400);

  // The last Content-Length line decides, even when it can't be used: -1 replaces the good length
  // with 0, and the import then finds no url.
  auto reset = raw("POST /api/site-import HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nContent-Length: -1\r\n\r\n" + body);
  EXPECT_EQ(reset.status, 400) << "a later bad line resets the length";

  // A leading plus sign is accepted. The length also cuts the text behind the body off; had it
  // been read, the JSON would have been refused, as the "trailing" case in SiteImport is.
  auto plus = raw("POST /api/site-import HTTP/1.1\r\nContent-Length: +" + std::to_string(body.size()) +
                  "\r\n\r\n" + body + "trailing bytes are never read");
  EXPECT_EQ(plus.status, 200);

  // A short body is used as far as it came.
  RawClient early(port_);
  early.send("POST /api/site-import HTTP/1.1\r\nContent-Length: 500\r\n\r\n" + body);
  early.shut_write();
  auto reply = test_support::parse_raw_reply(early.read_all());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// ---------------------------------------------------------------------------
// Origin gate, CORS and preflight

TEST_F(HttpApiTest, OriginGate) {
  struct Case {
    // Sent as written and in this order. With several lines the last one decides, as the two cases
    // that mix evil.example and localhost show.
    std::vector<std::string> origin_lines;
    int status;
    std::string allowed;  // the repeated origin; empty for none
  } cases[] = {
      {{}, 200, ""},
      {{"Origin: tovik://localhost"}, 200, "tovik://localhost"},
      {{"Origin: http://tovik.localhost"}, 200, "http://tovik.localhost"},
      {{"Origin: HTTPS://TOVIK.LOCALHOST"}, 200, "HTTPS://TOVIK.LOCALHOST"},
      {{"Origin: HTTP://127.0.0.1:15473"}, 200, "HTTP://127.0.0.1:15473"},
      {{"Origin:   http://localhost:15473   "}, 200, "http://localhost:15473"},
      {{"Origin: http://localhost:5173"}, 200, "http://localhost:5173"},
      {{"Origin: http://[::1]:8080/"}, 200, "http://[::1]:8080/"},
      {{"Origin: https://" + std::string(build::kPrimaryHost)}, 200, "https://" + std::string(build::kPrimaryHost)},
      {{"Origin: http://" + std::string(build::kPrimaryHost)}, 403, ""},
      {{"Origin: ftp://127.0.0.1"}, 403, ""},
      {{"Origin: http://127.0.0.1:9/x"}, 403, ""},
      {{"Origin: https://evil.example", "Origin: http://localhost:5173"}, 200, "http://localhost:5173"},
      {{"Origin: http://localhost:5173", "Origin: https://evil.example"}, 403, ""},
      {{"Origin: null"}, 403, ""},
      {{"Origin:"}, 403, ""},
      {{"Origin: https://evil.example"}, 403, ""},
      {{"Origin: http://localhost:15473/page"}, 403, ""},
  };
  start();
  // Loopback hosts pass over http with any of the ports tried, and a lone trailing slash is
  // allowed, but a path or the ftp scheme is not. The primary host passes over https only. No
  // Origin line is accepted, while an empty one is refused. An accepted origin is repeated with
  // its case kept and the outer spaces removed.
  for (const auto& c : cases) {
    std::string request = "GET /api/status HTTP/1.1\r\n";
    for (const auto& line : c.origin_lines) request += line + "\r\n";
    auto reply = raw(request + "\r\n");
    std::string label = c.origin_lines.empty() ? "no origin" : c.origin_lines.back();
    EXPECT_EQ(reply.status, c.status) << label;
    if (c.allowed.empty()) {
      EXPECT_FALSE(reply.headers.contains("access-control-allow-origin")) << label;
      EXPECT_FALSE(reply.headers.contains("vary")) << label;
    } else {
      EXPECT_EQ(reply.headers["access-control-allow-origin"], c.allowed) << label;
      EXPECT_EQ(reply.headers["vary"], "Origin") << label;
    }
    if (c.status == 403) {
      EXPECT_EQ(reply.body, kFixed) << label;
    }
  }
}

TEST_F(HttpApiTest, PreflightOnAnyPath) {
  start();
  // The path has no route, so the 204 shows that OPTIONS is answered without a route lookup. The
  // reply is compared byte for byte, which also fixes the order of the headers. The origin gate
  // still applies: a null origin gets 403 below.
  auto trusted = test_support::exchange(
      port_, "OPTIONS /no/route HTTP/1.1\r\nOrigin: http://127.0.0.1:15473\r\n\r\n");
  EXPECT_EQ(trusted,
            "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
            "Access-Control-Allow-Origin: http://127.0.0.1:15473\r\nVary: Origin\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type\r\n"
            "Connection: close\r\n\r\n");
  auto plain = raw("OPTIONS /api/status HTTP/1.1\r\n\r\n");
  EXPECT_EQ(plain.status, 204);
  EXPECT_FALSE(plain.headers.contains("access-control-allow-origin"));
  auto refused = raw("OPTIONS /api/status HTTP/1.1\r\nOrigin: null\r\n\r\n");
  EXPECT_EQ(refused.status, 403);

  auto by_curl = test_support::curl_perform({.method = "OPTIONS", .url = url("/api/site-import"),
                                             .headers = {"Origin: tovik://localhost"}});
  EXPECT_EQ(by_curl.status, 204);
  EXPECT_EQ(by_curl.headers["access-control-allow-methods"], "GET, POST, OPTIONS");
}

// ---------------------------------------------------------------------------
// Link import

TEST_F(HttpApiTest, SiteImport) {
  auto done = post("/api/site-import", R"({"url":"https://tovikfelba.example/a.tovik-skin"})");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, R"({"handledBy":"tovikfelba-http","name":"Capy","ok":true})");

  // A failed import is still HTTP 200, with ok false and the importer's own message. 400 is kept
  // for bodies that don't hold a url string.
  auto failed = post("/api/site-import", R"({"url":"https://tovikfelba.example/broken"})");
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body, R"({"error":"download failed: HTTP 404","handledBy":"tovikfelba-http","ok":false})");

  auto empty = post("/api/site-import", R"({"url":""})");
  EXPECT_EQ(empty.status, 200) << "an empty url is handed on";

  // Wrong type, no JSON, no body, an array and text after the object. None of them may reach the
  // importer, which the list of three links at the end confirms.
  for (std::string body : {R"({"url":5})", "not json", "", R"(["url"])", R"({"url":"x"} trailing)"}) {
    auto refused = post("/api/site-import", body);
    EXPECT_EQ(refused.status, 400) << body;
    EXPECT_EQ(refused.body, R"({"error":"missing url in request body","handledBy":"tovikfelba-http","ok":false})")
        << body;
  }
  EXPECT_EQ(get("/api/site-import").status, 404);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(imported_, (std::vector<std::string>{"https://tovikfelba.example/a.tovik-skin",
                                                 "https://tovikfelba.example/broken", ""}));
}

TEST_F(HttpApiTest, WithoutAnImporterTheLinkIsNotTaken) {
  // Must be cleared before post, because post starts the server. The reply must also lack the
  // handledBy marker, so a caller can't take it for an answer from the import route.
  services_.run_site_import = nullptr;
  auto reply = post("/api/site-import", R"({"url":"https://tovikfelba.example/a.tovik-skin"})");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body.find("tovikfelba-http"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Pet pictures

TEST_F(HttpApiTest, SpriteSheetFromEitherFolder) {
  // User sheets live under data/pets in the base folder, built-in ones under pets in the assets
  // folder, and the user's copy wins. The file is sent without being decoded, so its content need
  // not be an image.
  write_file(base_ / "data/pets/mochi/spritesheet.webp", "user sheet, not an image");
  write_file(assets_ / "pets/mochi/spritesheet.webp", "resource sheet");
  write_file(assets_ / "pets/zestimor/spritesheet.webp", "built-in sheet");
  auto user = get("/api/pets/mochi/spritesheet");
  EXPECT_EQ(user.status, 200);
  EXPECT_EQ(user.body, "user sheet, not an image");
  EXPECT_EQ(user.headers["content-type"], "image/webp");
  EXPECT_EQ(user.headers["cache-control"], "no-store");
  EXPECT_EQ(get("/api/pets/zestimor/spritesheet?v=2").body, "built-in sheet");

  // Pet ids are not percent-decoded: mo%63hi would decode to mochi, which exists, yet it must give
  // 404. Clip names are treated differently and are decoded.
  for (auto* path : {"/api/pets/Mochi/spritesheet", "/api/pets/mochi", "/api/pets/mochi/", "/api/pets/mochi/other",
                     "/api/pets/mochi/spritesheet/", "/api/pets/nobody/spritesheet", "/api/pets/../spritesheet",
                     "/api/pets/mo%63hi/spritesheet"}) {
    auto missing = get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, kFixed) << path;
  }
}

TEST_F(HttpApiTest, AvatarStoredOrDerived) {
  write_file(assets_ / "pets/stored/avatar.png", "stored png bytes");
  // This sheet can be decoded, so an avatar could be derived from it. The stored file must win
  // even though it lies in the other folder.
  write_file(base_ / "data/pets/stored/spritesheet.webp", encode_sheet(two_colour_sheet(8, 8, 4)));
  auto stored = get("/api/pets/stored/avatar?size=big");
  EXPECT_EQ(stored.status, 200);
  EXPECT_EQ(stored.body, "stored png bytes") << "a stored avatar in either folder comes first";
  EXPECT_EQ(stored.headers["content-type"], "image/png");
  EXPECT_FALSE(stored.headers.contains("cache-control"));

  // 1024 x 256, red left of 512: the cut is the top-left 512 x 256, all red.
  write_file(base_ / "data/pets/wide/spritesheet.webp", encode_sheet(two_colour_sheet(1024, 256, 512)));
  auto wide = get("/api/pets/wide/avatar");
  ASSERT_EQ(wide.status, 200);
  auto png = read_png(wide.body);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 128u);
  EXPECT_EQ(png->height, 128u);
  // Steps through the RGBA pixels four bytes at a time. A cut or a scaling filter that reached
  // past column 512 of the sheet would bring in blue.
  for (std::size_t i = 0; i < png->rgba.size(); i += 4) {
    ASSERT_EQ(png->rgba[i], 255) << "pixel " << i / 4;
    ASSERT_EQ(png->rgba[i + 2], 0) << "pixel " << i / 4;
  }

  // 200 x 100 is scaled whole: red on the left half, blue on the right.
  write_file(base_ / "data/pets/small/spritesheet.webp", encode_sheet(two_colour_sheet(200, 100, 100)));
  auto small = read_png(get("/api/pets/small/avatar").body);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 128u);
  // Scaling 200 columns to 128 moves the colour border from 100 to 64. Columns 10 and 118 of row
  // 64 lie well away from it, so blended pixels can't disturb the check. The first index is (8192
  // + 10) * 4, the red byte; the other adds 2 for blue.
  EXPECT_EQ(small->rgba[(64 * 128 + 10) * 4], 255);
  EXPECT_EQ(small->rgba[(64 * 128 + 118) * 4 + 2], 255);

  write_file(base_ / "data/pets/junk/spritesheet.webp", "not an image");
  for (auto* path : {"/api/pets/junk/avatar", "/api/pets/nobody/avatar"}) {
    auto missing = get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, kFixed);
  }
  EXPECT_EQ(get("/api/pets/junk/spritesheet").body, "not an image");
}

TEST_F(HttpApiTest, DerivedAvatarIsMadeOncePerSheet) {
  std::atomic<int> decodes{0};
  // Counts how often a sheet is really decoded. The counter is atomic because the callback runs
  // for the server, not in the test body.
  services_.decode_atlas_image = [&](std::string_view bytes) {
    ++decodes;
    return decode_sheet(bytes);
  };
  const auto sheet = base_ / "data/pets/mochi/spritesheet.webp";
  write_file(sheet, encode_sheet(two_colour_sheet(64, 64, 32)));
  const auto first = get("/api/pets/mochi/avatar");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(get("/api/pets/mochi/avatar").body, first.body);
  EXPECT_EQ(decodes.load(), 1);

  // A replaced sheet is a new sheet.
  write_file(sheet, encode_sheet(two_colour_sheet(64, 64, 0)));
  // Both versions of the sheet are 16,398 bytes long, so their size can't tell them apart. Moving
  // the write time on by 5 seconds makes it differ even where file times are coarse.
  const auto later = std::filesystem::last_write_time(sheet) + std::chrono::seconds(5);
  std::filesystem::last_write_time(sheet, later);
  const auto second = get("/api/pets/mochi/avatar");
  ASSERT_EQ(second.status, 200);
  EXPECT_NE(second.body, first.body);
  EXPECT_EQ(decodes.load(), 2);
}

// ---------------------------------------------------------------------------
// Dance clips

TEST_F(HttpApiTest, ClipByteRangesAtTheEdges) {
  std::string clip;
  // Neighbouring bytes differ, so a range that starts one byte off is caught. Byte 100, for
  // example, is 'w', since 100 % 26 is 22.
  for (int i = 0; i < 1000; ++i) clip.push_back(static_cast<char>('a' + i % 26));
  write_file(assets_ / "dance/capybara/dance-01.webm", clip);
  struct Case {
    const char* range;  // nullptr: no Range line
    int status;
    std::string content_range;
    // The slice of the clip expected as the body. The 416 cases don't use it.
    std::uint64_t first, count;
  } cases[] = {
      {nullptr, 200, "", 0, 1000},
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
      {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"bytes=500", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=500-abc", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=500-6-7", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=+10-+19", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=200-100", 416, "bytes */1000", 0, 0},
      {"bytes=-500", 200, "", 0, 1000},
      {"Bytes=0-1", 200, "", 0, 1000},
      {"bytes=x-1", 200, "", 0, 1000},
  };
  start();
  // An end past the clip is cut to byte 999, so 900-5000 gives 100 bytes, and an end that can't be
  // read means up to the last byte. A start at the size, or an end before the start, gives 416. A
  // start that can't be read, a suffix range such as -500 or a capital B makes the server ignore
  // the line and send the whole clip with 200.
  for (const auto& c : cases) {
    std::string label = c.range ? c.range : "no range";
    std::string request = "GET /api/dance/capybara/dance-01.webm HTTP/1.1\r\n";
    if (c.range) request += std::string("Range: ") + c.range + "\r\n";
    auto reply = raw(request + "\r\n");
    EXPECT_EQ(reply.status, c.status) << label;
    EXPECT_EQ(reply.headers["cache-control"], "no-store") << label;
    if (c.status == 416) {
      EXPECT_EQ(reply.status_line, "HTTP/1.1 416 Range Not Satisfiable");
      EXPECT_EQ(reply.headers["content-type"], "text/plain") << label;
      EXPECT_EQ(reply.headers["content-length"], "0") << label;
      EXPECT_FALSE(reply.headers.contains("accept-ranges")) << label;
      EXPECT_EQ(reply.headers["content-range"], c.content_range) << label;
      EXPECT_EQ(reply.body, "") << label;
      continue;
    }
    EXPECT_EQ(reply.headers["content-type"], "video/webm") << label;
    EXPECT_EQ(reply.headers["accept-ranges"], "bytes") << label;
    EXPECT_EQ(reply.headers["content-length"], std::to_string(c.count)) << label;
    if (c.status == 206) {
      EXPECT_EQ(reply.status_line, "HTTP/1.1 206 Partial Content");
      EXPECT_EQ(reply.headers["content-range"], c.content_range) << label;
    } else {
      EXPECT_FALSE(reply.headers.contains("content-range")) << label;
    }
    EXPECT_EQ(reply.body, clip.substr(c.first, c.count)) << label;
  }
  // Two Range lines: the last usable one counts.
  auto last = raw("GET /api/dance/capybara/dance-01.webm HTTP/1.1\r\nRange: bytes=1-2\r\nRange: bytes=x\r\n\r\n");
  EXPECT_EQ(last.headers["content-range"], "bytes 1-2/1000");
}

TEST_F(HttpApiTest, EmptyClipAndClipNames) {
  write_file(base_ / "dance/capybara/empty.webm", "");
  write_file(base_ / "dance/capybara/dance-02.webm", "user clip");
  write_file(assets_ / "dance/capybara/dance-02.webm", "built-in clip");
  write_file(assets_ / "dance/capybara/dance-07.webm", "never served");
  write_file(base_ / "dance/secret.webm", "outside the clip folder");
  start();
  // No range can be met in an empty file, yet the reply is a plain 200 with length 0 and not 416.
  auto empty = raw("GET /api/dance/capybara/empty.webm HTTP/1.1\r\nRange: bytes=5-9\r\n\r\n");
  EXPECT_EQ(empty.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(empty.headers["content-length"], "0");
  EXPECT_EQ(empty.headers["accept-ranges"], "bytes");
  EXPECT_EQ(empty.headers["cache-control"], "no-store");

  EXPECT_EQ(get("/api/dance/capybara/dance-02.webm").body, "user clip");
  EXPECT_EQ(get("/api/dance/capybara/%64ance-02.webm").body, "user clip");
  // The escapes are decoded before the name is checked. ..%2Fsecret.webm would lead to a file that
  // exists, and the resolver would find it, so the route itself has to refuse the slash. The name
  // with %00 ends in .webm, but system file calls would stop at the NUL and open dance-02.webm.
  for (std::string path : {"/api/dance/capybara/dance-07.webm", "/api/dance/Capybara/dance-02.webm",
                           "/api/dance/capybara", "/api/dance/capybara/", "/api/dance/",
                           "/api/dance/capybara/..%2Fsecret.webm", "/api/dance/capybara/a%5Cb.webm",
                           "/api/dance/capybara/dance-02.webm%00.webm", "/api/dance/capybara/nothing.webm"}) {
    auto missing = get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, kFixed) << path;
  }
  std::string raw_nul = "GET /api/dance/capybara/dance-02.webm";
  // Appended as a single character, because a string literal would be cut off at the NUL.
  raw_nul += '\0';
  raw_nul += ".webm HTTP/1.1\r\n\r\n";
  EXPECT_EQ(raw(raw_nul).status, 404) << "a raw NUL in the name";
}

// Incomplete or non-hex escapes stay as they are, and a plus sign is not turned into a space. A
// decoded byte that is not valid UTF-8, such as %ff, becomes U+FFFD, while the three bytes of
// %E2%9C%93 form one character and are kept.
TEST(PercentDecodePath, Table) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"%64ance", "dance"}, {"%zz.webm", "%zz.webm"}, {"a%4", "a%4"},     {"a%", "a%"},
      {"%4a%4A", "JJ"},     {"a+b", "a+b"},           {"%2F", "/"},       {"%ff", "\xEF\xBF\xBD"},
      {"%E2%9C%93", "\xE2\x9C\x93"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_path(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------
// Listener

TEST_F(HttpApiTest, ThirtyTwoLiveConnectionsAndOneMore) {
  // Long enough that the idle connections don't time out while they are being counted.
  start({.receive_timeout = 30s});
  std::vector<RawClient> held;
  for (int i = 0; i < 32; ++i) held.emplace_back(port_);
  // A connect can succeed before the server has accepted it, so the test waits for all 32 to be
  // counted before it tries one more.
  ASSERT_TRUE(eventually([&] { return server_->live_connections() == 32; }));

  RawClient extra(port_);
  EXPECT_TRUE(extra.closed_by_peer(5s));
  EXPECT_EQ(extra.read_all(1s), "") << "refused without a byte";
  EXPECT_EQ(server_->refused_connections(), 1u);

  ASSERT_TRUE(held[0].send("GET /api/status HTTP/1.1\r\n\r\n"));
  EXPECT_NE(held[0].read_all().find("200 OK"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return server_->live_connections() == 31; }));

  auto again = test_support::curl_get(url("/api/status"));
  EXPECT_EQ(again.status, 200) << "served again once a slot is free";
  // The count must fall to 0 because the clients close: eventually gives up after 10 seconds, long
  // before the 30-second receive timeout.
  for (auto& client : held) client.close();
  EXPECT_TRUE(eventually([&] { return server_->live_connections() == 0; }));
}

TEST_F(HttpApiTest, AFailedConnectionThreadDoesNotStopTheListener) {
  std::atomic<int> starts{0};
  auto server = start_http_api_server(
      {.services = services_,
       .environment = fixed_environment({{"TOVIKFELBA_RUNTIME_PORT", "0"}}),
       .start_connection_thread = [&](std::function<void()> body) -> Status {
         // Only the first connection fails to get its thread; later ones run on detached threads.
         if (starts.fetch_add(1) == 0) return fail("Resource temporarily unavailable (os error 11)");
         std::thread(std::move(body)).detach();
         return {};
       }});
  ASSERT_TRUE(server);
  port_ = (*server)->port();
  // start can't pass the thread hook, so the test fills in port_ and server_ itself, and TearDown
  // then stops this server as well.
  server_ = std::move(*server);
  // Uses exchange and not raw, because the first connection is closed without a reply and raw
  // would report that as a failure.
  EXPECT_EQ(test_support::exchange(port_, "GET /api/status HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(test_support::curl_get(url("/api/status")).status, 200);
}

TEST_F(HttpApiTest, PortVariableZeroReportsTheBoundPort) {
  start();
  EXPECT_NE(port_, 0);
  EXPECT_EQ(test_support::curl_get(url("/api/status")).status, 200);
  EXPECT_FALSE(std::filesystem::exists(runtime_config_path(base_.path()))) << "the port variable never writes";
}

TEST_F(HttpApiTest, AHeldPortIsSkipped) {
  // Binding to port 0 finds a free port, and holder keeps it taken for the rest of the test, so
  // the server has to move on from it. The configured value has a plus sign, which is accepted.
  auto holder = support::TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(holder);
  std::vector<std::string> written;
  auto server = start_http_api_server(
      {.services = services_,
       .environment = fixed_environment({{"TOVIKFELBA_RUNTIME_PORT", "+" + std::to_string(holder->port())}}),
       .write_file = [&](const std::filesystem::path&, std::string_view text) -> Status {
         written.emplace_back(text);
         return {};
       }});
  // Up to ten ports above the wanted one may be used. From 65525 on, those ten reach or pass
  // 65535, the highest port, so a failure there is skipped. Below that it counts as an error.
  if (!server && holder->port() >= 65525) GTEST_SKIP() << "no room above the held port";
  ASSERT_TRUE(server) << server.error();
  EXPECT_GT((*server)->port(), holder->port());
  EXPECT_LE((*server)->port(), holder->port() + 10);
  EXPECT_TRUE(written.empty());
  (*server)->stop();
}

}  // namespace
}  // namespace tovik::http_api
