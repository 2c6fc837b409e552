// The user's keyring through the Secret Service (libsecret). Its own library
// target: only the desktop transport links it, and nothing here shows glib.
#pragma once

#include <memory>
#include <string>

#include "platform/xdg/secret_service_protector.hpp"

namespace tovik::platform::xdg {

// The item is found by `schema` (a reverse-DNS name) and shown as `label` in keyring tools.
std::unique_ptr<Keyring> make_secret_service_keyring(std::string schema, std::string label);

}  // namespace tovik::platform::xdg
