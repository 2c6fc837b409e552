// Written by hand from the WHATWG URL Standard's parsing algorithm (no packaged
// C++ library follows it); node's URL serves as the reference in the tests.
// The parser works on bytes: every delimiter is ASCII and every byte of a
// multi-byte UTF-8 sequence falls in each percent-encode set, so treating a code
// point byte by byte gives the same result.
#include "support/url.hpp"

#include <charconv>

#include "support/url/host.hpp"
#include "support/text.hpp"
#include "support/url/percent_encoding.hpp"

namespace tovik::support {
namespace {

using url::EncodeSet;

// Splits URL text into its parts and writes the parts back as text. preprocess cleans the input,
// then UrlParser::parse walks it with a state machine, gathering bytes in a buffer and filling
// url_ as each part ends; a base URL lends the parts a relative input leaves out. A path that is
// not opaque is one string in which each segment carries its leading slash. An absent query or
// fragment is kept apart from an empty one. kEof lies outside the 0..255 that at() returns for a
// byte, so the end of input is handled like one more character.
constexpr int kEof = -1;

// The state says how the current character is read. A state that cannot use the character names
// its successor and steps the pointer back, so the successor sees the same character.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// These take int so that kEof can be passed in; it matches nothing.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); }

// For these schemes a backslash works as a slash. Each of them except file also needs a host that
// is not empty.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Accepts the old spelling "C|" beside "C:"; the path state rewrites it to the colon form when it
// stores the segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// "C:/x" and a bare "C|" qualify; "C:x" does not, because the letter pair must be a whole segment.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// A percent-encoded dot counts as a dot, in either letter case.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// Leading and trailing C0 controls and blanks go, and tabs and newlines go
// everywhere: pasted links often carry them.
std::string preprocess(std::string_view raw) {
  // Repaired first, so that the parser's byte-wise work starts from valid UTF-8.
  std::string input = utf8_lossy(raw);
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

// Holds one parse: the cleaned input, the borrowed base and the URL being built. It is used once,
// through run.
class UrlParser {
 public:
  // On failure the partly filled url_ is dropped and the caller sees only the error text.
  static Result<Url> run(std::string_view raw, const Url* base) {
    UrlParser parser(preprocess(raw), base);
    if (auto status = parser.parse(); !status) return fail(status.error());
    return std::move(parser.url_);
  }

 private:
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Any index is allowed, before the start or past the end, so looking ahead with at(p + 1) needs
  // no check. The unsigned cast keeps a byte 0xFF apart from kEof.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && std::size_t(i) < input_.size()) ? static_cast<unsigned char>(input_[std::size_t(i)])
                                                      : kEof;
  }
  std::string_view remaining_after(std::ptrdiff_t i) const {
    std::size_t from = std::size_t(i + 1);
    return from <= input_.size() ? std::string_view(input_).substr(from) : std::string_view();
  }
  std::string_view from_pointer(std::ptrdiff_t i) const {
    return std::size_t(i) <= input_.size() ? std::string_view(input_).substr(std::size_t(i))
                                           : std::string_view();
  }

  // Reads the scheme stored so far, so it is false until url_.scheme_ has been set.
  bool special() const { return is_special_scheme(url_.scheme_); }

  // Each segment begins with a slash, so "/a/" counts 2 (the second is empty) and an empty path
  // counts 0.
  std::size_t segment_count() const {
    std::size_t n = 0;
    for (char c : url_.path_) n += c == '/';
    return n;
  }
  std::string_view first_segment(const Url& u) const {
    if (u.path_.empty()) return {};
    std::string_view rest = std::string_view(u.path_).substr(1);
    return rest.substr(0, rest.find('/'));
  }
  void append_segment(std::string_view segment) {
    url_.path_ += '/';
    url_.path_ += segment;
  }
  // A file URL keeps its drive letter: "file:///C:/.." stays at "C:".
  void shorten_path() {
    if (url_.scheme_ == "file" && segment_count() == 1 &&
        is_normalized_windows_drive_letter(first_segment(url_))) {
      return;
    }
    // Removes the last segment with its slash: "/a/b" becomes "/a" and "/a" becomes empty. An
    // empty path stays empty, so surplus ".." segments are ignored.
    if (!url_.path_.empty()) url_.path_.erase(url_.path_.rfind('/'));
  }

  // Expects at least one digit and nothing but digits, as the port state collects them. Leading
  // zeros go but the last digit stays, so "00080" is read as 80 and "000" as 0.
  Status parse_port(std::string_view digits) {
    std::size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    digits.remove_prefix(i);
    unsigned value = 0;
    // Without leading zeros, six digits are always above 65535; stopping here also keeps the value
    // within unsigned.
    if (digits.size() > 5) return fail("port out of range");
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value > 65535) return fail("port out of range");
    if (default_port(url_.scheme_) == value) {
      url_.port_.reset();
    } else {
      url_.port_ = static_cast<std::uint16_t>(value);
    }
    return {};
  }

