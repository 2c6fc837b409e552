/*
 * Tests the HTTP text helpers on their own, then runs HttpServer on real loopback sockets. A
 * TcpListener is bound first and moved into HttpServer::start(), after which the handler runs for
 * each admitted connection on a thread of its own. Handlers capture locals of the test by
 * reference, so those locals are declared before the server and outlive it. Where timing matters,
 * the tests wait for a counter or a latch instead of sleeping.
 */
#include "support/http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "support/raw_http_client.hpp"

namespace tovik::support {
namespace {

using namespace std::chrono_literals;
using test_support::RawClient;

TEST(HttpServerParsing, RequestHeadWordsAndHeaderLines) {
  // Words of the request line are separated by runs of spaces or tabs, and names and values are
  // trimmed. The line without a colon is skipped, not refused, which leaves Host, Origin and
  // X-Empty.
  auto head = parse_request_head(
      "GET\t /a?b  HTTP/1.1\r\nHost: x\r\n  Origin :  http://a  \r\nno colon here\r\nX-Empty:\r\n\r\n");
  EXPECT_EQ(head.method, "GET");
  EXPECT_EQ(head.target, "/a?b");
  ASSERT_EQ(head.headers.size(), 3u);
  EXPECT_EQ(head.headers[1].name, "Origin");
  EXPECT_EQ(head.headers[1].value, "http://a");
  EXPECT_EQ(head.headers[2].value, "");

  // Missing words come back as empty strings, so callers have to check for an empty method or
  // target themselves.
  EXPECT_EQ(parse_request_head("\r\n\r\n").method, "");
  auto single = parse_request_head("GET\r\n\r\n");
  EXPECT_EQ(single.method, "GET");
  EXPECT_EQ(single.target, "");
  // Invalid UTF-8 is read with replacements, never refused.
  EXPECT_EQ(parse_request_head("G\xffT / HTTP/1.1\r\n\r\n").method, "G\xEF\xBF\xBDT");
}

TEST(HttpServerParsing, DecimalNumbers) {
  // One leading plus and leading zeros are accepted, while blanks, a minus and trailing characters
  // are not. 18446744073709551615 is the largest 64-bit value; one more must give no value instead
  // of wrapping to 0.
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},           {"+12", 12},       {"007", 7},  {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"-1", std::nullopt}, {"12a", std::nullopt}, {" 1", std::nullopt}, {"++1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_u64(c.text), c.value) << c.text;
}

TEST(HttpServerParsing, ResponseHeadLayout) {
  // extra_lines goes in as it is, so it has to bring its own line ending. It lands before the
  // Connection line.
  EXPECT_EQ(format_response_head({.status = 404, .reason = "Not Found", .content_type = "application/json",
                                  .content_length = 12, .extra_lines = "X-A: 1\r\n"}),
            "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
            "X-A: 1\r\nConnection: close\r\n\r\n");
  // Leaving content_length unset omits the header, and the body then ends when the connection
  // closes. That is what a stream of unknown length needs.
  EXPECT_EQ(format_response_head({.status = 200, .reason = "OK", .content_type = "text/event-stream"}),
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
}

// A handler that holds every connection until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Number of connections that may still pass, guarded by the mutex. A release made before anyone
  // waits is kept here and not lost.
  int open = 0;
  std::atomic<int> served{0};

  void release(int count) {
    std::lock_guard lock(mutex);
    open += count;
    // Wakes all waiters because count may cover several; those that find no permit left go back to
    // waiting.
    changed.notify_all();
  }
  void hold(TcpConnection& connection) {
    {
      // The lock ends with this block, before the send, so a slow peer cannot hold up release() or
      // other connections.
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return open > 0; });
      --open;
    }
    (void)connection.send_all("served");
    // Counted after the send, so a client may have its answer shortly before this number goes up.
    served.fetch_add(1);
  }
};

// Polls for up to ten seconds and returns as soon as the predicate holds, for counters that server
// threads change.
template <typename Predicate>
bool eventually(Predicate predicate) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (predicate()) return true;
    std::this_thread::yield();
  }
  // One last look, in case the state changed between the final poll and the deadline.
  return predicate();
}

TEST(HttpServer, PortZeroReportsTheBoundPort) {
  auto listener = TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener) << listener.error();
  // Read before the move below; afterwards the port has to be asked of the server.
  EXPECT_NE(listener->port(), 0);
  auto server = HttpServer::start(std::move(*listener), {}, [](TcpConnection& c) { (void)c.send_all("hi"); });
  ASSERT_TRUE(server) << server.error();
  EXPECT_NE((*server)->port(), 0);
  EXPECT_EQ(test_support::exchange((*server)->port(), ""), "hi");
}

