// What the account tests share: two fake service hosts, the client pointed at
// them, the stored session and the events sent to the pages.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "auth/account_settings.hpp"
#include "auth/page_events.hpp"
#include "auth/service_client.hpp"
#include "fake_service.hpp"

namespace tovik::testing {

// The session keys in memory; a save can be made to fail.
class MemoryAccountSettings : public auth::AccountSettings {
 public:
  std::string token;
  std::string name;
  int saves = 0;
  std::string save_error;  // non-empty: every save fails with it

  std::string account_token() override {
    std::lock_guard lock(mutex_);
    return token;
  }
  Result<support::json::Value> update_account(
      const std::function<void(std::string&, std::string&)>& change) override {
    std::lock_guard lock(mutex_);
    std::string new_token = token, new_name = name;
    change(new_token, new_name);
    if (!save_error.empty()) return fail(save_error);
    ++saves;
    token = std::move(new_token);
    name = std::move(new_name);
    return support::json::Value{{"accountToken", !token.empty()}, {"accountName", name}};
  }

 private:
  std::mutex mutex_;
};

class RecordingEvents : public auth::PageEvents {
 public:
  std::vector<std::pair<std::string, support::json::Value>> sent;
  void emit(std::string_view event, const support::json::Value& payload) override {
    sent.emplace_back(std::string(event), payload);
  }
};

class AccountTest : public ::testing::Test {
 protected:
  FakeService primary;
  FakeService secondary;
  MemoryAccountSettings settings;
  RecordingEvents events;

  auth::ServiceConfig service(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return {.base_urls = {primary.base_url(), secondary.base_url()}, .timeout = timeout};
  }
  std::size_t requests_sent() const { return primary.request_count() + secondary.request_count(); }
};

}  // namespace tovik::testing
