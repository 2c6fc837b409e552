/*
 * Drives HttpClient against loopback servers that replay scripted replies and record what reached
 * them. The usual path is a request built by get(), sent through a client from make_client(), then
 * checked on both sides: the response or error the caller gets, and the requests the server saw.
 * Transport, policy, size and file failures come back as errors with a kind, whereas an HTTP
 * status such as 404 or 502 is an ordinary response. The file tests also check what stays on disk
 * after a refusal, because a later resume builds on those bytes.
 */
#include "support/http_client.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/url/url_policy.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tovik::support {
namespace {

using test_support::LoopbackHttpServer;
using test_support::LoopbackReply;
using test_support::LoopbackRequest;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Uses EXPECT because a helper that returns a value cannot use ASSERT. A text that does not parse
// marks the test failed and yields an empty Url, so the caller still runs on.
Url url_of(const std::string& text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(Url());
}

// Leaves the method at its default and bounds the whole exchange at ten seconds, so a stalled
// transfer ends as an error instead of hanging the run.
HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url_of(url);
  request.total_timeout = std::chrono::seconds(10);
  return request;
}

// Installs the standard redirect check unless a test passes its own. HttpClient::create() without
// options gives a client that follows no redirects.
HttpClient make_client(RedirectPolicy policy = support::url::check_redirect_target) {
  auto client = HttpClient::create({.redirect_policy = std::move(policy)});
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// Steps of 7 visit all 26 letters before repeating: a, h, o, v, c and so on. Bytes taken from the
// wrong offset therefore show up unless the shift is a multiple of 26; offset 40000 is 12 letters
// into the cycle.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  return text;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheReply) {
  LoopbackHttpServer server;
  LoopbackReply reply;
  reply.status = 201;
  // The names differ only in case, so they count as one header with two values: find() gives the
  // first, and find_all() gives both in arrival order.
  reply.headers = {{"X-Thing", "one"}, {"x-thing", "two"}};
  reply.body = "created";
  server.on("/items", reply);

  HttpClient client = make_client();
  // The fragment belongs to the client alone, so the target the server records must end at "q=1".
  HttpRequest request = get(server.url("/items?q=1#frag"));
  request.method = "POST";
  request.headers.add("Authorization", "Bearer abc");
  // libcurl reads a header line with nothing after the colon as a request to leave that header
  // out, so an empty value has to be passed to it in a different form to reach the server.
  request.headers.add("X-Empty", "");
  request.body = R"({"a":1})";
  const auto response = client.send(request);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "created");
  EXPECT_EQ(response->body_bytes, 7u);
  EXPECT_EQ(response->headers.find("X-THING"), "one");
  EXPECT_EQ(response->headers.find_all("x-thing"), (std::vector<std::string_view>{"one", "two"}));
  // No digest was asked for, so the field stays unset instead of holding a default value.
  EXPECT_FALSE(response->sha256.has_value());

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/items?q=1");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer abc");
  EXPECT_EQ(seen[0].header("X-Empty"), "");
  // No form label of libcurl's, no 100-continue handshake.
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
}

