// A stand-in for the maker's account service on 127.0.0.1 at a free port, on
// the loopback responder: it answers every account operation with a success by
// default, and a test can give any route its own reply, a delay before the head
// or the body, a hang-up or a redirect. Every request is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/loopback_http_server.hpp"

namespace tovik::testing {

using FakeReply = test_support::LoopbackReply;

// A reply with a JSON (or any) body and the JSON content type.
FakeReply json_reply(std::uint16_t status, std::string body);

struct FakeRequest {
  std::string method;
  std::string path;
  std::string query;  // without "?"; empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeService {
 public:
  FakeService();

  std::uint16_t port() const { return server_.port(); }
  std::string base_url() const;  // http://127.0.0.1:{port}

  // Replaces the handler of a method on a path (without the query).
  void on(std::string_view method, std::string_view path, FakeHandler handler);
  void answer(std::string_view method, std::string_view path, FakeReply reply);
  // Every method on every path known so far.
  void answer_all(FakeReply reply);

  std::vector<FakeRequest> requests() const;
  std::size_t request_count() const;
  // The last request to that path; fails the test when there was none.
  FakeRequest last(std::string_view path) const;

 private:
  FakeReply dispatch(const test_support::LoopbackRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, FakeHandler> routes_;  // "METHOD path"
  std::set<std::string> paths_;
  test_support::LoopbackHttpServer server_;
};

// A port on 127.0.0.1 where nothing listens, for a host that cannot be reached.
std::uint16_t closed_port();

}  // namespace tovik::testing
