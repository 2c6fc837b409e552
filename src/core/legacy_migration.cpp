// Legacy data migration: the settings half and the frame of the intimacy half.
#include "core/legacy_migration.hpp"

#include <fmt/format.h>

#include "core/data_files.hpp"
#include "core/intimacy_store.hpp"
#include "core/settings_toml.hpp"
#include "support/text.hpp"

namespace tovik::core {

namespace {

bool is_not_found(const platform::IoError& error) { return error.kind == platform::IoErrorKind::not_found; }

// True only when the new file was written. Every failure just gives false, so the start goes on
// without the old settings.
bool migrate_settings(const std::filesystem::path& legacy_file, const std::filesystem::path& current_file,
                      const SettingsServices& services) {
  // Only a file that is surely absent is replaced; one whose state cannot even
  // be read is left alone.
  if (auto current = services.files->metadata(current_file); current || !is_not_found(current.error())) return false;
  // No legacy file is the ordinary case, so it ends here without a diagnostic line.
  if (!services.files->metadata(legacy_file)) return false;
  auto text = services.files->read_file(legacy_file);
  if (!text || !support::is_valid_utf8(*text)) return false;
  auto settings = deserialize_settings_toml(*text, *services.protection);
  if (!settings) {
    const auto line = fmt::format("[tovik] legacy settings parse failed: {}", settings.error());
    // The services are const and may come without a diagnostic function, so the fallback is chosen
    // at the call.
    services.diagnostic ? services.diagnostic(line) : write_diagnostic_line(line);
    return false;
  }
  // Runs before the save, so the new file gets the settings as this call leaves them.
  sanitize_settings(*settings);
  return save_settings(current_file, *settings, services).has_value();
}

// Sorts the current file into three cases: readable text goes to the migrator as a pointer, a
// missing file as null, and anything else is left untouched.
bool migrate_intimacy(const std::filesystem::path& legacy_file, const std::filesystem::path& current_file,
                      const SettingsServices& services, LegacyIntimacyMigrator* intimacy) {
  if (!intimacy) return false;
  auto current = services.files->read_file(current_file);
  if (current && support::is_valid_utf8(*current)) {
    // An empty file is valid UTF-8 and arrives as a pointer to an empty string, so the migrator
    // can tell it from a missing one. The pointer leads into `current` and holds only during this
    // call.
    return intimacy->migrate(legacy_file, current_file, &*current, services);
  }
  if (!current && is_not_found(current.error())) return intimacy->migrate(legacy_file, current_file, nullptr, services);
  // There but unreadable (or not text): the user's scores may still be in it.
  return false;
}

}  // namespace

std::string describe_migration_report(const MigrationReport& report) {
  // Doubled braces are fmt's escape for a literal brace, and bools print as true or false.
  return fmt::format("MigrationReport {{ settings_migrated: {}, intimacy_migrated: {} }}", report.settings_migrated,
                     report.intimacy_migrated);
}

std::string migration_report_line(const MigrationReport& report) {
  // With nothing migrated there is nothing to report, and the empty text tells the caller so.
  if (!report.settings_migrated && !report.intimacy_migrated) return {};
  return "[tovik] migrated legacy data: " + describe_migration_report(report);
}

// Both restores come first: with the current settings present only as a temporary copy,
// migrate_settings would find no file and write the older legacy settings in their place.
MigrationReport migrate_legacy_data(const std::filesystem::path& legacy_dir, const std::filesystem::path& base_dir,
                                    const SettingsServices& services, LegacyIntimacyMigrator* intimacy) {
  const auto legacy_settings = legacy_dir / "data" / "settings.toml";
  const auto legacy_intimacy = legacy_dir / "data" / "intimacy.toml";
  const auto current_settings = settings_file_path(base_dir);
  const auto current_intimacy = base_dir / "data" / "intimacy.toml";

  // A file lost in an interrupted write comes back before anything is decided.
  restore_from_temp_copy(current_settings, *services.files, settings_copy_check(*services.protection));
  restore_from_temp_copy(current_intimacy, *services.files, intimacy_copy_check());

  MigrationReport report;
  // The halves do not depend on each other: a failure in the settings does not keep the scores
  // from being tried.
  report.settings_migrated = migrate_settings(legacy_settings, current_settings, services);
  report.intimacy_migrated = migrate_intimacy(legacy_intimacy, current_intimacy, services, intimacy);
  return report;
}

}  // namespace tovik::core