TEST(HttpClient, RefusesHeadersThatCouldSplitTheRequest) {
  LoopbackHttpServer server;
  HttpClient client = make_client();
  // Covers line breaks in values and names, a lone LF, an embedded zero byte, and names that are
  // empty or contain a space or colon. The length 10 keeps the zero byte and the 'b' after it in
  // the string.
  const std::vector<HttpHeader> bad = {
      {"Authorization", "Bearer a\r\nX-Evil: 1"}, {"Authorization", "Bearer a\nb"},
      {"Authorization", std::string("Bearer a\0b", 10)}, {"X-Bad\r\nX-Evil", "1"},
      {"X Bad", "1"}, {"X-Bad:", "1"}, {"", "1"}};
  for (const HttpHeader& header : bad) {
    HttpRequest request = get(server.url("/"));
    request.headers.add(header.name, header.value);
    const auto response = client.send(request);
    ASSERT_FALSE(response.has_value()) << header.name;
    EXPECT_EQ(response.error().kind, HttpErrorKind::invalid_request) << header.name;
  }
  HttpRequest request = get(server.url("/"));
  request.method = "GE T";
  EXPECT_EQ(client.send(request).error().kind, HttpErrorKind::invalid_request);
  // This URL parses, so the refusal comes from send() and its limit on schemes, not from url_of().
  request = get("ftp://127.0.0.1/x");
  EXPECT_EQ(client.send(request).error().kind, HttpErrorKind::invalid_request);
  // An empty record shows that the refusals came before any request reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, FollowsRedirectsUntilThePolicyRefuses) {
  LoopbackHttpServer server;
  server.on("/one", LoopbackReply::redirect(302, "/two"));  // relative to the current URL
  server.on("/two", LoopbackReply::redirect(301, server.url("/three")));
  // A relative target resolves against the URL that sent it, here "/three", so "four" becomes
  // "/four".
  server.on("/three", LoopbackReply::redirect(307, "four"));
  server.on("/four", LoopbackReply{.body = "end"});
  server.on("/away", LoopbackReply::redirect(302, "https://example.invalid/x"));

  std::vector<std::vector<std::string>> asked;
  // Records each question before passing it to the standard check. The span holds the URLs
  // requested so far, oldest first, and the target is not yet among them.
  HttpClient client = make_client([&](const Url& target, std::span<const Url> requested) {
    std::vector<std::string> entry;
    for (const Url& url : requested) entry.push_back(url.href());
    entry.push_back("-> " + target.href());
    asked.push_back(entry);
    return support::url::check_redirect_target(target, requested);
  });

  auto response = client.send(get(server.url("/two")));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "end");
  EXPECT_EQ(response->url.href(), server.url("/four"));
  // Starting at "/two" asks twice: first with "/two" requested and "/three" as target, then with
  // both requested and "/four" as target.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (std::vector<std::string>{server.url("/two"), server.url("/three"),
                                                "-> " + server.url("/four")}));

  // A third redirect is refused even though its target is allowed.
  response = client.send(get(server.url("/one")));
  // "/one" needs three hops, to "/two", "/three" and "/four", while the run from "/two" passed
  // with two.
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::redirect);
  EXPECT_EQ(response.error().message, support::url::kTooManyRedirects);

  // Names under .invalid do not resolve, so getting the redirect kind with the policy's own text
  // shows that the check answers before a connection is tried.
  response = client.send(get(server.url("/away")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::redirect);
  EXPECT_EQ(response.error().message, support::url::kRedirectNotAllowed);

  // Without a policy the redirect is the reply.
  HttpClient plain = HttpClient::create().value();
  response = plain.send(get(server.url("/one")));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->headers.find("location"), "/two");
}

TEST(HttpClient, DropsAuthorizationWhenTheRedirectChangesThePort) {
  LoopbackHttpServer server;
  // A second server gives a target that differs from the first only in its port.
  LoopbackHttpServer other;
  server.on("/same", LoopbackReply::redirect(302, "/end"));
  server.on("/port", LoopbackReply::redirect(302, other.url("/end")));
  server.on("/end", LoopbackReply{.body = "ok"});
  other.on("/end", LoopbackReply{.body = "ok"});

  HttpClient client = make_client();
  for (const std::string path : {"/same", "/port"}) {
    HttpRequest request = get(server.url(path));
    // The lower-case name checks that the header is recognised whatever its spelling when it has
    // to be dropped.
    request.headers.add("authorization", "Bearer secret");
    request.headers.add("X-Other", "kept");
    const auto response = client.send(request);
    ASSERT_TRUE(response.has_value()) << path << ": " << response.error().message;
  }
  const auto here = server.requests();
  // The first server sees "/same", "/end" and "/port"; the last "/end" goes to the other server.
  // Index 1 is therefore the redirected request that stayed on the same origin.
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[1].path, "/end");
  EXPECT_EQ(here[1].header("Authorization"), "Bearer secret");
  const auto there = other.requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].header("Authorization"), std::nullopt);
  // Only the credential is withheld; other headers the caller set still follow the redirect.
  EXPECT_EQ(there[0].header("X-Other"), "kept");
}

