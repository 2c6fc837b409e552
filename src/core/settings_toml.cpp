// The settings.toml writer (by hand: fixed order and layout) and reader (toml++).
#include "core/settings_toml.hpp"

#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "core/account_token.hpp"
#include "core/pet_profile_toml.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/toml_reader.hpp"

namespace tovik::core {

namespace {

// ---- writing ---------------------------------------------------------------

bool is_bare_key(std::string_view key) {
  // TOML has no bare form for an empty key, so it has to go out as "".
  if (key.empty()) return false;
  for (unsigned char c : key) {
    // The ranges are spelled out for ASCII only, so a key with any other byte is quoted. pet-1
    // stays bare, while my.pet must be quoted because a bare dot would split it into two nested
    // keys.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Appends TOML pieces to a string owned by the caller, which must outlive the writer. Nothing is
// rolled back on failure: the text appended before a failed call stays, so the caller has to drop
// the whole string.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // A TOML basic string: quotes, backslashes and every control character escaped.
  Status string(std::string_view text) {
    out_ += '"';
    std::size_t i = 0;
    while (i < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        // Bytes from 0x80 up are checked as a whole UTF-8 sequence and copied unescaped. The index
        // moves by the sequence's length here, so the continue must skip the single step at the
        // end of the loop.
        const auto step = support::decode_utf8_at(text, i);
        if (!step.valid) return fail("text is not valid UTF-8");
        out_.append(text.substr(i, step.length));
        i += step.length;
        continue;
      }
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out_ += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
          } else {
            out_ += static_cast<char>(c);
          }
      }
      ++i;
    }
    out_ += '"';
    return {};
  }

  // Can fail only on the quoted path, since a bare key is plain ASCII.
  Status key(std::string_view name) {
    if (is_bare_key(name)) {
      out_.append(name);
      return {};
    }
    return string(name);
  }

  // Keeps the list on one line; an empty list gives []. The first bad item ends it and leaves the
  // bracket open.
  Status string_list(const StringList& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ", ";
      if (auto ok = string(list[i]); !ok) return ok;
    }
    out_ += ']';
    return {};
  }

  void float_value(double value) {
    // The non-finite values are handled first because TOML has its own lower-case words for them.
    // The sign of a NaN is not kept.
    if (std::isnan(value)) {
      out_ += "nan";
      return;
    }
    if (std::isinf(value)) {
      out_ += value > 0 ? "inf" : "-inf";
      return;
    }
    // Shortest text that reads back as the same value, "1.0" for whole numbers.
    out_ += support::json::float_text(value);
  }

  // "\n[a.b.c]\n" with each part quoted as a key needs.
  Status header(std::initializer_list<std::string_view> parts) {
    // Each part is quoted on its own, so the dots between parts stay separators: petProfiles and
    // my.cat give [petProfiles."my.cat"].
    out_ += "\n[";
    bool first = true;
    for (auto part : parts) {
      if (!first) out_ += '.';
      first = false;
      if (auto ok = key(part); !ok) return ok;
    }
    out_ += "]\n";
    return {};
  }

  void raw(std::string_view text) { out_ += text; }

 private:
  std::string& out_;
};

// Opens a sub-table of one pet, such as [petProfiles.cat.quote]. Every key line after that header
// belongs to the sub-table, so the pet's own keys must be written before this is called.
Status write_localized_table(Writer& w, std::string_view pet_id, std::string_view field, const core::LocalizedText& text) {
  if (auto ok = w.header({"petProfiles", pet_id, field}); !ok) return ok;
  w.raw("zh = ");
  if (auto ok = w.string(text.zh); !ok) return ok;
  w.raw("\nen = ");
  if (auto ok = w.string(text.en); !ok) return ok;
  w.raw("\n");
  return {};
}

// "\n[name]\n" and one `id = value` line per entry.
template <typename Map>
Status write_map_table(Writer& w, std::string_view name, const Map& map) {
  // The header is written before looking at the entries, so an empty map still leaves its table in
  // the document.
  if (auto ok = w.header({name}); !ok) return ok;
  for (const auto& [id, value] : map) {
    if (auto ok = w.key(id); !ok) return ok;
    w.raw(" = ");
    Status written;
    if constexpr (std::is_same_v<typename Map::mapped_type, StringList>) {
      written = w.string_list(value);
    } else {
      written = w.string(value);
    }
    if (!written) return written;
    w.raw("\n");
  }
  return {};
}

