// The current user's registry as an in-memory tree. Outside tests it is kept in
// a file in the data folder and saved after every change.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_services.hpp"
#include "platform/registry.hpp"
#include "platform/sim/sim_faults.hpp"

namespace tovik::platform::sim {

class SimRegistry final : public Registry {
 public:
  explicit SimRegistry(Faults& faults) : faults_(faults) {}

  Status create_key(std::string_view key) override;
  Result<bool> key_exists(std::string_view key) override;
  Status set_string(std::string_view key, std::string_view name, std::string_view data) override;
  Result<std::string> get_string(std::string_view key, std::string_view name) override;
  Status delete_value(std::string_view key, std::string_view name) override;
  Status delete_key(std::string_view key) override;

  // Keeps the tree in `path` from now on: loads it (a missing file is an empty
  // registry) and saves it after every change. A change whose save fails stays in
  // memory, is reported to its caller and goes out with the next save.
  Status attach_file(FileServices& files, std::filesystem::path path);

  // The tree as JSON text (the file's form), and back.
  std::string to_json();
  Status load_json(std::string_view text);

 private:
  struct Key {
    std::string name;                                              // as first written
    std::map<std::string, std::pair<std::string, std::string>> values;  // lower name -> (name, data)
    std::map<std::string, Key> subkeys;                            // by lower name
  };
  Key* find_locked(std::string_view path);
  Status persist_locked();
  Status persist_unsaved_locked();
  std::string to_json_locked();

  Faults& faults_;
  std::mutex mutex_;
  Key root_;
  FileServices* files_ = nullptr;
  std::filesystem::path path_;
  bool unsaved_ = false;  // the file lags behind the tree
};

}  // namespace tovik::platform::sim
