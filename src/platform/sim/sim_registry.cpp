// Key and value names compare without regard to ASCII case and keep the case
// they were first written with, as the target desktop's registry does.
#include "platform/sim/sim_registry.hpp"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/text.hpp"

namespace tovik::platform::sim {

namespace {

// Keeps a tree of keys and string values under one mutex and, once a file is attached, writes the
// whole tree out after a change. Paths are split at backslashes and walked from root_ by
// lower-case name, while the first-written spelling is stored beside each entry for saving.
// Methods ending in _locked expect the caller to hold mutex_, which is not recursive. Public
// methods take it themselves, after the fault check where they have one.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto at = path.find('\\');
    const std::string_view part = path.substr(0, at);
    // Empty parts are dropped, so doubled, leading or trailing separators do not matter: "\A\\B"
    // gives A and B. The views point into the caller's text and live no longer than it does.
    if (!part.empty()) parts.push_back(part);
    // The last part is already stored. Going on would add 1 to npos, which wraps to 0, remove
    // nothing and loop for ever.
    if (at == std::string_view::npos) break;
    path.remove_prefix(at + 1);
  }
  return parts;
}

constexpr const char* kNotFound = "The system cannot find the file specified. (os error 2)";

}  // namespace

// Returns null as soon as one level is missing and creates nothing. A path without parts gives the
// root. The pointer is good only while mutex_ stays held, since another call may delete the key.
SimRegistry::Key* SimRegistry::find_locked(std::string_view path) {
  Key* key = &root_;
  for (std::string_view part : split_path(path)) {
    auto it = key->subkeys.find(support::ascii_lowercase(part));
    if (it == key->subkeys.end()) return nullptr;
    key = &it->second;
  }
  return key;
}

// Creates each missing level on the way down, so parents need not exist beforehand. An existing
// key is a success, not an error.
Status SimRegistry::create_key(std::string_view path) {
  if (auto failed = faults_.failure(Fault::registry_write, "create registry key")) return fail(*failed);
  std::lock_guard hold(mutex_);
  Key* key = &root_;
  bool changed = false;
  for (std::string_view part : split_path(path)) {
    auto [it, added] = key->subkeys.try_emplace(support::ascii_lowercase(part));
    // Only a new key takes the spelling given: after "Foo", creating "FOO" finds the same entry
    // and the name stays "Foo".
    if (added) it->second.name = std::string(part);
    changed = changed || added;
    key = &it->second;
  }
  // Even with nothing added, an earlier failed save gets another try here.
  return changed ? persist_locked() : persist_unsaved_locked();
}

Result<bool> SimRegistry::key_exists(std::string_view path) {
  if (auto failed = faults_.failure(Fault::registry_read, "open registry key")) return fail(*failed);
  std::lock_guard hold(mutex_);
  return find_locked(path) != nullptr;
}

// Writes into an existing key only; unlike create_key it does not add missing levels.
Status SimRegistry::set_string(std::string_view path, std::string_view name, std::string_view data) {
  if (auto failed = faults_.failure(Fault::registry_write, "write registry value")) return fail(*failed);
  std::lock_guard hold(mutex_);
  Key* key = find_locked(path);
  if (!key) return fail(std::string("write registry value: ") + kNotFound);
  auto [slot, added] = key->values.try_emplace(support::ascii_lowercase(name));
  // Equal data skips the save. If the save of this same value failed before, repeating the call
  // tries it again.
  if (!added && slot->second.second == data) return persist_unsaved_locked();
  if (added) slot->second.first = std::string(name);
  slot->second.second = std::string(data);
  return persist_locked();
}

Result<std::string> SimRegistry::get_string(std::string_view path, std::string_view name) {
  if (auto failed = faults_.failure(Fault::registry_read, "read registry value")) return fail(*failed);
  std::lock_guard hold(mutex_);
  Key* key = find_locked(path);
  if (!key) return fail(std::string("read registry value: ") + kNotFound);
  auto it = key->values.find(support::ascii_lowercase(name));
  if (it == key->values.end()) return fail(std::string("read registry value: ") + kNotFound);
  return it->second.second;
}

Status SimRegistry::delete_value(std::string_view path, std::string_view name) {
  if (auto failed = faults_.failure(Fault::registry_write, "delete registry value")) return fail(*failed);
  std::lock_guard hold(mutex_);
  Key* key = find_locked(path);
  // The null test must come first, as the erase goes through key. A missing key and a missing
  // value give the same error.
  if (!key || key->values.erase(support::ascii_lowercase(name)) == 0) {
    return fail(std::string("delete registry value: ") + kNotFound);
  }
  return persist_locked();
}

