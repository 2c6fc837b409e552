// The browser transport over real loopback sockets: pages with their tokens and
// policy, the refusals, command calls and the event streams.
#include "shell/browser_transport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "config/app_config.hpp"
#include "config/capability.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "support/curl_client.hpp"
#include "support/raw_http_client.hpp"

namespace tovik::shell {
namespace {

namespace json = support::json;
using test_support::CurlReply;
using test_support::CurlRequest;
using test_support::RawClient;

// A Shell on a simulated desktop runs its loop on a thread of its own, while the tests play the
// part of the pages over real sockets. A window's page hands out a token; a call that carries it
// is run as that window's command by the handler from SetUp or by the shell itself, and comes back
// as JSON with ok and a value or an error. Events travel the other way, to the open streams. SetUp
// sets the handler, starts the shell and the transport, then the loop, and TearDown stops the
// transport before the loop.
class BrowserTransportTest : public ::testing::Test {
 protected:
  platform::sim::SimDesktop desktop{platform::sim::SimDesktopOptions{}};
  // The order of these members matters: desktop has to exist before add_instance() uses it,
  // platform comes from the instance, and shell is given a pointer to platform.
  platform::sim::SimInstance& instance = add_instance();
  platform::Platform platform = instance.platform();
  Shell shell{config::app_config(), config::default_capability(), config::embedded_assets(),
              ShellOptions{.platform = &platform}};
  std::unique_ptr<BrowserTransport> transport;
  std::thread loop;

  platform::sim::SimInstance& add_instance() {
    desktop.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    return desktop.add_instance();
  }

  void SetUp() override {
    // Returning true tells the shell that the command was taken, even if the reply comes later;
    // false makes it answer that the command was not found. echo returns the label and arguments
    // it was given, so tests can see which window the caller was taken for.
    shell.set_command_handler([this](CommandCall& call, CommandReply reply) {
      if (call.name == "echo") {
        reply(json::Value{{"label", call.window_label}, {"args", call.args}});
      } else if (call.name == "import_pet") {
        reply(fail("DUPLICATE_PET"));
      } else if (call.name == "later") {
        // Answers from another thread once the call has returned to the shell.
        std::thread([reply] { reply(json::Value("done")); }).detach();
      } else if (call.name == "set_settings") {
        // An empty value reaches the page as null. The event is raised after the reply has been
        // given.
        reply(json::Value());
        (void)shell.emit("settings-changed", call.args);
      } else {
        return false;
      }
      return true;
    });
    ASSERT_TRUE(shell.start().has_value());
    auto listener = bind_browser_listener();
    ASSERT_TRUE(listener.has_value()) << listener.error();
    auto started = BrowserTransport::start(shell, std::move(*listener));
    ASSERT_TRUE(started.has_value()) << started.error();
    transport = std::move(*started);
    // The loop gets its own thread because the tests block on sockets while their commands are
    // being answered. It starts last, after the checks that may leave SetUp early.
    loop = std::thread([this] { shell.loop().run(); });
  }

  void TearDown() override {
    // This also runs after a SetUp that stopped halfway, so transport may be null and loop not
    // started. exit() makes run() return; without the join, destroying the joinable std::thread
    // would end the process.
    if (transport) transport->stop();
    shell.exit(0);
    if (loop.joinable()) loop.join();
  }

  std::string url(std::string_view path) const { return transport->origin() + std::string(path); }
  std::string token_header(std::string_view label) const {
    return std::string(kTokenHeader) + ": " + transport->token(label).value_or("");
  }

  // Headers go out as given and no token is added, so refusal tests can leave it out or spoil it;
  // invoke_as adds the right one.
  CurlReply invoke(std::vector<std::string> headers, std::string body) {
    headers.push_back("Content-Type: application/json");
    return test_support::curl_perform(
        CurlRequest{.method = "POST", .url = url(kInvokePath), .headers = headers, .body = body, .send_body = true});
  }
  CurlReply invoke_as(std::string_view label, const json::Value& body) {
    return invoke({token_header(label)}, json::to_compact(body));
  }
  // A body that does not parse becomes a string holding its text, so a failed comparison prints
  // it.
  static json::Value body_of(const CurlReply& reply) {
    auto parsed = json::parse(reply.body);
    return parsed ? *parsed : json::Value("unparsable: " + reply.body);
  }

