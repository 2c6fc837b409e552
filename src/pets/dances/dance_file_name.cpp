// The dance file name rule.
#include "pets/dances/dance_file_name.hpp"

#include "support/text.hpp"

namespace tovik::pets {

namespace {
// Decides from the text alone, without touching the file system, whether a clip name may be used.
constexpr std::string_view kClipExtension = ".webm";
constexpr std::size_t kMaxNameBytes = 128;
}  // namespace

bool is_valid_dance_file_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  // The size test comes first: for "a.b", 3 - 5 would wrap around and substr would throw inside a
  // noexcept function.
  if (name.size() < kClipExtension.size() ||
      !support::ascii_iequals(name.substr(name.size() - kClipExtension.size()), kClipExtension)) {
    return false;
  }
  // Also refuses a bare ".webm", which passes the ending test.
  if (name.front() == '.') return false;
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
  // would end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_reserved_dance_file_name(std::string_view name) noexcept {
  return support::ascii_iequals(name, kReservedDanceFile);
}

bool is_usable_dance_file_name(std::string_view name) noexcept {
  return is_valid_dance_file_name(name) && !is_reserved_dance_file_name(name);
}

}  // namespace tovik::pets
