// A temporary base folder with the settings services of a test: file services
// that can be told to fail, a manual clock, the simulated data protection and
// the diagnostic lines captured instead of printed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/settings_store.hpp"
#include "platform/sim/faulty_file_services.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_data_protector.hpp"
#include "support/temp_dir.hpp"

namespace tovik::testing {

class SettingsFixture {
 public:
  core::SettingsServices services() {
    return {.files = &files,
            .protection = &protection,
            .clock = &clock,
            .diagnostic = [this](std::string_view line) {
              std::lock_guard hold(mutex_);
              lines_.emplace_back(line);
            }};
  }

  std::filesystem::path settings_path() const { return core::settings_file_path(base.path()); }

  std::vector<std::string> diagnostics() {
    std::lock_guard hold(mutex_);
    return lines_;
  }

  test_support::TempDir base;
  platform::sim::FaultyFileServices files;
  platform::sim::ManualClock clock{1'700'000'000'123};
  platform::sim::Faults faults;
  platform::sim::SimDataProtector protection{faults, base / "user-key"};

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tovik::testing
