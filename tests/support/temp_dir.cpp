// Temporary folders for tests.
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace tovik::test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").string();
  // mkdtemp creates the folder and overwrites the six X's in place, so it needs the writable
  // buffer, and path_ can be taken only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal there instead of throwing a filesystem
  // error out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer first, so the check below also catches a write that fails only at
  // that point.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    // ADD_FAILURE marks the test as failed but lets it go on, so the caller gets an empty string.
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  // "a\n\nb\n" gives "a", "" and "b": blank lines count, but the final line break adds no extra
  // entry.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void set_modified_time(const std::filesystem::path& path, long long unix_seconds) {
  // The first entry is the access time, the second the modification time; both are set.
  const timespec times[2] = {{static_cast<time_t>(unix_seconds), 0},
                             {static_cast<time_t>(unix_seconds), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "cannot touch " << path;
}

std::vector<std::string> list_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tovik::test_support