// Removes the key with all its values and subkeys, since the parent's map owns the whole branch.
Status SimRegistry::delete_key(std::string_view path) {
  if (auto failed = faults_.failure(Fault::registry_write, "delete registry key")) return fail(*failed);
  std::lock_guard hold(mutex_);
  auto parts = split_path(path);
  // No parts means the root, which has no parent to be erased from, so it is refused.
  if (parts.empty()) return fail("delete registry key: Access is denied. (os error 5)");
  const std::string leaf = support::ascii_lowercase(parts.back());
  parts.pop_back();
  Key* parent = &root_;
  for (std::string_view part : parts) {
    auto it = parent->subkeys.find(support::ascii_lowercase(part));
    if (it == parent->subkeys.end()) return fail(std::string("delete registry key: ") + kNotFound);
    parent = &it->second;
  }
  if (parent->subkeys.erase(leaf) == 0) return fail(std::string("delete registry key: ") + kNotFound);
  return persist_locked();
}

namespace {

// Takes any key type because SimRegistry::Key is private and cannot be named here. The JSON uses
// the first-written names, in the order of the lower-case ones, so equal trees with equal spelling
// give equal text.
nlohmann::ordered_json key_to_json(const auto& key) {
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (const auto& [lower, entry] : key.values) values[entry.first] = entry.second;
  nlohmann::ordered_json keys = nlohmann::ordered_json::object();
  for (const auto& [lower, sub] : key.subkeys) keys[sub.name] = key_to_json(sub);
  return {{"values", std::move(values)}, {"keys", std::move(keys)}};
}

}  // namespace

std::string SimRegistry::to_json() {
  std::lock_guard hold(mutex_);
  return to_json_locked();
}

// Separate from to_json because persist_locked needs the text while it already holds mutex_;
// locking again would deadlock.
std::string SimRegistry::to_json_locked() {
  // Registry data may hold any text; bytes that are not UTF-8 are kept readable.
  return key_to_json(root_).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Builds a separate tree and swaps it in only when the whole text is valid, so a bad document
// leaves the current tree untouched. It does not save, even with a file attached.
Status SimRegistry::load_json(std::string_view text) {
  Key loaded;
  std::string error;
  // Builds the tree from the file's form; false on anything that is not that form.
  auto read_key = [&](auto&& self, const nlohmann::json& j, Key& into) -> bool {
    if (!j.is_object() || !j.contains("values") || !j.contains("keys")) return false;
    const auto& values = j.at("values");
    const auto& keys = j.at("keys");
    if (!values.is_object() || !keys.is_object()) return false;
    for (const auto& [name, data] : values.items()) {
      if (!data.is_string()) return false;
      // Names that differ only in case share one slot, and the one read last stays.
      into.values[support::ascii_lowercase(name)] = {name, data.template get<std::string>()};
    }
    for (const auto& [name, sub] : keys.items()) {
      // Subkeys that differ only in case land in the same child, so their contents are merged.
      Key& child = into.subkeys[support::ascii_lowercase(name)];
      child.name = name;
      if (!self(self, sub, child)) return false;
    }
    return true;
  };
  // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !read_key(read_key, parsed, loaded)) {
    return fail("read registry file: not a registry document");
  }
  std::lock_guard hold(mutex_);
  root_ = std::move(loaded);
  return {};
}

// Only a missing file is tolerated, and then the tree stays as it is and nothing is written until
// a later save. Any other failure returns before files_ is set, so a file that could not be
// understood is not overwritten through this call. The registry keeps a pointer to files, which
// must outlive its use here.
Status SimRegistry::attach_file(FileServices& files, std::filesystem::path path) {
  auto text = files.read_file(path);
  if (text) {
    if (auto loaded = load_json(*text); !loaded) {
      return fail(fmt::format("read registry file {}: not a registry document", path.string()));
    }
  } else if (text.error().kind != IoErrorKind::not_found) {
    return fail(fmt::format("read registry file {}: {}", path.string(), text.error().text()));
  }
  // Locked only now, because load_json takes the same mutex.
  std::lock_guard hold(mutex_);
  files_ = &files;
  path_ = std::move(path);
  return {};
}

// A change that leaves the tree as it was writes nothing, unless an earlier save failed.
Status SimRegistry::persist_unsaved_locked() { return unsaved_ ? persist_locked() : Status{}; }

// Written whole beside the target and renamed over it, so the file is never half a tree.
Status SimRegistry::persist_locked() {
  if (!files_) return {};
  // Set before the attempt and cleared only on success, so a failed save leaves the mark for
  // persist_unsaved_locked.
  unsaved_ = true;
  if (auto saved = replace_file_whole(*files_, path_, to_json_locked()); !saved) {
    return fail(fmt::format("save registry file {}: {}", path_.string(), saved.error().text()));
  }
  unsaved_ = false;
  return {};
}

}  // namespace tovik::platform::sim
