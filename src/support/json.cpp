// A strict JSON reader of our own (nlohmann's parser accepts a byte-order mark,
// forgets repeated keys and words its errors for programmers), the writers,
// and the typed readers with the refusal texts the pages receive.
#include "support/json.hpp"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "support/text.hpp"

namespace tovik::support::json {

namespace {

// ---------------------------------------------------------------------------
// Parser

class Parser {
 public:
  // Both the text and the options are borrowed, not copied, so they must outlive the parser.
  // parse() meets this by running the parser inside its own call.
  Parser(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}

  Result<Value> run() {
    // Checked before anything else, so that the mark gets its own message instead of the "expected
    // value" that its first byte would give.
    if (text_.starts_with("\xEF\xBB\xBF")) return error_at(0, "unexpected byte-order mark");
    skip_ws();
    Value value;
    if (auto s = parse_value(value, 0); !s) return fail(std::move(s.error()));
    skip_ws();
    // One text holds one value. This also catches a literal that runs on: "nullx" reads as null
    // and then fails here at the "x".
    if (pos_ < text_.size()) return error_at(pos_, "trailing characters");
    return value;
  }

 private:
  std::string_view text_;
  const ParseOptions& options_;
  // The next byte to read. Helpers leave it just behind what they consumed, and on an error it
  // mostly marks the place reported.
  std::size_t pos_ = 0;

  std::unexpected<std::string> error_at(std::size_t at, std::string_view what) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    // The offending byte's own column; at the end of the text, the last one's.
    if (at < text_.size()) ++column;
    return fail(fmt::format("{} at line {} column {}", what, line, column));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Reads without a bounds test, so callers check at_end() first.
  char peek() const { return text_[pos_]; }

  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++pos_;
  }

  // Chooses by the first byte and expects white space to be skipped already. `depth` is the number
  // of containers around the value: the top level passes 0, and an array or object is parsed with
  // depth + 1. On an error `out` may hold a partly built value, which run() drops.
  Status parse_value(Value& out, std::size_t depth) {
    if (at_end()) return error_at(pos_, "EOF while parsing a value");
    switch (peek()) {
      case 'n': return parse_literal("null", out, Value(nullptr));
      case 't': return parse_literal("true", out, Value(true));
      case 'f': return parse_literal("false", out, Value(false));
      case '"': {
        std::string s;
        if (auto r = parse_string(s); !r) return r;
        out = std::move(s);
        return {};
      }
      case '[': return parse_array(out, depth + 1);
      case '{': return parse_object(out, depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return error_at(pos_, "expected value");
    }
  }

  // Compares byte by byte so that the error names the first wrong one: "nulx" fails at the "x",
  // while "nul" is reported as an early end. pos_ moves only after the whole word matched.
  Status parse_literal(std::string_view word, Value& out, Value value) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return error_at(text_.size(), "EOF while parsing a value");
      if (text_[pos_ + i] != word[i]) return error_at(pos_ + i, "expected ident");
    }
    pos_ += word.size();
    out = std::move(value);
    return {};
  }

