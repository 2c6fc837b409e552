// Web addresses parsed and serialised the way browsers do (the WHATWG URL rules),
// so that what the program checks is what a browser or HTTP client would reach.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovik::support {

class Url {
 public:
  // Parses `input` as an absolute URL or, given `base`, as one relative to it.
  // Errors are short lower-case phrases ("relative URL without a base",
  // "invalid port", "invalid ipv6 address", ...).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  // Parses `base` first; a bad base fails with "invalid base: {cause}".
  static Result<Url> parse(std::string_view input, std::string_view base);

  // The serialisation: lower-case scheme and host, default port dropped, dot
  // segments resolved, unsafe bytes percent-encoded.
  std::string href() const;
  std::string href_without_fragment() const;

  // The scheme without ":", always lower case.
  std::string_view scheme() const noexcept { return scheme_; }
  bool is_special() const noexcept;
  // The host as serialised ("example.com", "127.0.0.1", "[::1]", "" for the empty
  // host of "file:///"), or none.
  std::optional<std::string_view> host_text() const noexcept;
  std::optional<std::uint16_t> port() const noexcept { return port_; }
  bool has_opaque_path() const noexcept { return opaque_path_; }
  std::optional<std::string_view> query() const noexcept;
  std::optional<std::string_view> fragment() const noexcept;

  // The members a page's URL object shows, with the same texts.
  std::string protocol() const;
  std::string_view username() const noexcept { return username_; }
  std::string_view password() const noexcept { return password_; }
  std::string host() const;
  std::string_view hostname() const noexcept;
  std::string port_string() const;
  std::string_view pathname() const noexcept { return path_; }
  std::string search() const;
  std::string hash() const;

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  // A list path is kept in its serialised form ("/a/b"), one "/" per segment;
  // an opaque path is the text after the scheme's ":".
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace tovik::support
