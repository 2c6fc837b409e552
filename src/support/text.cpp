// UTF-8 and UTF-16 text helpers; see text.hpp.
#include "support/text.hpp"

namespace tovik::support {
namespace {

// Reads, checks, measures, cuts and converts text, with decode_utf8_at as the single place that
// judges multi-byte UTF-8. The functions that scan UTF-8 start at offset 0 and advance by the
// length of each step, which is at least 1 even for broken input, so the loops end and stay on
// sequence borders. append_utf8 is the matching encoder, used for lossy repair and for output from
// UTF-16. Functions returning string views point into the caller's text, which has to outlive
// them.
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

// Well-formed sequences (Unicode Table 3-7). The range of the second byte
// depends on the first, which is what rules out overlong forms, surrogates and
// values past U+10FFFF; later bytes are always 80..BF.
Utf8Step decode_utf8_at(std::string_view text, std::size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  const std::size_t n = text.size() - offset;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need = 0;
  // Limits for the second byte only. ED lowers hi to 9F, so ED A0 80, a surrogate, is refused at
  // its second byte; the scan then gives three errors of one byte each.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // 80..C1 and F5..FF cannot start a sequence. C0 and C1 would only begin overlong forms of
    // ASCII.
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t i = 1; i <= need; ++i) {
    // The text ends inside a sequence: the i bytes present count as one error.
    if (i >= n) return {kReplacementCharacter, i, false};
    const unsigned char b = p[i];
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    // The offending byte is not consumed, as it may start the next character. E2 82 41 gives one
    // error of length 2, and the next step reads 41 as "A".
    if (b < min || b > max) return {kReplacementCharacter, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII bytes skip the full decoder, which keeps the check quick for plain text.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

// Each branch puts the high bits in the lead byte and six bits in each later byte. U+20AC takes
// the three-byte branch: E2, 82, AC.
void append_utf8(std::string& out, char32_t c) {
  if (is_surrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A one-byte error grows to the three bytes of U+FFFD, so the spare 8 bytes cover four of them;
  // further ones just make the string grow.
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    i += step.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  // 0x21..0x84 holds no white space, so most ASCII text leaves here.
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Scans forward once, because UTF-8 is decoded from the front. start is set at the first character
// that is not white space and end moves past each such character, so "  a b " gives start 2, end 5
// and the view "a b".
std::string_view trim_white_space(std::string_view text) {
  std::size_t start = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    if (!step.valid || !is_white_space(step.code_point)) {
      if (start == text.size()) start = i;
      end = i + step.length;
    }
    i += step.length;
  }
  // start still has its initial value, so the text is empty or all white space.
  if (start == text.size()) return text.substr(0, 0);
  return text.substr(start, end - start);
}

bool has_non_white_space(std::string_view text) { return !trim_white_space(text).empty(); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  bool in_piece = false;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    const bool space = step.valid && is_white_space(step.code_point);
    if (space && in_piece) {
      pieces.push_back(text.substr(piece_start, i - piece_start));
      in_piece = false;
    } else if (!space && !in_piece) {
      piece_start = i;
      in_piece = true;
    }
    i += step.length;
  }
  // A piece that runs up to the end of the text has no white space after it to close it.
  if (in_piece) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) i += decode_utf8_at(text, i).length;
  return count;
}

std::size_t count_utf16_units(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    // Code points above U+FFFF need a surrogate pair, so "a" followed by U+1F600 counts 3.
    count += step.code_point > 0xFFFF ? 2 : 1;
    i += step.length;
  }
  return count;
}

std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t i = 0;
  // The limit counts decoded steps, not bytes: "aéb" cut to 2 keeps 3 bytes.
  for (std::size_t taken = 0; i < text.size() && taken < max_code_points; ++taken) {
    i += decode_utf8_at(text, i).length;
  }
  return text.substr(0, i);
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // No sequence yields more UTF-16 units than it has bytes, so this is enough room.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    const char32_t c = step.code_point;
    if (c > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give D83D and its low ten bits,
      // 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += step.length;
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    // The size test comes before text[i + 1] is read, so a high surrogate at the very end falls to
    // the other branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // The low half has been used and must not be read again as unpaired.
      ++i;
    } else {
      append_utf8(out, unit);  // an unpaired surrogate comes out as U+FFFD
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Bytes above 0x7F are compared as they are, so "É" and "é" differ.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace tovik::support