  // First walks the JSON grammar by hand and then converts the span it found, because from_chars
  // alone would accept forms that JSON forbids, such as "01" or "1.". The result is unsigned for a
  // plain integer, signed for a negative one, and a double for the rest.
  Status parse_number(Value& out) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (!digit()) {
      return at_end() ? error_at(pos_, "EOF while parsing a value") : error_at(pos_, "invalid number");
    }
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at the "1".
    if (peek() == '0') {
      ++pos_;
      if (digit()) return error_at(pos_, "invalid number");
    } else {
      while (digit()) ++pos_;
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (!digit()) return at_end() ? error_at(pos_, "EOF while parsing a value") : error_at(pos_, "invalid number");
      while (digit()) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      // An exponent makes the number a float even when its value is whole, so "1e2" becomes 100.0
      // and the integer readers refuse it.
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digit()) return at_end() ? error_at(pos_, "EOF while parsing a value") : error_at(pos_, "invalid number");
      while (digit()) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
      if (negative) {
        std::int64_t n = 0;
        // The span includes the minus sign, so the lowest 64-bit value, -9223372036854775808,
        // still fits; one below it falls through to the float conversion.
        auto [p, ec] = std::from_chars(first, last, n);
        if (ec == std::errc{} && p == last) {
          // "-0" is no unsigned integer: it stays the float it names, so that
          // no check for a non-negative integer takes it for 0.
          if (n == 0) {
            out = -0.0;
          } else {
            out = n;
          }
          return {};
        }
      } else {
        std::uint64_t n = 0;
        // Goes up to 18446744073709551615. The next integer, 18446744073709551616, does not fit
        // and is read as a double below, where low digits may be lost.
        auto [p, ec] = std::from_chars(first, last, n);
        if (ec == std::errc{} && p == last) {
          out = n;
          return {};
        }
      }
      // Integers beyond 64 bits are taken as floats.
    }
    double d = 0;
    // from_chars leaves `d` untouched when the number is out of range, which is why the branch
    // below has to compute the value again.
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // Tell an overflow from an underflow, which rounds to zero.
      const std::string copy(first, last);
      errno = 0;
      // strtod needs a terminated string, hence the copy. "1e400" comes back infinite and is
      // refused, while "1e-400" comes back as zero or close to it and is kept.
      d = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(d)) return error_at(start, "number out of range");
    } else if (ec != std::errc{} || p != last) {
      return error_at(start, "invalid number");
    }
    out = d;
    return {};
  }

  // Expects pos_ just behind the "u" and takes exactly four digits of either case: "00e9" builds
  // up to 0xE9. On a bad digit pos_ stays on it, so the error points there.
  Result<std::uint32_t> parse_hex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error_at(pos_, "EOF while parsing a string");
      const char c = peek();
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return error_at(pos_, "invalid escape");
      ++pos_;
    }
    return v;
  }

  // Expects pos_ on the opening quote and leaves it behind the closing one. Object keys come
  // through here too, so they are compared in decoded form.
  Status parse_string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (at_end()) return error_at(pos_, "EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return {};
      }
      // Raw control bytes are refused, line breaks included; in a string they must be written as
      // escapes.
      if (c < 0x20) return error_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++pos_;
        if (at_end()) return error_at(pos_, "EOF while parsing a string");
        const char e = peek();
        ++pos_;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            // pos_ is already behind the "u", so two back is the backslash, and the error points
            // at the whole escape.
            const std::size_t escape_at = pos_ - 2;
            auto hi = parse_hex4();
            if (!hi) return fail(std::move(hi.error()));
            std::uint32_t cp = *hi;
            // A trailing surrogate is legal only as the second half of a pair, and the branch
            // below consumes those halves itself.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return error_at(escape_at, "lone trailing surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (!text_.substr(pos_).starts_with("\\u")) return error_at(pos_, "lone leading surrogate in hex escape");
              pos_ += 2;
              auto lo = parse_hex4();
              if (!lo) return fail(std::move(lo.error()));
              // pos_ now stands behind the second escape, so six back is its backslash.
              if (*lo < 0xDC00 || *lo > 0xDFFF) return error_at(pos_ - 6, "lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            append_utf8(out, static_cast<char32_t>(cp));
            break;
          }
          default: return error_at(pos_ - 1, "invalid escape");
        }
        continue;
      }
      // Other text is copied one whole UTF-8 sequence at a time. Invalid bytes are an error here,
      // whereas write_string replaces them.
      const Utf8Step step = decode_utf8_at(text_, pos_);
      if (!step.valid) return error_at(pos_, "invalid unicode code point");
      out.append(text_.substr(pos_, step.length));
      pos_ += step.length;
    }
  }

  Status parse_array(Value& out, std::size_t depth) {
    // Tested before the bracket is consumed, so that nesting is bounded before the recursion goes
    // deeper. With a max_depth of 2, "[[1]]" passes and "[[[1]]]" fails at the third bracket.
    if (depth > options_.max_depth) return error_at(pos_, "recursion limit exceeded");
    ++pos_;
    out = Value::array();
    skip_ws();
    if (at_end()) return error_at(pos_, "EOF while parsing a list");
    if (peek() == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      Value element;
      if (auto s = parse_value(element, depth); !s) return s;
      out.push_back(std::move(element));
      skip_ws();
      if (at_end()) return error_at(pos_, "EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        return {};
      }
      if (peek() != ',') return error_at(pos_, "expected `,` or `]`");
      ++pos_;
      skip_ws();
      // Without this test "[1,]" would fail in parse_value with the less helpful "expected value".
      if (!at_end() && peek() == ']') return error_at(pos_, "trailing comma");
    }
  }

  Status parse_object(Value& out, std::size_t depth) {
    if (depth > options_.max_depth) return error_at(pos_, "recursion limit exceeded");
    ++pos_;
    out = Value::object();
    skip_ws();
    if (at_end()) return error_at(pos_, "EOF while parsing an object");
    if (peek() == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      if (at_end()) return error_at(pos_, "EOF while parsing an object");
      if (peek() != '"') return error_at(pos_, "key must be a string");
      // Remembers the key's opening quote, because pos_ has passed the member's value by the time
      // a repeated key is reported.
      const std::size_t key_at = pos_;
      std::string key;
      if (auto s = parse_string(key); !s) return s;
      skip_ws();
      if (at_end()) return error_at(pos_, "EOF while parsing an object");
      if (peek() != ':') return error_at(pos_, "expected `:`");
      ++pos_;
      skip_ws();
      Value member;
      if (auto s = parse_value(member, depth); !s) return s;
      if (out.contains(key) && options_.duplicate_keys == DuplicateKeys::refuse)
        return error_at(key_at, duplicate_field(key));
      out[std::move(key)] = std::move(member);
      skip_ws();
      if (at_end()) return error_at(pos_, "EOF while parsing an object");
      if (peek() == '}') {
        ++pos_;
        return {};
      }
      if (peek() != ',') return error_at(pos_, "expected `,` or `}`");
      ++pos_;
      skip_ws();
      if (!at_end() && peek() == '}') return error_at(pos_, "trailing comma");
    }
  }
};