  // An event stream as the page reads it, up to its "ready".
  RawClient open_stream(std::string_view label) {
    RawClient client(transport->port());
    EXPECT_TRUE(client.connected());
    client.send("GET /ipc/events HTTP/1.1\r\nHost: " + transport->host() + "\r\nAccept: text/event-stream\r\n" +
                token_header(label) + "\r\n\r\n");
    // Waiting for ready makes sure the stream is open before the test raises an event. The read
    // also consumes the text up to that marker, so the next read_until begins with the first
    // message.
    const std::string head = client.read_until("event: ready\ndata: {\"label\":\"" + std::string(label) + "\"}\n\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos) << head;
    return client;
  }
};

TEST_F(BrowserTransportTest, EachWindowsPageCarriesItsOwnTokenAndThePolicyWithTheScriptHashes) {
  std::set<std::string> tokens;
  for (const auto& def : config::app_config().windows) {
    const auto address = transport->page_url(def.label);
    ASSERT_TRUE(address.has_value()) << def.label;
    // The label as the first part of the path tells the transport whose token belongs in the page.
    EXPECT_EQ(*address, transport->origin() + "/" + def.label + "/" + def.url);
    const auto reply = test_support::curl_get(*address);
    ASSERT_EQ(reply.status, 200) << def.label;
    EXPECT_EQ(reply.headers.at("content-type"), "text/html");
    EXPECT_EQ(reply.headers.at("cache-control"), "no-store");

    const auto token = transport->token(def.label);
    ASSERT_TRUE(token.has_value());
    EXPECT_GE(token->size(), 32u);  // at least 128 bits
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(*token);

    const auto scripts = transport->startup_scripts(def.label);
    ASSERT_EQ(scripts.size(), 2u);
    const json::Value meta{{"transport", "browser"}, {"label", def.label}, {"token", *token}, {"base", transport->origin()}};
    EXPECT_EQ(scripts[0], "window.__TOVIK_SHELL__=" + json::to_compact(meta) + ";");
    const std::string& policy = reply.headers.at("content-security-policy");
    // A hash in the policy covers the exact text between the script tags; with one character
    // changed, the browser would not run the script. Page and policy therefore have to be made
    // from the same strings.
    for (const auto& script : scripts) {
      EXPECT_NE(reply.body.find("<script>" + script + "</script>"), std::string::npos) << def.label;
      EXPECT_NE(policy.find(script_hash_source(script)), std::string::npos) << policy;
    }
    EXPECT_EQ(policy, policy_with_scripts(shell.config().content_security_policy, scripts));
  }
  // The set drops repeats, so equal sizes mean that no two windows share a token.
  EXPECT_EQ(tokens.size(), config::app_config().windows.size());

  // Outside every window's path a page gets no token, and files come as stored.
  const auto bare = test_support::curl_get(url("/index.html"));
  ASSERT_EQ(bare.status, 200);
  EXPECT_EQ(bare.body.find("__TOVIK_SHELL__"), std::string::npos);
  EXPECT_EQ(bare.headers.at("content-security-policy"), shell.config().content_security_policy);
}

TEST_F(BrowserTransportTest, RequestsWithoutTheirWindowsTokenOrFromElsewhereAreForbidden) {
  // The call itself is valid and is accepted at the end of the test, so the refusals come from the
  // headers alone.
  const std::string call = R"({"cmd":"echo","args":{}})";
  const std::string good_token = token_header("pet");
  const std::string own_host = "Host: " + transport->host();
  struct Case {
    std::string name;
    std::vector<std::string> headers;
  };
  const std::vector<Case> cases = {
      {"no token", {}},
      {"empty token", {std::string(kTokenHeader) + ":"}},
      {"unknown token", {std::string(kTokenHeader) + ": " + std::string(64, 'a')}},
      {"token cut short", {good_token.substr(0, good_token.size() - 1)}},
      {"two tokens", {good_token, token_header("settings")}},
      {"foreign origin", {good_token, "Origin: http://evil.example"}},
      {"origin of another port", {good_token, "Origin: http://127.0.0.1:1"}},
      {"origin by another name", {good_token, "Origin: http://localhost:" + std::to_string(transport->port())}},
      {"null origin", {good_token, "Origin: null"}},
      {"rebound host", {good_token, "Host: evil.example:" + std::to_string(transport->port())}},
      {"localhost as host", {good_token, "Host: localhost:" + std::to_string(transport->port())}},
      {"host without port", {good_token, "Host: 127.0.0.1"}},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(c.headers, call);
    EXPECT_EQ(reply.status, 403) << c.name;
    // The reply is the same for every case in the list, so it does not tell the caller which check
    // refused it.
    EXPECT_EQ(body_of(reply), (json::Value{{"ok", false}, {"error", "forbidden"}})) << c.name;
    EXPECT_EQ(reply.headers.at("cache-control"), "no-store") << c.name;
  }

  // The event stream and the pages themselves are refused alike: a rebound
  // page must not read the token out of a window's page.
  const auto stream = test_support::curl_get(url(kEventsPath), {"Accept: text/event-stream"});
  EXPECT_EQ(stream.status, 403);
  const auto rebound_page =
      test_support::curl_get(*transport->page_url("pet"), {"Host: evil.example:" + std::to_string(transport->port())});
  EXPECT_EQ(rebound_page.status, 403);
  EXPECT_EQ(rebound_page.body.find(*transport->token("pet")), std::string::npos);
  const auto foreign_page = test_support::curl_get(*transport->page_url("pet"), {"Origin: http://evil.example"});
  EXPECT_EQ(foreign_page.status, 403);

  // A request without any Host line.
  const auto bare = test_support::parse_raw_reply(test_support::exchange(
      transport->port(), "POST /ipc/invoke HTTP/1.0\r\n" + good_token + "\r\nContent-Length: " +
                             std::to_string(call.size()) + "\r\n\r\n" + call));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->status, 403);