// One table per pet, then its quote and story tables when present.
Status write_profiles(Writer& w, const PetProfileMap& profiles) {
  // Each profile's own table defines petProfiles implicitly; the bare header is
  // only needed to keep the table present when there are none.
  if (profiles.empty()) return w.header({"petProfiles"});
  for (const auto& [id, profile] : profiles) {
    // tags and tagsEn come straight after the pet's header. Placed after the quote or story table,
    // they would be read as keys of that table.
    if (auto ok = w.header({"petProfiles", id}); !ok) return ok;
    w.raw("tags = ");
    if (auto ok = w.string_list(profile.tags); !ok) return ok;
    w.raw("\ntagsEn = ");
    if (auto ok = w.string_list(profile.tagsEn); !ok) return ok;
    w.raw("\n");
    // An absent quote or story gets no table at all, which keeps it distinct from one whose texts
    // are empty.
    if (profile.quote) {
      if (auto ok = write_localized_table(w, id, "quote", *profile.quote); !ok) return ok;
    }
    if (profile.story) {
      if (auto ok = write_localized_table(w, id, "story", *profile.story); !ok) return ok;
    }
  }
  return {};
}

// True for the members that are written as tables. serialize_settings_toml uses it to leave them
// out of the root keys.
template <typename T>
constexpr bool is_map_member = std::is_same_v<T, StringMap PetSettings::*> ||
                               std::is_same_v<T, StringListMap PetSettings::*> ||
                               std::is_same_v<T, PetProfileMap PetSettings::*>;

// ---- reading ---------------------------------------------------------------

using support::TomlRead;

// Declared without a general body, so a settings field of a new type does not build until it gets
// its own specialisation. Those specialisations must stand before the code that uses them.
template <typename T>
TomlRead<T> read_value(const toml::node& node);

template <>
TomlRead<std::string> read_value(const toml::node& node) { return support::read_toml_string(node); }
template <>
TomlRead<bool> read_value(const toml::node& node) { return support::read_toml_bool(node); }
template <>
TomlRead<std::uint32_t> read_value(const toml::node& node) { return support::read_toml_u32(node); }
template <>
TomlRead<std::uint64_t> read_value(const toml::node& node) { return support::read_toml_u64(node); }
template <>
TomlRead<double> read_value(const toml::node& node) { return support::read_toml_f64(node); }
template <>
TomlRead<std::optional<double>> read_value(const toml::node& node) {
  // Only a missing key leaves the value unset. A key that is present with the wrong kind of value
  // is a fault, not an empty optional.
  auto value = support::read_toml_f64(node);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<double>(*value);
}
template <>
TomlRead<StringList> read_value(const toml::node& node) { return support::read_toml_string_list(node); }
template <>
TomlRead<core::PetProfile> read_value(const toml::node& node) { return core::read_pet_profile_toml(node); }

// Reads each entry through the specialisation for its value type. The first bad entry fails the
// whole map, and with it the whole document; no partial map is returned.
template <typename Value>
TomlRead<std::map<std::string, Value>> read_map(const toml::node& node) {
  auto table = support::read_toml_table(node);
  if (!table) return std::unexpected(std::move(table.error()));
  std::map<std::string, Value> out;
  for (const auto& [key, value] : **table) {
    auto read = read_value<Value>(value);
    if (!read) return std::unexpected(std::move(read.error()));
    out.emplace(std::string(key.str()), std::move(*read));
  }
  return out;
}

template <>
TomlRead<StringMap> read_value(const toml::node& node) { return read_map<std::string>(node); }
template <>
TomlRead<StringListMap> read_value(const toml::node& node) { return read_map<StringList>(node); }
template <>
TomlRead<PetProfileMap> read_value(const toml::node& node) { return read_map<core::PetProfile>(node); }

}  // namespace