// ---------------------------------------------------------------------------
// Writer

void write_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes below 0x80 are complete characters and are handled without the decoder. Apart from the
    // quote and the backslash, only control characters below 0x20 are escaped; "/" and 0x7F go out
    // as they are.
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) out += fmt::format("\\u{:04x}", c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_at(s, i);
    if (step.valid) out.append(s.substr(i, step.length));
    else append_utf8(out, kReplacementCharacter);
    // Also steps over an invalid sequence, for which the replacement character was written, so the
    // output stays valid UTF-8. The loop relies on the step being at least one byte long.
    i += step.length;
  }
  out += '"';
}

// Serves Value and OrderedValue alike; object members come out in the order in which the container
// iterates them. `indent` is the spaces per level, with 0 for the compact form, and `level` is the
// depth of the value being written. The recursion goes as deep as the value is nested, with no
// limit of its own.
template <typename J>
void write_value(std::string& out, const J& v, int indent, int level) {
  auto newline = [&](int lvl) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * lvl), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_unsigned:
      out += fmt::format("{}", v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      out += fmt::format("{}", v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_float: {
      const double d = v.template get<double>();
      // JSON has no notation for NaN or infinity, so both are written as null and read back as
      // null, not as a number.
      out += std::isfinite(d) ? float_text(d) : "null";
      break;
    }
    case nlohmann::json::value_t::string: write_string(out, v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::binary: {
      // Never produced by the reader; written as the list of its bytes.
      out += '[';
      bool first = true;
      for (std::uint8_t b : v.get_binary()) {
        if (!first) out += ',';
        first = false;
        out += fmt::format("{}", b);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::array: {
      // Empty containers stay on one line in the pretty form too.
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& element : v) {
        if (!first) out += ',';
        first = false;
        // Elements are indented one level deeper than their brackets; the newline after the last
        // one returns to the container's own level, so that the closing bracket lines up with the
        // line that opened it.
        if (indent > 0) newline(level + 1);
        write_value(out, element, indent, level + 1);
      }
      if (indent > 0) newline(level);
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(level + 1);
        write_string(out, it.key());
        out += indent > 0 ? ": " : ":";
        write_value(out, it.value(), indent, level + 1);
      }
      if (indent > 0) newline(level);
      out += '}';
      break;
    }
  }
}

// Quoting for a string inside a refusal text: quotes,
// backslashes and control characters escaped so the message stays on one line.
std::string quote_for_message(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += ch;
    }
  }
  out += '"';
  return out;
}