  // The same call with its token, its own Host and Origin goes through.
  const auto accepted = invoke({good_token, "Origin: " + transport->origin(), own_host}, call);
  // Origin may also be absent: the calls made through invoke_as send none and are accepted.
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(body_of(accepted)["ok"], true);
}

TEST_F(BrowserTransportTest, MalformedCallsAreBadRequests) {
  // The second text is compared as a prefix, since what follows "bad request: " for unreadable
  // JSON depends on the parser.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "bad request: "},
      {"[1,2]", "bad request: body is not a JSON object"},
      {R"({"args":{}})", "bad request: cmd is not a string"},
      {R"({"cmd":7})", "bad request: cmd is not a string"},
      {R"({"cmd":""})", "bad request: cmd is empty"},
      // A key given twice is refused at any depth: no reader sees one of two values.
      {R"({"cmd":"echo","cmd":"import_pet"})", "bad request: duplicate field `cmd`"},
      {R"({"cmd":"echo","args":{"band":{"x":1,"x":2}}})", "bad request: duplicate field `x`"},
      {"", "bad request: "},
  };
  for (const auto& [body, error] : cases) {
    const auto reply = invoke({token_header("pet")}, body);
    EXPECT_EQ(reply.status, 400) << body;
    const auto parsed = body_of(reply);
    EXPECT_EQ(parsed["ok"], false) << body;
    EXPECT_TRUE(parsed["error"].get<std::string>().starts_with(error)) << body << " -> " << reply.body;
  }
  const std::string head = "POST /ipc/invoke HTTP/1.1\r\nHost: " + transport->host() + "\r\n" + token_header("pet") + "\r\n";
  // These go over a raw socket because curl would write a proper Content-Length by itself. head
  // ends before the blank line, so a case can still add its own length headers. The last case
  // sends no body: the declared length alone is enough for the refusal.
  const std::vector<std::pair<std::string, std::string>> framing = {
      {head + "\r\n", "bad request: no Content-Length"},
      {head + "Transfer-Encoding: chunked\r\n\r\n5\r\n{}{}{\r\n0\r\n\r\n", "bad request: a body needs a Content-Length"},
      {head + "Content-Length: -1\r\n\r\n", "bad request: bad Content-Length"},
      {head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "bad request: bad Content-Length"},
      {head + "Content-Length: 999999999999\r\n\r\n", "bad request: body larger than"},
  };
  for (const auto& [request, error] : framing) {
    RawClient client(transport->port());
    client.send(request);
    // Closing the sending side tells the server that no more bytes follow, while the reply can
    // still be read to its end.
    client.shut_write();
    const auto reply = test_support::parse_raw_reply(client.read_all());
    ASSERT_TRUE(reply.has_value()) << request;
    EXPECT_EQ(reply->status, 400) << request;
    EXPECT_NE(reply->body.find(error), std::string::npos) << reply->body;
  }
}

TEST_F(BrowserTransportTest, CommandsRunAsTheTokensWindowAndAnswerAsTheProtocolSays) {
  // The label comes from the token, never from the body.
  auto reply = invoke_as("settings", {{"cmd", "echo"}, {"args", {{"petId", "viza"}}}, {"label", "pet"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-type"), "application/json");
  EXPECT_EQ(reply.headers.at("cache-control"), "no-store");
  EXPECT_EQ(body_of(reply), (json::Value{{"ok", true}, {"value", {{"label", "settings"}, {"args", {{"petId", "viza"}}}}}}));

  // No args is an empty object; args that are not an object reach the command as sent.
  EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "echo"}}))["value"]["args"], json::Value::object());
  // A given null stays null: it is not turned into the empty object that missing args become.
  for (const json::Value& args : {json::Value::array({1}), json::Value(), json::Value("text")}) {
    EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "echo"}, {"args", args}}))["value"]["args"], args) << args;
  }
  // A command's own error text reaches the page unchanged, with status 200.
  reply = invoke_as("pet", {{"cmd", "import_pet"}, {"args", json::Value::object()}});
  // Status 400 and 403 speak of the request itself; once a command is reached, its failure is told
  // by ok and error.
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(body_of(reply), (json::Value{{"ok", false}, {"error", "DUPLICATE_PET"}}));
  EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "nope"}, {"args", json::Value::object()}}))["error"],
            "Command nope not found");
  // A command that answers later from another thread.
  EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "later"}, {"args", json::Value::object()}})),
            (json::Value{{"ok", true}, {"value", "done"}}));
  // A success without a value is null.
  EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "set_settings"}, {"args", json::Value::object()}})),
            (json::Value{{"ok", true}, {"value", nullptr}}));
}