TEST(HttpClient, DropsAuthorizationWhenTheRedirectChangesTheHost) {
  LoopbackHttpServer server;
  // Reaches the same server and port under another host name, so the host alone changes.
  const std::string localhost = "http://localhost:" + std::to_string(server.port());
  server.on("/host", LoopbackReply::redirect(302, localhost + "/back"));
  server.on("/back", LoopbackReply::redirect(302, server.url("/end")));
  server.on("/end", LoopbackReply{.body = "ok"});

  HttpClient client = make_client();
  HttpRequest request = get(server.url("/host"));
  request.headers.add("Authorization", "Bearer secret");
  const auto response = client.send(request);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer secret");
  EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
  // The third request is back on the original host, yet the header stays away: once dropped, it is
  // not restored later in the chain.
  EXPECT_EQ(seen[2].header("Authorization"), std::nullopt);
}

TEST(HttpClient, ChangesTheMethodOnRedirectsAsBrowsersDo) {
  struct Case {
    std::uint16_t status;
    std::string method, then_method;
    // Governs both the body and its Content-Type, which must go together. It is false for GET and
    // HEAD because those cases send no body to begin with.
    bool body_kept;
  };
  // 301 and 302 turn POST into GET but leave PUT alone, 303 turns everything here except HEAD into
  // GET, and 307 and 308 repeat the request unchanged.
  const Case cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {303, "PUT", "GET", false},  {303, "HEAD", "HEAD", false}, {307, "POST", "POST", true},
      {308, "PUT", "PUT", true},   {302, "PUT", "PUT", true},    {301, "GET", "GET", false},
  };
  for (const Case& c : cases) {
    // A fresh server for each case keeps its record to exactly two requests, so index 1 is the
    // redirected one.
    LoopbackHttpServer server;
    server.on("/from", LoopbackReply::redirect(c.status, "/to"));
    server.on("/to", LoopbackReply{.body = "ok"});
    HttpClient client = make_client();
    HttpRequest request = get(server.url("/from"));
    request.method = c.method;
    if (c.method != "HEAD" && c.method != "GET") {
      request.body = "payload";
      request.headers.add("Content-Type", "text/plain");
    }
    const auto response = client.send(request);
    ASSERT_TRUE(response.has_value()) << c.status << " " << c.method;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, c.then_method) << c.status << " " << c.method;
    EXPECT_EQ(seen[1].body, c.body_kept ? "payload" : "") << c.status << " " << c.method;
    EXPECT_EQ(seen[1].header("Content-Type").has_value(), c.body_kept) << c.status << " " << c.method;
  }
}

TEST(HttpClient, RefusesBodiesBeyondTheLimitWhileReceiving) {
  LoopbackHttpServer server;
  const std::string big = pattern(200'000);
  server.on("/declared", LoopbackReply{.body = big});
  // Without a declared length the client cannot know the size in advance and has to count bytes as
  // they arrive.
  server.on("/undeclared", LoopbackReply{.body = big, .declare_length = false});
  TempDir dir;
  HttpClient client = make_client();

  for (const std::string path : {"/declared", "/undeclared"}) {
    HttpRequest request = get(server.url(path));
    // One byte below the real size, so an off-by-one in the limit would let the body through.
    request.max_body_bytes = big.size() - 1;
    std::uint64_t most = 0;
    // Holds the latest count reported. The request is reused below, so the later sends overwrite
    // it as well.
    request.on_progress = [&](const HttpProgress& p) { most = p.received; };
    auto response = client.send(request);
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().kind, HttpErrorKind::too_large) << path;
    EXPECT_LT(most, big.size()) << path;

    // The declared length is refused before the file is touched.
    write_file(dir / "out", "before");
    response = client.send_to_file(request, dir / "out");
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().kind, HttpErrorKind::too_large) << path;
    // Only a declared length can be refused this early. For the other path the excess shows up
    // after receiving has begun, so the test makes no claim about the file there.
    if (path == "/declared") {
      EXPECT_EQ(read_file(dir / "out"), "before");
    }

    // A body of exactly the limit is accepted, and the last progress report then equals the full
    // 200000 bytes.
    request.max_body_bytes = big.size();
    response = client.send(request);
    ASSERT_TRUE(response.has_value()) << path << ": " << response.error().message;
    EXPECT_EQ(response->body, big);
    EXPECT_EQ(most, big.size());
  }
}

