// The registry of the current user: keys named by backslash-separated paths
// (compared without regard to ASCII case) holding text values; the empty value
// name is the key's default value.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovik::platform {

class Registry {
 public:
  virtual ~Registry() = default;

  // Creates the key and any missing parents; an existing key is fine.
  virtual Status create_key(std::string_view key) = 0;
  virtual Result<bool> key_exists(std::string_view key) = 0;
  // The key must exist.
  virtual Status set_string(std::string_view key, std::string_view name, std::string_view data) = 0;
  // Fails when the key or the value is missing.
  virtual Result<std::string> get_string(std::string_view key, std::string_view name) = 0;
  // Fails when the key or the value is missing.
  virtual Status delete_value(std::string_view key, std::string_view name) = 0;
  // Deletes the key with everything below it; fails when it is missing.
  virtual Status delete_key(std::string_view key) = 0;
};

}  // namespace tovik::platform