TEST(HttpServer, RestartKeepsItsPortButTwoListenersNeverShareOne) {
  std::uint16_t port = 0;
  {
    auto listener = TcpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    port = listener->port();
    // The bind options must allow reuse of a closed port without letting two live listeners share
    // it.
    EXPECT_FALSE(TcpListener::bind("127.0.0.1", port)) << "a live listener holds its port";
    // The server closes first, which leaves its side of the connection in TIME_WAIT.
    auto server = HttpServer::start(std::move(*listener), {}, [](TcpConnection& c) { c.close(); });
    ASSERT_TRUE(server);
    RawClient client(port);
    // Seeing the end of stream here proves that the server closed first, while the client's socket
    // is still open.
    ASSERT_TRUE(client.closed_by_peer(5s));
    (*server)->stop();
  }
  // Must succeed although the old connection may still linger on this port, or a restarted server
  // could not come back at once.
  auto again = TcpListener::bind("127.0.0.1", port);
  EXPECT_TRUE(again) << again.error();
}

TEST(HttpServer, LocalhostAndIpv6Loopback) {
  auto by_name = TcpListener::bind("localhost", 0);
  ASSERT_TRUE(by_name) << by_name.error();
  EXPECT_NE(by_name->port(), 0);
  auto v6 = TcpListener::bind("::1", 0);
  if (v6) {
    EXPECT_NE(v6->port(), 0);  // hosts without IPv6 loopback fail here, which is fine
  }
  EXPECT_FALSE(TcpListener::bind("no-such-host.invalid", 0));
}

TEST(HttpServer, ConnectionsPastTheCapAreClosedUnreadAndServingResumes) {
  Gate gate;
  auto listener = TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  auto server = HttpServer::start(std::move(*listener), {.max_live_connections = 2},
                                  [&](TcpConnection& c) { gate.hold(c); });
  ASSERT_TRUE(server);
  auto& s = **server;
  RawClient first(s.port()), second(s.port());
  // Both slots must be taken before the third client connects, or it could be admitted in place of
  // one of them.
  ASSERT_TRUE(eventually([&] { return s.live_connections() == 2; }));
  RawClient third(s.port());
  EXPECT_EQ(third.read_all(5s), "") << "refused without a byte";
  EXPECT_TRUE(eventually([&] { return s.refused_connections() == 1; }));

  gate.release(1);
  // Whichever of the two was released, one answer arrives and its slot frees.
  ASSERT_TRUE(eventually([&] { return s.live_connections() == 1; }));
  // Takes the freed slot, which shows that a refusal has no lasting effect.
  RawClient fourth(s.port());
  ASSERT_TRUE(eventually([&] { return s.live_connections() == 2; }));
  // One permit for whichever of the first two still waits and one for the fourth.
  gate.release(2);
  EXPECT_EQ(fourth.read_all(5s), "served");
  // Stopping comes before the count is read, because a handler raises it only after its client has
  // been answered.
  s.stop();
  EXPECT_EQ(gate.served.load(), 3);
}

TEST(HttpServer, AConnectionAtTheCapWaitsForASlotWhenAsked) {
  Gate gate;
  auto listener = TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  // With one slot and a wait of 30 seconds, the second connection is held back at the cap instead
  // of being closed.
  auto server = HttpServer::start(std::move(*listener), {.max_live_connections = 1, .slot_wait = 30s},
                                  [&](TcpConnection& c) { gate.hold(c); });
  ASSERT_TRUE(server);
  auto& s = **server;
  RawClient first(s.port());
  ASSERT_TRUE(eventually([&] { return s.live_connections() == 1; }));
  RawClient second(s.port());
  // Both permits are given at once. The second stays in the gate until the waiting connection gets
  // its slot and uses it.
  gate.release(2);
  EXPECT_EQ(first.read_all(5s), "served");
  EXPECT_EQ(second.read_all(5s), "served") << "served once the first freed its slot";
  EXPECT_EQ(s.refused_connections(), 0u);
}