TEST(HttpClient, DownloadsToAFileWithItsDigestAndKeepsErrorPagesOutOfIt) {
  LoopbackHttpServer server;
  const std::string content = pattern(300'000);
  server.on("/file", LoopbackReply{.body = content});
  TempDir dir;
  HttpClient client = make_client();

  HttpRequest request = get(server.url("/file"));
  request.compute_sha256 = true;
  write_file(dir / "pkg.tmp", "old content that is longer than nothing");
  auto response = client.send_to_file(request, dir / "pkg.tmp");
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(read_file(dir / "pkg.tmp"), content);
  // The bytes went to the file, so the response does not hold a second copy.
  EXPECT_TRUE(response->body.empty());
  ASSERT_TRUE(response->sha256.has_value());
  EXPECT_EQ(to_hex(*response->sha256), sha256_hex(content));

  // The digest does not depend on the destination: a body kept in memory gives the same one.
  response = client.send(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(to_hex(*response->sha256), sha256_hex(content));

  // No reply is set up for this path, so the server answers 404. That page goes into the response
  // body, and the file keeps the earlier download, which a caller could otherwise mistake for
  // replaced content.
  request = get(server.url("/missing"));
  response = client.send_to_file(request, dir / "pkg.tmp");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "not found");
  EXPECT_EQ(read_file(dir / "pkg.tmp"), content);

  // The parent directories do not exist, and the client does not create them.
  EXPECT_EQ(client.send_to_file(get(server.url("/file")), dir / "no" / "such" / "dir").error().kind,
            HttpErrorKind::file_create);
}

TEST(HttpClient, ResumesWithARangeAndRestartsWhenTheServerIgnoresIt) {
  const std::string content = pattern(100'000);
  for (const bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "server honours Range" : "server ignores Range");
    LoopbackHttpServer server;
    int calls = 0;
    server.on("/pkg", [&](const LoopbackRequest&) {
      LoopbackReply reply{.body = content, .ranges = ranges};
      // Only the first call is cut short, after 40000 of the 100000 bytes; later calls send
      // everything they are asked for.
      if (++calls == 1) reply.drop_after = 40'000;
      return reply;
    });
    TempDir dir;
    HttpClient client = make_client();
    HttpRequest request = get(server.url("/pkg"));
    request.compute_sha256 = true;
    // Exactly the full size, so counting the bytes of both attempts together would wrongly exceed
    // it.
    request.max_body_bytes = content.size();

    auto response = client.send_to_file(request, dir / "pkg.tmp");
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::network);
    // A broken transfer leaves its bytes in the file, and that size is the offset to resume from.
    const std::uint64_t held = read_file(dir / "pkg.tmp").size();
    EXPECT_EQ(held, 40'000u);

    // With no end given, the range runs to the end of the resource and is sent as "bytes=40000-".
    request.range = ByteRange{.first = held};
    std::vector<bool> heads;
    response = client.send_to_file(request, dir / "pkg.tmp");
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=40000-");
    EXPECT_EQ(response->status, ranges ? 206 : 200);
    // Tells the caller whether the file was continued (206) or written again from the start (200).
    EXPECT_EQ(response->resumed, ranges);
    // The limit counts what the file ends up holding, not both attempts.
    EXPECT_EQ(read_file(dir / "pkg.tmp"), content);
    // Counts this reply alone: 60000 bytes when resumed, 100000 when restarted.
    EXPECT_EQ(response->body_bytes, ranges ? content.size() - held : content.size());
    // The digest also covers only the bytes of this reply. After a resume it is not the digest of
    // the whole file, so it must not be compared with one.
    EXPECT_EQ(to_hex(*response->sha256),
              sha256_hex(ranges ? content.substr(held) : content));

    if (ranges) {
      // Resumed bytes count on top of the offset.
      write_file(dir / "pkg.tmp", content.substr(0, held));
      // The reply is just 60000 bytes, but 40000 + 60000 exceeds the limit of 99999.
      request.max_body_bytes = content.size() - 1;
      response = client.send_to_file(request, dir / "pkg.tmp");
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error().kind, HttpErrorKind::too_large);

      // A file shorter than the offset cannot be continued; a longer one is cut first.
      request.max_body_bytes.reset();
      write_file(dir / "pkg.tmp", "short");
      // Five bytes cannot be continued at offset 40000, since that would leave a gap in the file.
      EXPECT_EQ(client.send_to_file(request, dir / "pkg.tmp").error().kind, HttpErrorKind::file_open);
      // The extra bytes lie past the offset, so the file must be cut back to 40000 before the new
      // ones are written.
      write_file(dir / "pkg.tmp", content.substr(0, held) + "garbage");
      ASSERT_TRUE(client.send_to_file(request, dir / "pkg.tmp").has_value());
      EXPECT_EQ(read_file(dir / "pkg.tmp"), content);

      // The sink hears whether its body continues or restarts.
      std::string received;
      // on_head runs before the data, which lets a sink discard earlier bytes if the body
      // restarts. An empty Status from either callback means carry on.
      HttpBodySink sink{.on_head = [&](const HttpResponseHead& head) -> Status {
                          heads.push_back(head.resumed);
                          return {};
                        },
                        .on_data = [&](std::span<const std::uint8_t> bytes) -> Status {
                          received.append(bytes.begin(), bytes.end());
                          return {};
                        }};
      ASSERT_TRUE(client.send_to_sink(request, sink).has_value());
      // Exactly one entry: the head is announced once for the transfer, not for each block.
      EXPECT_EQ(heads, std::vector<bool>{true});
      EXPECT_EQ(received, content.substr(held));
    }
  }
}