  Status parse() {
    State state = State::kSchemeStart;
    std::string buffer;
    // The flags belong to the authority: an "@" was seen, the colon before the password was seen,
    // and the scan is between "[" and "]", where a colon is part of an IPv6 address and does not
    // start the port.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    // The header has no end test because the end of input must itself pass through the state
    // machine.
    for (std::ptrdiff_t p = 0;; ++p) {
      const int c = at(p);
      switch (state) {
        case State::kSchemeStart:
          if (is_alpha(c)) {
            buffer += to_lower(c);
            state = State::kScheme;
          } else {
            state = State::kNoScheme;
            --p;
          }
          break;

        case State::kScheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += to_lower(c);
          } else if (c == ':') {
            url_.scheme_ = std::move(buffer);
            buffer.clear();
            // Tested before the other special schemes, since file has its own states for drive
            // letters and an empty host.
            if (url_.scheme_ == "file") {
              state = State::kFile;
            } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
              state = State::kSpecialRelativeOrAuthority;
            } else if (special()) {
              state = State::kSpecialAuthoritySlashes;
            } else if (at(p + 1) == '/') {
              state = State::kPathOrAuthority;
              ++p;
            } else {
              // No slash follows the colon, as in "mailto:a", so the rest is one opaque string
              // without segments.
              url_.opaque_path_ = true;
              state = State::kOpaquePath;
            }
          } else {
            // Not a scheme after all: read the whole text again as relative.
            buffer.clear();
            state = State::kNoScheme;
            p = -1;
          }
          break;

        case State::kNoScheme:
          if (base_ == nullptr) return fail("relative URL without a base");
          // An opaque path has no segments to resolve against, so only a new fragment can be
          // applied to such a base.
          if (base_->opaque_path_ && c != '#') return fail("relative URL with an opaque base");
          if (base_->opaque_path_) {
            url_.scheme_ = base_->scheme_;
            url_.path_ = base_->path_;
            url_.opaque_path_ = true;
            url_.query_ = base_->query_;
            url_.fragment_ = "";
            state = State::kFragment;
          } else {
            state = base_->scheme_ != "file" ? State::kRelative : State::kFile;
            // Steps back so that the next state reads this character itself.
            --p;
          }
          break;

        case State::kSpecialRelativeOrAuthority:
          if (c == '/' && at(p + 1) == '/') {
            state = State::kSpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::kRelative;
            --p;
          }
          break;

        case State::kPathOrAuthority:
          if (c == '/') {
            state = State::kAuthority;
          } else {
            state = State::kPath;
            --p;
          }
          break;

        // base_ is not null here: both states that lead here have tested it.
        case State::kRelative:
          // Copied before anything else, because the special() test below depends on it.
          url_.scheme_ = base_->scheme_;
          if (c == '/' || (special() && c == '\\')) {
            state = State::kRelativeSlash;
          } else {
            url_.username_ = base_->username_;
            url_.password_ = base_->password_;
            url_.host_ = base_->host_;
            url_.port_ = base_->port_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_ = "";
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_ = "";
              state = State::kFragment;
            } else if (c != kEof) {
              url_.query_.reset();
              shorten_path();
              state = State::kPath;
              --p;
            }
          }
          break;

