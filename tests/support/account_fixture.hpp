// What the account tests share: two fake service hosts, the client pointed at
// them, an AppState on a temporary folder and the events sent to the pages.
#pragma once

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "auth/service_client.hpp"
#include "core/settings_changes.hpp"
#include "core/settings_commands.hpp"
#include "fake_service.hpp"
#include "support/settings_fixture.hpp"
#include "support/test_app_state.hpp"

namespace tovik::testing {

class RecordingEvents : public core::EventEmitter {
 public:
  std::vector<std::pair<std::string, support::json::Value>> sent;
  Status emit(std::string_view event, const support::json::Value& payload) override {
    std::lock_guard lock(mutex_);
    sent.emplace_back(std::string(event), payload);
    return {};
  }

 private:
  std::mutex mutex_;
};

class AccountTest : public ::testing::Test {
 protected:
  FakeService primary;
  FakeService secondary;
  SettingsFixture fixture;
  std::shared_ptr<core::AppState> app_state = make_test_app_state(fixture);
  core::AppState& state = *app_state;
  RecordingEvents events;

  auth::ServiceConfig service(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return {.base_urls = {primary.base_url(), secondary.base_url()}, .timeout = timeout};
  }
  std::size_t requests_sent() const { return primary.request_count() + secondary.request_count(); }

  core::PetSettings stored() { return core::snapshot_settings(state.settings); }
  std::string stored_token() { return stored().accountToken; }
  std::string stored_name() { return stored().accountName; }
  // Puts a session in place without an event.
  void store_session(std::string token, std::string name = {}) {
    ASSERT_TRUE(core::update_settings(state.settings, [&](core::PetSettings& s) {
      s.accountToken = token;
      s.accountName = name;
    }));
    saves_mark_ = fixture.files.calls(platform::sim::FileOp::rename);
  }
  // Every later save of settings.toml fails with EACCES.
  void break_saves() {
    fixture.files.fail_always(platform::sim::FileOp::create_for_writing, "settings",
                              platform::IoError::from_os(EACCES));
  }
  std::string save_error() { return platform::IoError::from_os(EACCES).text(); }
  // Saves of settings.toml since the last store_session.
  std::size_t saves() { return fixture.files.calls(platform::sim::FileOp::rename) - saves_mark_; }

 private:
  std::size_t saves_mark_ = 0;
};

}  // namespace tovik::testing