TEST(HttpClient, RefusesAPartialReplyThatStartsElsewhere) {
  LoopbackHttpServer server;
  // The range asked for starts at 5, but this reply says it starts at 0. Appending it would turn
  // "01234" into "012340123456789".
  server.on("/pkg", LoopbackReply{.status = 206,
                                  .headers = {{"Content-Range", "bytes 0-9/10"}},
                                  .body = "0123456789"});
  TempDir dir;
  write_file(dir / "pkg.tmp", "01234");
  HttpClient client = make_client();
  HttpRequest request = get(server.url("/pkg"));
  request.range = ByteRange{.first = 5};
  const auto response = client.send_to_file(request, dir / "pkg.tmp");
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::bad_reply);
  // The mismatch is found from the head, so the file still holds what it had and can be resumed
  // later.
  EXPECT_EQ(read_file(dir / "pkg.tmp"), "01234");
}

TEST(HttpClient, ReportsNetworkFailuresApartFromStatuses) {
  LoopbackHttpServer server;
  server.on("/slow", LoopbackReply{.body = "late", .delay = std::chrono::seconds(30)});
  server.on("/fail", LoopbackReply{.status = 502, .body = "bad gateway"});
  HttpClient client = make_client();

  HttpRequest request = get(server.url("/slow"));
  // Far below the 30 second delay, so the time limit ends the exchange and not the server.
  request.total_timeout = std::chrono::milliseconds(200);
  auto response = client.send(request);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::network);
  // Timeouts and failed connections share the network kind; this flag is what tells them apart.
  EXPECT_TRUE(response.error().timed_out);
  EXPECT_FALSE(response.error().message.empty());

  // The time limit covers the redirects too.
  server.on("/to-slow", LoopbackReply::redirect(302, "/slow"));
  // Only the URL changes, so the 200 ms limit still applies. It is not started afresh for the
  // redirected request.
  request.url = url_of(server.url("/to-slow"));
  response = client.send(request);
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().timed_out);

  // The exchange itself worked, so a 502 is a response with its body, not an error.
  response = client.send(get(server.url("/fail")));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 502);
  EXPECT_EQ(response->body, "bad gateway");

  // Nothing listens on a port freed a moment ago.
  std::uint16_t closed_port = 0;
  { closed_port = LoopbackHttpServer().port(); }
  // The temporary server is gone by the end of its own statement, so the connection is refused at
  // once: a network error, but not a timeout.
  response = client.send(get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::network);
  EXPECT_FALSE(response.error().timed_out);
  EXPECT_FALSE(response.error().message.empty());
}

}  // namespace
}  // namespace tovik::support