        case State::kRelativeSlash:
          if (special() && (c == '/' || c == '\\')) {
            state = State::kSpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::kAuthority;
          } else {
            // One slash means a path from the root of the same host. The base's path is not
            // copied, and append_segment writes the leading slash again.
            url_.username_ = base_->username_;
            url_.password_ = base_->password_;
            url_.host_ = base_->host_;
            url_.port_ = base_->port_;
            state = State::kPath;
            --p;
          }
          break;

        case State::kSpecialAuthoritySlashes:
          state = State::kSpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(p + 1) == '/') {
            ++p;
          } else {
            --p;
          }
          break;

        case State::kSpecialAuthorityIgnoreSlashes:
          // Any number of extra slashes or backslashes is skipped before the authority.
          if (c != '/' && c != '\\') {
            state = State::kAuthority;
            --p;
          }
          break;

        case State::kAuthority:
          if (c == '@') {
            // Only the last "@" ends the user part; earlier ones belong to it.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            // The first colon ends the user name and is dropped; later colons belong to the
            // password. The flag outlives this loop, so text before a further "@" also goes to the
            // password once a colon was seen.
            for (char b : buffer) {
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              url::append_percent_encoded(password_token_seen ? url_.password_ : url_.username_,
                                          static_cast<unsigned char>(b), EncodeSet::kUserinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return fail("missing host");
            p -= std::ptrdiff_t(buffer.size()) + 1;
            buffer.clear();
            state = State::kHost;
          } else {
            buffer += char(c);
          }
          break;

        case State::kHost:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail("missing host");
            auto host = url::parse_host(buffer, !special());
            if (!host) return fail(host.error());
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::kPort;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            // The delimiter is left for the path state, which needs to know which one it was.
            --p;
            if (special() && buffer.empty()) return fail("missing host");
            auto host = url::parse_host(buffer, !special());
            if (!host) return fail(host.error());
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += char(c);
          }
          break;

        case State::kPort:
          if (is_digit(c)) {
            buffer += char(c);
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (!buffer.empty()) {
              if (auto status = parse_port(buffer); !status) return status;
              buffer.clear();
            }
            state = State::kPathStart;
            --p;
          } else {
            return fail("invalid port");
          }
          break;

        case State::kFile:
          url_.scheme_ = "file";
          url_.host_ = "";
          if (c == '/' || c == '\\') {
            state = State::kFileSlash;
          } else if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_ = "";
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_ = "";
              state = State::kFragment;
            } else if (c != kEof) {
              url_.query_.reset();
              // An input that starts with a drive letter replaces the whole base path; otherwise
              // only the last segment gives way.
              if (!starts_with_windows_drive_letter(from_pointer(p))) {
                shorten_path();
              } else {
                url_.path_.clear();
              }
              state = State::kPath;
              --p;
            }
          } else {
            state = State::kPath;
            --p;
          }
          break;

        case State::kFileSlash:
          if (c == '/' || c == '\\') {
            state = State::kFileHost;
          } else {
            if (base_ != nullptr && base_->scheme_ == "file") {
              url_.host_ = base_->host_;
              if (!starts_with_windows_drive_letter(from_pointer(p)) &&
                  is_normalized_windows_drive_letter(first_segment(*base_))) {
                append_segment(first_segment(*base_));
              }
            }
            state = State::kPath;
            --p;
          }
          break;

        case State::kFileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
              // "file://C:/x" names a drive, not a host; the buffer becomes the
              // first path segment.
              state = State::kPath;
            } else if (buffer.empty()) {
              url_.host_ = "";
              state = State::kPathStart;
            } else {
              auto host = url::parse_host(buffer, false);
              if (!host) return fail(host.error());
              if (*host == "localhost") host->clear();
              url_.host_ = std::move(*host);
              buffer.clear();
              state = State::kPathStart;
            }
          } else {
            buffer += char(c);
          }
          break;

        case State::kPathStart:
          if (special()) {
            state = State::kPath;
            if (c != '/' && c != '\\') --p;
          } else if (c == '?') {
            url_.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            state = State::kPath;
            if (c != '/') --p;
          }
          break;

        case State::kPath:
          if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (special() && c == '\\');
            // At the end of the path, a dot segment still leaves a trailing slash: "/a/b/.."
            // shortens to "/a" and then becomes "/a/". When a slash follows, the next segment
            // brings its own, so nothing is added.
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) append_segment("");
            } else if (is_single_dot(buffer)) {
              if (!slash) append_segment("");
            } else {
              // Only the first segment of a file path can name a drive. The check in shorten_path
              // relies on the colon form written here.
              if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              // An empty buffer is stored too, so the double slash in "/a//b" is kept.
              append_segment(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url_.query_ = "";
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_ = "";
              state = State::kFragment;
            }
          } else {
            url::append_percent_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
          }
          break;

        case State::kOpaquePath:
          if (c == '?') {
            url_.query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            // Written straight to the path: there are no segments, so dots and slashes have no
            // special meaning here.
            url::append_percent_encoded(url_.path_, static_cast<unsigned char>(c),
                                        EncodeSet::kC0Control);
          }
          break;

        case State::kQuery:
          if (c == '#') {
            url_.fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            // query_ holds a value here, since each transition into this state sets it to an empty
            // string first; the same holds for fragment_ below.
            url::append_percent_encoded(*url_.query_, static_cast<unsigned char>(c),
                                        special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          }
          break;

        case State::kFragment:
          if (c != kEof) {
            url::append_percent_encoded(*url_.fragment_, static_cast<unsigned char>(c),
                                        EncodeSet::kFragment);
          }
          break;
      }
      if (p >= std::ptrdiff_t(input_.size())) break;
    }
    return {};
  }

  std::string input_;
  // Null when there is no base. Borrowed, so it must outlive the parse.
  const Url* base_;
  Url url_;
};

