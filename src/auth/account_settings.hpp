// TEMPORARY stand-in for the settings store until it lands: the two account
// keys as the account operations reach them.
#pragma once

#include <functional>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::auth {

class AccountSettings {
 public:
  virtual ~AccountSettings() = default;
  // accountToken of a settings snapshot.
  virtual std::string account_token() = 0;
  // update_settings with a change of accountToken and accountName; the result
  // is the new settings as the pages receive them, or the save's error text.
  virtual Result<support::json::Value> update_account(
      const std::function<void(std::string& token, std::string& name)>& change) = 0;
};

}  // namespace tovik::auth
