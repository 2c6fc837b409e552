// A fresh folder under the system's temporary folder, removed with everything in it
// when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Test file helpers; they fail the running test on an I/O error.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);
// The file's lines without their line breaks.
std::vector<std::string> read_lines(const std::filesystem::path& path);
// Sets the file's (or folder's) last-modification time to `unix_seconds`.
void set_modified_time(const std::filesystem::path& path, long long unix_seconds);
// The names in the folder, sorted.
std::vector<std::string> list_names(const std::filesystem::path& folder);

}  // namespace tovik::test_support
