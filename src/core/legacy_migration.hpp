// Carrying the data of the program's earlier identity over to the current
// data folder at start: the settings when the new file is missing, the
// intimacy scores when the new file holds nothing usable. The legacy folder is
// only ever read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/settings_store.hpp"

namespace tovik::core {

struct MigrationReport {
  bool settings_migrated = false;
  bool intimacy_migrated = false;
};

// "MigrationReport { settings_migrated: true, intimacy_migrated: false }"
std::string describe_migration_report(const MigrationReport& report);

// The start-up line for a report with at least one field true, else empty:
// "[tovik] migrated legacy data: MigrationReport { … }".
std::string migration_report_line(const MigrationReport& report);

// The intimacy half, which belongs to the intimacy store. It is called only
// when the current intimacy file is missing (`current_text` null) or could be
// read (its text); a current file that exists but cannot be read is never
// replaced. Returns whether it wrote the new file.
class LegacyIntimacyMigrator {
 public:
  virtual ~LegacyIntimacyMigrator() = default;
  virtual bool migrate(const std::filesystem::path& legacy_file, const std::filesystem::path& current_file,
                       const std::string* current_text, const SettingsServices& services) = 0;
};

// Both halves; never fails. `intimacy` may be null while no intimacy store exists.
MigrationReport migrate_legacy_data(const std::filesystem::path& legacy_dir, const std::filesystem::path& base_dir,
                                    const SettingsServices& services, LegacyIntimacyMigrator* intimacy);

}  // namespace tovik::core
