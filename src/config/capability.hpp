// The one permission grant of the pages: which shell operations the
// application's own windows may call. Every other shell operation is refused.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::config {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // labels the grant applies to
  std::set<std::string, std::less<>> operations;  // "shell.{group}.{op}"

  bool allows(std::string_view window_label, std::string_view operation) const;
};

// The grant of the six windows of the program.
Capability default_capability();

}  // namespace tovik::config
