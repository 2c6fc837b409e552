// Reading intimacy.toml with toml++; writing it with a small emitter of our own
// so that the key order and the quoting of every key stay under our control.
#include "core/intimacy_file.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "support/json.hpp"
#include "support/text.hpp"
#include "support/toml_reader.hpp"

namespace tovik::core {

namespace {

using support::TomlFault;
using support::TomlRead;

// ---- reading ---------------------------------------------------------------

std::string fault_text(const TomlFault& fault, std::string_view key) {
  return support::describe_toml_fault(fault, key);
}

// Starts from a default record, so a missing key leaves score 0.0, no counts or an empty day. The
// first wrong value ends the read, and its key path, such as `cat.dayCounts.pat`, goes into the
// fault text.
Result<PetIntimacy> read_record(const toml::node& node, const std::string& pet_id) {
  auto table = support::read_toml_table(node, "struct PetIntimacy");
  if (!table) return fail(fault_text(table.error(), pet_id));
  PetIntimacy record;
  if (const toml::node* score = (*table)->get("score")) {
    auto value = support::read_toml_f64(*score);
    if (!value) return fail(fault_text(value.error(), pet_id + ".score"));
    record.score = *value;
  }
  if (const toml::node* counts = (*table)->get("dayCounts")) {
    auto counts_table = support::read_toml_table(*counts);
    if (!counts_table) return fail(fault_text(counts_table.error(), pet_id + ".dayCounts"));
    for (const auto& [kind, amount] : **counts_table) {
      auto value = support::read_toml_f64(amount);
      if (!value) {
        return fail(fault_text(value.error(), fmt::format("{}.dayCounts.{}", pet_id, kind.str())));
      }
      record.dayCounts[std::string(kind.str())] = *value;
    }
  }
  if (const toml::node* day = (*table)->get("lastDay")) {
    auto value = support::read_toml_string(*day);
    if (!value) return fail(fault_text(value.error(), pet_id + ".lastDay"));
    record.lastDay = std::move(*value);
  }
  return record;
}

// ---- writing ---------------------------------------------------------------

bool is_bare_key(std::string_view key) {
  // TOML has no bare empty key. Answering false sends it to append_string, which writes it as "".
  if (key.empty()) return false;
  // A dot is not in the set on purpose: `[a.b]` would read back as table b inside table a, while
  // `["a.b"]` stays one id. Bytes outside ASCII fail here too, so such ids are quoted.
  return std::ranges::all_of(key, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// A TOML basic string: quotes, backslashes and every control character escaped.
Status append_string(std::string& out, std::string_view text) {
  // Tested before the opening quote is added, so a refused text leaves `out` as it was.
  if (!support::is_valid_utf8(text)) return fail("serialize intimacy: text is not valid UTF-8");
  out += '"';
  for (char ch : text) {
    // Plain char may be signed. A UTF-8 byte such as 0xC3 would then be negative, pass the `<
    // 0x20` test below and be escaped as a control character.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return {};
}

// A bare key is pure ASCII and skips the UTF-8 check, so only the quoted path can fail.
Status append_key(std::string& out, std::string_view key) {
  if (is_bare_key(key)) {
    out += key;
    return {};
  }
  return append_string(out, key);
}

// TOML has words for the values that are not finite and JSON has none, so they are written here
// before the JSON float writer is asked. The sign is kept for infinity and dropped for nan.
void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
  } else {
    // The shortest text that reads back as the same value, "1.0" for whole numbers.
    out += support::json::float_text(value);
  }
}

}  // namespace

// Records gather in a local map that is returned only when every one was read, so a caller gets
// all the pets or an error, never a part of them.
Result<IntimacyMap> parse_intimacy_toml(std::string_view text) {
  auto document = support::parse_toml(text);
  if (!document) return fail(std::move(document.error()));
  IntimacyMap scores;
  for (const auto& [key, node] : *document) {
    std::string pet_id(key.str());
    auto record = read_record(node, pet_id);
    if (!record) return fail(std::move(record.error()));
    // The id may be moved from only here, since read_record above still needs it for its fault
    // texts.
    scores.insert_or_assign(std::move(pet_id), std::move(*record));
  }
  return scores;
}

// Sorts pointers to the entries, because the hash map has no fixed order and copying the records
// would be wasted work. The pointers hold as long as `scores` is not changed.
Result<std::string> intimacy_to_toml(const IntimacyMap& scores) {
  std::vector<const IntimacyMap::value_type*> pets;
  pets.reserve(scores.size());
  for (const auto& entry : scores) pets.push_back(&entry);
  std::ranges::sort(pets, [](const auto* a, const auto* b) { return a->first < b->first; });

  std::string out;
  bool first = true;
  for (const auto* entry : pets) {
    const auto& [pet_id, record] = *entry;
    // The blank line goes between two tables, so the text does not start with one.
    if (!first) out += '\n';
    first = false;
    out += '[';
    if (auto ok = append_key(out, pet_id); !ok) return fail(std::move(ok.error()));
    out += "]\nscore = ";
    append_float(out, record.score);
    // The kinds come from an ordered map, so their order is stable as well: two counts give `{
    // feed = 1.0, pat = 2.0 }`, none gives `{}`.
    out += "\ndayCounts = {";
    bool first_count = true;
    for (const auto& [kind, amount] : record.dayCounts) {
      out += first_count ? " " : ", ";
      first_count = false;
      if (auto ok = append_key(out, kind); !ok) return fail(std::move(ok.error()));
      out += " = ";
      append_float(out, amount);
    }
    out += first_count ? "}" : " }";
    out += "\nlastDay = ";
    if (auto ok = append_string(out, record.lastDay); !ok) return fail(std::move(ok.error()));
    out += '\n';
  }
  return out;
}

}  // namespace tovik::core
