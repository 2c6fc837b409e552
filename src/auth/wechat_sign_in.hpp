// Sign-in by scanning a WeChat QR code (the ticket and its poll), and binding a
// phone, proven by an SMS code, to the signed-in account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/account_session.hpp"

namespace tovik::auth {

inline constexpr std::uint64_t kDefaultQrExpiresInSecs = 240;

struct WechatQrTicket {
  std::string state;      // sent back to the poll as stateParam
  std::string qrDataUrl;  // the picture exactly as the service sent it
  std::uint64_t expiresIn = kDefaultQrExpiresInSecs;
};

struct WechatPollResult {
  bool pending = false;
  bool scanned = false;                   // only while pending
  std::optional<AccountSummary> account;  // exactly when the sign-in completed
};

// {"state":…,"qrDataUrl":…,"expiresIn":…} and {"pending":…,"scanned":…,"account":…}.
std::string serialize_wechat_qr_ticket(WechatQrTicket&& ticket);
std::string serialize_wechat_poll_result(WechatPollResult&& result);

Result<WechatQrTicket> auth_wechat_qr(const ServiceConfig& service = release_service_config());

Result<WechatPollResult> auth_wechat_poll(core::EventEmitter& app, core::AppState& state, std::string_view stateParam,
                                          const ServiceConfig& service = release_service_config());

Result<AccountSummary> auth_bind_phone(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                       std::string_view code,
                                       const ServiceConfig& service = release_service_config());

}  // namespace tovik::auth
