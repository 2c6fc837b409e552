// The intimacy half of the start-up's legacy migration, as the core's
// migration calls it: the legacy intimacy file converted by the intimacy code.
#pragma once

#include <filesystem>
#include <string>

#include "core/legacy_migration.hpp"

namespace tovik::pets {

class LegacyIntimacyFileMigrator final : public core::LegacyIntimacyMigrator {
 public:
  bool migrate(const std::filesystem::path& legacy_file, const std::filesystem::path& current_file,
               const std::string* current_text, const core::SettingsServices& services) override;
};

}  // namespace tovik::pets