// Supplies the "found" half of the refusal texts. Scalars are shown with their value, containers
// by kind alone, so a large array or object does not swell the message; a string is quoted in
// full.
template <typename J>
std::string describe_any(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.template get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.template get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(v.template get<double>()));
    case nlohmann::json::value_t::string: return "string " + quote_for_message(v.template get_ref<const std::string&>());
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
  }
  return "null";
}

}  // namespace

// ---------------------------------------------------------------------------

Result<Value> parse(std::string_view text, ParseOptions options) {
  // `options` is this call's own copy, so the reference that the parser keeps stays valid until
  // run() returns.
  return Parser(text, options).run();
}

std::string to_compact(const Value& value) {
  std::string out;
  write_value(out, value, 0, 0);
  return out;
}

std::string to_compact(const OrderedValue& value) {
  std::string out;
  write_value(out, value, 0, 0);
  return out;
}

std::string to_pretty(const Value& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

std::string to_pretty(const OrderedValue& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

// A finite value's text contains a "." or an exponent, so the parser reads it back as a float and
// not as an integer: 1.0 gives "1.0" and -0.0 gives "-0.0". The words for NaN and infinity are for
// messages; write_value filters those values out before it calls this.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round-trip digits and exponent from the scientific form, then
  // laid out in plain decimals unless that would take more than 21 digits.
  char buf[64];
  // Asked for no precision, to_chars gives the fewest digits that read back to the same double.
  // That is at most 17 digits plus sign, point and exponent, well within the buffer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  // The digits without their point; `exponent` then says where the point belongs. 1234.5 arrives
  // as "1.2345e+03" and becomes the digits "12345" with exponent 3.
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars does not accept a plus sign, so it is skipped; a minus is read as part of the
  // number. The padding zero disappears on the way: "e-08" becomes -8.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  const int n = static_cast<int>(digits.size());
  // The plain form covers exponents from -7 to 20: 1e-7 gives "0.0000001" and 1e-8 gives "1e-8",
  // while 1e20 is written out in full and 1e21 gives "1e+21".
  if (exponent >= 21 || exponent < -7) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  } else if (exponent < 0) {
    out += "0.";
    // The point stands before the first digit, so the gap is filled with zeros: 0.0015 has
    // exponent -3 and digits "15", which takes two zeros.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= n) {
    out += digits;
    // The digits end at or before the point, so zeros fill the places up to it: 1500 has digits
    // "15" and exponent 3, takes two zeros and becomes "1500.0".
    out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
    out += ".0";
  } else {
    // The point falls among the digits: with "12345" and exponent 3 the first four go before it,
    // giving "1234.5".
    out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  return out;
}

std::string describe(const Value& value) { return describe_any(value); }
std::string describe(const OrderedValue& value) { return describe_any(value); }

// For a value of the wrong kind, such as a string where a number belongs; invalid_value is for the
// right kind outside its range.
std::string invalid_type(const Value& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// Strict like the other readers: 0, 1 and "true" are refused, not converted.
Result<bool> Reader<bool>::read(const Value& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::string> Reader<std::string>::read(const Value& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<double> Reader<double>::read(const Value& value) {
  // The unsigned test must come first, because nlohmann's is_number_integer() is true for unsigned
  // values as well, and reading one above 2^63 - 1 as signed would turn it negative. Integers
  // beyond 2^53 may be rounded by the conversion.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return fail(invalid_type(value, "f64"));
}

namespace detail {

// `word` names the expected type in the refusal. With a max of 255 and the word "u8", 300 gives
// "invalid value: integer `300`, expected u8". A float is an invalid type even when it is whole,
// and that includes integers too large for 64 bits, which the parser stores as floats.
Result<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max, std::string_view word) {
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > max) return fail(invalid_value(value, word));
    return n;
  }
  if (value.is_number_integer()) {
    // Values built in code hold non-negative integers as signed ones too.
    const std::int64_t n = value.get<std::int64_t>();
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // one.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return fail(invalid_value(value, word));
    return static_cast<std::uint64_t>(n);
  }
  return fail(invalid_type(value, word));
}

// The range must include zero: the unsigned branch compares with `max` alone, after casting it to
// unsigned.
Result<std::int64_t> read_signed(const Value& value, std::int64_t min, std::int64_t max,
                                 std::string_view word) {
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return fail(invalid_value(value, word));
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n < min || n > max) return fail(invalid_value(value, word));
    return n;
  }
  return fail(invalid_type(value, word));
}

}  // namespace detail