TEST(HttpServer, AFailedThreadStartDropsOneConnectionAndKeepsServing) {
  std::atomic<int> starts{0};
  auto listener = TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  ServerOptions options;
  // Stands in for thread creation: the first call fails as an exhausted system would, so that
  // connection's handler does not run, and later calls start a real thread.
  options.start_connection_thread = [&](std::function<void()> body) -> Status {
    if (starts.fetch_add(1) == 0) return fail("Resource temporarily unavailable (os error 11)");
    std::thread(std::move(body)).detach();
    return {};
  };
  auto server = HttpServer::start(std::move(*listener), options, [](TcpConnection& c) { (void)c.send_all("ok"); });
  ASSERT_TRUE(server);
  // The connection whose thread could not start is closed, so the client reads an empty reply
  // instead of hanging.
  EXPECT_EQ(test_support::exchange((*server)->port(), ""), "");
  EXPECT_EQ(test_support::exchange((*server)->port(), ""), "ok");
  EXPECT_EQ((*server)->failed_thread_starts(), 1u);
  // The failed start must give its slot back too, or repeated failures would use up the cap.
  EXPECT_EQ((*server)->live_connections(), 0u);
}

TEST(HttpServer, APeerThatWentAwayIsAnErrorNotASignal) {
  std::latch done(1);
  Status last;
  auto listener = TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  auto server = HttpServer::start(std::move(*listener), {}, [&](TcpConnection& c) {
    char byte;
    (void)c.receive({&byte, 1});  // the peer's close
    std::string block(64 * 1024, 'x');
    // Early sends can still succeed into the socket buffer before the peer's reset arrives, so the
    // loop goes on until one fails. The cap of 1000 blocks, about 62 MiB, keeps it finite.
    for (int i = 0; i < 1000 && (last = c.send_all(block)); ++i) {
    }
    // last is written before this, so the test thread can read it after wait() without a lock.
    done.count_down();
  });
  ASSERT_TRUE(server);
  {
    RawClient client((*server)->port());
  }
  done.wait();
  // Reaching this line at all shows that the broken connection did not raise a SIGPIPE that ended
  // the process.
  ASSERT_FALSE(last);
  EXPECT_TRUE(last.error().starts_with("send: ")) << last.error();
}

TEST(HttpServer, HandlersMayStreamUntilTheyClose) {
  auto listener = TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  auto server = HttpServer::start(std::move(*listener), {}, [](TcpConnection& c) {
    (void)c.send_all(format_response_head({.content_type = "text/event-stream"}));
    // Each event goes out with its own send. Returning from the handler closes the connection,
    // which is the only mark of the end, as the head gave no length.
    for (int i = 0; i < 3; ++i) (void)c.send_all("data: " + std::to_string(i) + "\n\n");
  });
  ASSERT_TRUE(server);
  auto reply = test_support::exchange((*server)->port(), "");
  EXPECT_TRUE(reply.ends_with("Connection: close\r\n\r\ndata: 0\n\ndata: 1\n\ndata: 2\n\n")) << reply;
}

TEST(HttpServer, HeadReaderLimitsAndBody) {
  auto listener = TcpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  std::mutex mutex;
  std::vector<std::string> seen;
  auto server = HttpServer::start(std::move(*listener), {}, [&](TcpConnection& c) {
    // The small chunk makes the head arrive over several reads: an 18-byte head needs two of 16,
    // and the second may already hold the start of the body.
    auto head = read_request_head(c, {.max_buffered = 100, .receive_chunk = 16});
    std::string what;
    if (!head) {
      what = "error";
    } else if (head->outcome == HeadOutcome::complete) {
      // rest passes on the bytes read beyond the blank line; without it the start of the body
      // would be lost. The body is capped at 5 bytes, so "hello world" gives "hello".
      auto body = read_request_body(c, head->rest, 5, 16);
      what = "complete:" + (body ? *body : "error");
    } else {
      what = head->outcome == HeadOutcome::too_large ? "too_large" : "peer_closed";
    }
    std::lock_guard lock(mutex);
    seen.push_back(what);
    (void)c.send_all(what);
  });
  ASSERT_TRUE(server);
  auto port = (*server)->port();
  EXPECT_EQ(test_support::exchange(port, "GET / HTTP/1.1\r\n\r\nhello world"), "complete:hello");
  // 200 bytes without a blank line pass the limit of 100, so reading stops there.
  EXPECT_EQ(test_support::exchange(port, std::string(200, 'a')), "too_large");
  {
    RawClient client(port);
    client.send("GET / HTTP/1.1\r\n");
    // Closes only the sending side: the server sees the end of input inside the head, while the
    // client can still read the answer.
    client.shut_write();
    EXPECT_EQ(client.read_all(), "peer_closed");
  }
  {
    RawClient client(port);
    client.send("GET / HTTP/1.1\r\n\r\nab");
    client.shut_write();
    EXPECT_EQ(client.read_all(), "complete:ab") << "a short body is used as far as it came";
  }
}

}  // namespace
}  // namespace tovik::support