Result<Url> Url::parse(std::string_view input, const Url* base) { return UrlParser::run(input, base); }

// The base is parsed without a base of its own, so it must be absolute; its failures carry a
// prefix that tells them from failures of the input.
Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto parsed_base = UrlParser::run(base, nullptr);
  if (!parsed_base) return fail("invalid base: " + parsed_base.error());
  return UrlParser::run(input, &*parsed_base);
}

bool Url::is_special() const noexcept { return is_special_scheme(scheme_); }

// No value means the part is absent, which differs from an empty one. The view points into this
// object and must not outlive it.
std::optional<std::string_view> Url::host_text() const noexcept {
  if (!host_) return std::nullopt;
  return std::string_view(*host_);
}

std::optional<std::string_view> Url::query() const noexcept {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const noexcept {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

std::string Url::href_without_fragment() const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    // A password without a user name is written as ":p@", so either one is enough to need the "@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Without "/." the first empty segment would read back as a host.
    out += "/.";
  }
  out += path_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  return out;
}

std::string Url::href() const {
  std::string out = href_without_fragment();
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }

// The port appears only when it is not the scheme's default, because parse_port does not store a
// default one.
std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string_view Url::hostname() const noexcept {
  return host_ ? std::string_view(*host_) : std::string_view();
}

std::string Url::port_string() const { return port_ ? std::to_string(*port_) : ""; }

// A bare "?" gives an empty text here, though href still writes it; use query() to tell an empty
// query from none.
std::string Url::search() const {
  if (!query_ || query_->empty()) return "";
  return "?" + *query_;
}

// Like search, this hides an empty fragment that href keeps as a lone "#".
std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  return "#" + *fragment_;
}

}  // namespace tovik::support
