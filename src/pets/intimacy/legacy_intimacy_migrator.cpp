// Hands the core's migration over to the legacy intimacy conversion, with the
// same file services and diagnostic sink as the settings half.
#include "pets/intimacy/legacy_intimacy_migrator.hpp"

#include "pets/intimacy/legacy_intimacy.hpp"

namespace tovik::pets {

bool LegacyIntimacyFileMigrator::migrate(const std::filesystem::path& legacy_file,
                                         const std::filesystem::path& current_file, const std::string* current_text,
                                         const core::SettingsServices& services) {
  DiagnosticSink diagnostic;
  if (services.diagnostic) diagnostic = services.diagnostic;
  return migrate_legacy_intimacy_file(legacy_file, current_file, current_text, *services.files, diagnostic);
}

}  // namespace tovik::pets