// Passes each known member to its field's `take` and stops at the first error, whose text is
// returned unchanged. What earlier fields have taken by then is not undone, so a caller should
// drop its target on failure.
Status read_struct(const Value& value, const StructForm& form, std::initializer_list<Field> fields) {
  const std::string word = fmt::format("struct {}", form.name);
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // Walks the value's members, not the field list, so when several are faulty the container's
    // order decides which error is reported.
    for (auto it = value.begin(); it != value.end(); ++it) {
      std::size_t i = 0;
      for (const Field& f : fields) {
        if (f.key == it.key()) break;
        ++i;
      }
      // Unknown keys are ignored, not refused.
      if (i == fields.size()) continue;
      // Marked even when the value is null: a present null satisfies `required`, and whether it is
      // acceptable is left to `take`.
      seen[i] = true;
      if (auto s = fields.begin()[i].take(it.value()); !s) return s;
    }
    // Runs after all members were taken, so a faulty value is reported ahead of a missing field;
    // among missing ones the first in the field list is named.
    std::size_t i = 0;
    for (const Field& f : fields) {
      if (f.required && !seen[i]) return fail(missing_field(f.key));
      ++i;
    }
    return {};
  }
  // In the array form the order of `fields` is the order of the elements, so reordering the list
  // changes what such input means.
  if (form.positional && value.is_array()) {
    const std::size_t length = value.size();
    std::size_t i = 0;
    for (const Field& f : fields) {
      // A short array is accepted as long as the fields it leaves out are optional. With three
      // fields of which two are required, one element fails with "invalid length 1" and an
      // expectation of 3 elements, while two elements pass.
      if (i >= length) {
        if (f.required) return fail(invalid_length(length, fmt::format("{} with {} elements", word, fields.size())));
      } else if (auto s = f.take(value[i]); !s) {
        return s;
      }
      ++i;
    }
    // Surplus elements are refused, unlike unknown keys in the object form, and only after the
    // known fields have been taken.
    if (length > fields.size()) return fail(invalid_length(length, "fewer elements in array"));
    return {};
  }
  return fail(invalid_type(value, word));
}

}  // namespace tovik::support::json
