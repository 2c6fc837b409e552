// Reads "URL" or "URL<TAB>BASE" lines on standard input and prints one JSON
// object per line with the parsed members and the allow-list's answer, or
// {"error": ...}, so any list of addresses can be compared with a browser's URL.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/url/url_policy.hpp"
#include "support/url.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view text = line;
    auto tab = text.find('\t');
    auto url = tab == std::string_view::npos
                   ? tovik::support::Url::parse(text)
                   : tovik::support::Url::parse(text.substr(0, tab), text.substr(tab + 1));
    nlohmann::ordered_json out;
    if (!url) {
      out["error"] = url.error();
    } else {
      out["href"] = url->href();
      out["protocol"] = url->protocol();
      out["username"] = url->username();
      out["password"] = url->password();
      out["host"] = url->host();
      out["hostname"] = url->hostname();
      out["port"] = url->port_string();
      out["pathname"] = url->pathname();
      out["search"] = url->search();
      out["hash"] = url->hash();
      out["allowed"] = tovik::support::url::is_allowed_url(*url);
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
