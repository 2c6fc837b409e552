// Runs the local HTTP API by itself over a base and a resource folder, for load
// tests and manual checks. Prints "port {n}" once listening, then serves until
// stdin closes. TOVIKFELBA_RUNTIME_PORT and _HOST apply as in the program.
//
//   http-api-probe BASE_DIR ASSETS_DIR PET_ID
#include <iostream>
#include <string>

#include "http_api/http_api.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: http-api-probe BASE_DIR ASSETS_DIR PET_ID\n";
    return 2;
  }
  using namespace tovik::http_api;
  const std::string pet_id = argv[3];
  HttpApiStart start;
  start.services.base_dir = argv[1];
  start.services.assets_dir = argv[2];
  start.services.status_snapshot = [] {
    return StatusSnapshot{.activePetId = "zestimor", .language = "zh-CN", .petVisible = true};
  };
  // Only the pet this run was given; the real id rule belongs to the pet content.
  start.services.is_valid_pet_id = [pet_id](std::string_view id) { return id == pet_id; };
  auto port = start_http_api(std::move(start));
  if (!port) {
    std::cerr << "[tovik] " << port.error() << "\n";
    return 1;
  }
  std::cout << "port " << *port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
