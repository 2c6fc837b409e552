// One password item of the program's own schema in the default collection.
// The synchronous calls run their own main context, so any thread may call them.
#include "platform/xdg/secret/libsecret_keyring.hpp"

#include <libsecret/secret.h>

namespace tovik::platform::xdg {

namespace {

// Keeps one secret text in the Secret Service through libsecret's synchronous password calls.
// Lookup and store pass the same schema and the same attribute pair, which is how load finds what
// store wrote; changing either hides items stored before.
constexpr const char* kPurpose = "purpose";
constexpr const char* kUserKey = "user-key";

// Takes over the error and frees it, so the caller must not touch its pointer afterwards.
std::string error_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "no answer";
  g_clear_error(&error);
  return text;
}

class SecretServiceKeyring final : public Keyring {
 public:
  SecretServiceKeyring(std::string schema, std::string label) : name_(std::move(schema)), label_(std::move(label)) {
    // The schema borrows the buffer of name_, so the object has to stay where it was built;
    // make_unique constructs it in place.
    schema_.name = name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {kPurpose, SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    schema_.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  Result<std::optional<std::string>> load() override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema_, nullptr, &error, kPurpose, kUserKey, nullptr);
    if (error != nullptr) return fail("look up the keyring: " + error_text(error));
    // Null without an error means that no item matches, which is a success with nothing in it.
    if (secret == nullptr) return std::optional<std::string>{};
    std::string text(secret);
    // The text is copied first, because libsecret's memory must go back through its own free
    // function.
    secret_password_free(secret);
    return std::optional{std::move(text)};
  }

  Status store(std::string_view secret) override {
    GError* error = nullptr;
    // A string_view need not end in a null byte, and the C call needs one.
    const std::string text(secret);
    const gboolean stored = secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, label_.c_str(),
                                                       text.c_str(), nullptr, &error, kPurpose, kUserKey, nullptr);
    if (!stored || error != nullptr) return fail("store in the keyring: " + error_text(error));
    return {};
  }

 private:
  std::string name_;
  std::string label_;
  SecretSchema schema_{};
};

}  // namespace

std::unique_ptr<Keyring> make_secret_service_keyring(std::string schema, std::string label) {
  return std::make_unique<SecretServiceKeyring>(std::move(schema), std::move(label));
}

}  // namespace tovik::platform::xdg