Result<std::string> serialize_settings_toml(const PetSettings& settings, platform::DataProtector& protection) {
  std::string out;
  // Only an estimate to save reallocations; a longer document simply grows the string.
  out.reserve(4096 + settings.petAvatars.size() * 64);
  Writer w(out);

  // The root keys must all come before the first table header, because TOML assigns any later key
  // line to the table above it. The maps are therefore passed over here and written after the
  // loop.
  for (const auto& field : kSettingsFields) {
    Status ok = std::visit(
        [&](auto member) -> Status {
          using Member = decltype(member);
          if constexpr (is_map_member<Member>) {
            return {};
          } else {
            const auto& value = settings.*member;
            using Value = std::remove_cvref_t<decltype(value)>;
            // TOML has no null, so an unset number is left out altogether, before its key is
            // written. The reader then keeps the default for it.
            if constexpr (std::is_same_v<Value, std::optional<double>>) {
              if (!value) return {};
            }
            w.raw(field.key);
            w.raw(" = ");
            // Each value type of a field that is not a map needs a branch in this chain, since the
            // key and the equals sign are already in the output.
            if constexpr (std::is_same_v<Value, std::string>) {
              if (field.key == kAccountTokenKey) {
                // A failed protection ends the whole serialisation, so the plain token is never
                // put in the document instead.
                auto sealed = protect_account_token(value, protection);
                if (!sealed) return fail(std::move(sealed.error()));
                if (auto written = w.string(*sealed); !written) return written;
              } else if (auto written = w.string(value); !written) {
                return fail(fmt::format("{} `{}`: {}", "write key", field.key, written.error()));
              }
            } else if constexpr (std::is_same_v<Value, bool>) {
              w.raw(value ? "true" : "false");
            } else if constexpr (std::is_same_v<Value, std::uint32_t> || std::is_same_v<Value, std::uint64_t>) {
              w.raw(std::to_string(value));
            } else if constexpr (std::is_same_v<Value, double>) {
              w.float_value(value);
            } else if constexpr (std::is_same_v<Value, std::optional<double>>) {
              w.float_value(*value);
            } else if constexpr (std::is_same_v<Value, StringList>) {
              if (auto written = w.string_list(value); !written) {
                return fail(fmt::format("write key `{}`: {}", field.key, written.error()));
              }
            }
            w.raw("\n");
            return {};
          }
        },
        field.member);
    // Leaving here drops the partly filled string; the caller gets either a complete document or
    // an error.
    if (!ok) return fail(std::move(ok.error()));
  }

  const auto entry_failure = [](std::string_view table, const std::string& error) {
    return fail(fmt::format("write table `{}`: {}", table, error));
  };

  // The reader looks these tables up by name through find_settings_field, so each name written
  // here must stay equal to the field's key.
  if (auto ok = write_map_table(w, "petNames", settings.petNames); !ok) return entry_failure("petNames", ok.error());
  if (auto ok = write_map_table(w, "clickActionPools", settings.clickActionPools); !ok) {
    return entry_failure("clickActionPools", ok.error());
  }
  if (auto ok = write_map_table(w, "petAvatars", settings.petAvatars); !ok) {
    return entry_failure("petAvatars", ok.error());
  }
  if (auto ok = write_profiles(w, settings.petProfiles); !ok) return entry_failure("petProfiles", ok.error());
  return out;
}

Result<PetSettings> deserialize_settings_toml(std::string_view text, platform::DataProtector& protection) {
  auto document = support::parse_toml(text);
  if (!document) return fail(std::move(document.error()));

  // Starting from the defaults and overwriting what the document holds is what gives a missing key
  // its default.
  PetSettings settings = default_settings();
  for (const auto& [key, node] : *document) {
    const SettingsField* field = find_settings_field(key.str());
    if (!field) continue;
    // The token is taken before the general read, where a value of the wrong kind would fail the
    // document. Here a number, for example, just gives an empty token.
    if (field->key == kAccountTokenKey) {
      // Any value is accepted: only a string can carry a token.
      const auto* stored = node.as_string();
      settings.accountToken = stored ? open_account_token(stored->get(), protection) : std::string();
      continue;
    }
    // The visitor returns nothing, so a fault is carried out through this variable. The member is
    // assigned only after a good read.
    std::optional<support::TomlFault> fault;
    std::visit(
        [&](auto member) {
          using Value = std::remove_cvref_t<decltype(settings.*member)>;
          auto value = read_value<Value>(node);
          if (!value) {
            fault = std::move(value.error());
            return;
          }
          settings.*member = std::move(*value);
        },
        field->member);
    if (fault) return fail(support::describe_toml_fault(*fault, field->key));
  }
  return settings;
}

}  // namespace tovik::core