TEST_F(BrowserTransportTest, ShellOperationsActOnTheCallingWindowWithinTheCapability) {
  // pet starts visible and settings hidden, so the two answers show that the operation looks at
  // the caller's window although no label is passed.
  EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "shell.window.is_visible"}, {"args", json::Value::object()}})),
            (json::Value{{"ok", true}, {"value", true}}));
  EXPECT_EQ(body_of(invoke_as("settings", {{"cmd", "shell.window.is_visible"}, {"args", json::Value::object()}})),
            (json::Value{{"ok", true}, {"value", false}}));
  EXPECT_EQ(body_of(invoke_as("settings", {{"cmd", "shell.window.show"}, {"args", json::Value::object()}}))["ok"], true);
  EXPECT_TRUE(*shell.window("settings")->is_visible());
  EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "shell.app.version"}, {"args", json::Value::object()}}))["value"],
            shell.config().identity.version);

  // Window operations outside the capability and an operation on files get the same refusal. The
  // args carry alwaysOnTop false, so a call that got through could clear the flag checked at the
  // end.
  for (const char* refused : {"shell.window.set_always_on_top", "shell.window.set_decorations", "shell.fs.read_file"}) {
    const auto reply = invoke_as("pet", {{"cmd", refused}, {"args", {{"alwaysOnTop", false}}}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(body_of(reply), (json::Value{{"ok", false}, {"error", std::string(refused) + " not allowed"}}));
  }
  EXPECT_TRUE(*shell.window("pet")->is_always_on_top());
}

TEST_F(BrowserTransportTest, EveryMessageGoesOutOnEveryOpenStream) {
  RawClient first = open_stream("pet");
  RawClient second = open_stream("pet");  // a second profile's stream, opened with the same window's token
  RawClient third = open_stream("settings");
  EXPECT_EQ(transport->open_streams(), 3u);

  // An event of the back end, raised by a command.
  ASSERT_EQ(body_of(invoke_as("settings", {{"cmd", "set_settings"}, {"args", {{"language", "en"}}}}))["ok"], true);
  // A message is an event line, a data line with compact JSON and the blank line that ends it. The
  // whole text is built here because the streams are compared as text.
  const std::string settings_changed =
      "event: message\ndata: " +
      json::to_compact(json::Value{{"event", "settings-changed"}, {"payload", {{"language", "en"}}}}) + "\n\n";
  // A page's own emit reaches every stream, its sender's included.
  ASSERT_EQ(body_of(invoke_as("pet", {{"cmd", "shell.event.emit"},
                                      {"args", {{"event", "pet-moved"}, {"payload", {{"x", 3}}}}}}))["ok"],
            true);
  const std::string pet_moved =
      "event: message\ndata: " + json::to_compact(json::Value{{"event", "pet-moved"}, {"payload", {{"x", 3}}}}) + "\n\n";
  // A notice for one window goes out on every stream with its target.
  ASSERT_TRUE(shell.emit_to("settings", "shell:focus-changed", true).has_value());
  // emit_to adds target, which the two broadcasts lack; as the notice reaches all three streams,
  // this field tells a page whether it is meant.
  const std::string notice =
      "event: message\ndata: " +
      json::to_compact(json::Value{{"event", "shell:focus-changed"}, {"payload", true}, {"target", "settings"}}) + "\n\n";

  for (RawClient* client : {&first, &second, &third}) {
    // read_until returns what came since ready, so equality shows that no message is missing, none
    // came twice, and the order is that of the calls.
    EXPECT_EQ(client->read_until(notice), settings_changed + pet_moved + notice);
  }

  // Pages may not raise the shell's own notices.
  EXPECT_EQ(body_of(invoke_as("pet", {{"cmd", "shell.event.emit"}, {"args", {{"event", "shell:focus-changed"}}}}))["error"],
            "shell.event.emit: reserved event name");
}

TEST_F(BrowserTransportTest, AClosedWindowsTokenIsRefusedAndStopEndsTheStreams) {
  RawClient stream = open_stream("pet");
  // The header is kept before the window closes, since token() gives nothing afterwards and the
  // refusal has to be shown for the old token.
  const std::string menu_token = token_header("pet-menu");
  EXPECT_EQ(invoke({menu_token}, R"({"cmd":"echo"})").status, 200);
  ASSERT_TRUE(shell.window("pet-menu")->close().has_value());
  EXPECT_FALSE(transport->token("pet-menu").has_value());
  EXPECT_EQ(invoke({menu_token}, R"({"cmd":"echo"})").status, 403);
  // The window's page is still served, without a token.
  const auto page = test_support::curl_get(*transport->page_url("pet-menu"));
  EXPECT_EQ(page.body.find("__TOVIK_SHELL__"), std::string::npos);

  // stop() has to end a stream whose client is still connected. TearDown calls it once more, so it
  // has to bear a second call.
  transport->stop();
  EXPECT_TRUE(stream.closed_by_peer(std::chrono::seconds(10)));
  EXPECT_EQ(transport->open_streams(), 0u);
}

}  // namespace
}  // namespace tovik::shell
