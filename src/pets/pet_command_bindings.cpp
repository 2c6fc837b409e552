// Pet content handlers in the command table.
#include "pets/pet_command_bindings.hpp"

#include "pets/dances/dance_commands.hpp"
#include "pets/dances/dance_library.hpp"
#include "pets/dances/dance_sync.hpp"
#include "pets/intimacy/intimacy_commands.hpp"
#include "pets/packages/package_import.hpp"
#include "pets/catalogue/pet_catalogue.hpp"
#include "pets/catalogue/pet_removal.hpp"
#include "pets/catalogue/speech_identities.hpp"

namespace tovik::pets {

namespace json = support::json;
using commands::Args;
using commands::CommandContext;
using commands::Outcome;

// Handlers that read files capture `files` by reference, so it must stay alive for as long as the
// dispatcher can call them. The application state is not captured: it arrives with each call in
// the context.
Status bind_pet_content_commands(commands::Dispatcher& d, platform::FileServices& files) {
  // The table is local and only lives through the loop below. Each handler reads its arguments by
  // name and type, calls one function and turns the answer into JSON, so a new command needs just
  // one more entry here.
  const std::pair<std::string_view, commands::Handler> handlers[] = {
      {"get_builtin_pets", [](CommandContext&, Args&) -> Outcome { return json::Value(builtin_pets_to_json()); }},
      {"get_all_pets",
       [&files](CommandContext& c, Args&) -> Outcome {
         return json::Value(pet_entries_to_json(get_all_pets(c.state.baseDir, files)));
       }},
      {"get_pet_manifest",
       [&files](CommandContext& c, Args& a) -> Outcome {
         // The result already converts to an Outcome, so an error passes through without the
         // unpacking that other entries do.
         return get_pet_manifest(c.state.baseDir, c.state.assetsDir, a.get<std::string>("id"), files);
       }},
      {"get_intimacy",
       [](CommandContext& c, Args& a) -> Outcome {
         return json::Value(intimacy_result_to_json(get_intimacy(c.state.intimacy, a.get<std::string>("petId"))));
       }},
      {"set_intimacy_score",
       [](CommandContext& c, Args& a) -> Outcome {
         auto set = set_intimacy_score(c.state.intimacy, a.get<std::string>("petId"), a.get<double>("score"));
         // The error is moved on unchanged as the command's failure, so the caller sees the text
         // the intimacy code produced.
         if (!set) return fail(std::move(set.error()));
         // Success has no data to report, so the answer is a default JSON value.
         return json::Value();
       }},
      {"add_intimacy",
       [](CommandContext& c, Args& a) -> Outcome {
         auto added = add_intimacy(c.state.intimacy, a.get<std::string>("petId"), a.get<std::string>("kind"));
         if (!added) return fail(std::move(added.error()));
         return json::Value(intimacy_add_result_to_json(*added));
       }},
      {"get_identities",
       [&files](CommandContext& c, Args&) -> Outcome {
         return json::Value(identity_entries_to_json(get_identities(c.state.baseDir, c.state.assetsDir, files)));
       }},
      {"get_identity_lines",
       [&files](CommandContext& c, Args& a) -> Outcome {
         return get_identity_lines(c.state.baseDir, c.state.assetsDir, a.get<std::string>("id"), files);
       }},
      {"list_dances",
       [](CommandContext& c, Args& a) -> Outcome {
         return json::Value(dance_entries_to_json(list_dances(c.state, a.get<std::string>("pet"))));
       }},
      {"read_dance_data_url",
       [](CommandContext& c, Args& a) -> Outcome {
         auto url = read_dance_data_url(c.state, a.get<std::string>("pet"), a.get<std::string>("file"));
         if (!url) return fail(std::move(url.error()));
         return json::Value(std::move(*url));
       }},
      {"sync_dance_library",
       [](CommandContext& c, Args&) -> Outcome {
         auto synced = sync_dance_library(c.state);
         if (!synced) return fail(std::move(synced.error()));
         return json::Value(dance_sync_result_to_json(*synced));
       }},
  };
  for (const auto& [name, handler] : handlers) {
    // The first failed bind ends the loop and is returned. Commands bound before it stay bound, as
    // nothing here takes them back: if the third entry fails, the first two remain.
    if (auto ok = d.bind(name, handler); !ok) return ok;
  }
  return {};
}

Status bind_pet_package_commands(commands::Dispatcher& d, core::EventEmitter& events) {
  // The handlers copy this pointer, so they do not depend on the parameter or this local once the
  // function has returned.
  core::EventEmitter* app = &events;
  const std::pair<std::string_view, commands::Handler> handlers[] = {
      {"import_pet_package",
       [app](CommandContext& c, Args& a) -> Outcome {
         // Overwriting is the caller's choice here, unlike a link import, which passes false.
         auto imported = import_pet_package(c.state, *app, a.get<std::string>("path"), a.get<bool>("overwrite"));
         if (!imported) return fail(std::move(imported.error()));
         return json::Value(import_result_to_json(*imported));
       }},
      {"remove_imported_pet",
       [app](CommandContext& c, Args& a) -> Outcome {
         auto removed = remove_imported_pet(c.state, *app, a.get<std::string>("petId"));
         if (!removed) return fail(std::move(removed.error()));
         return json::Value();
       }},
  };
  for (const auto& [name, handler] : handlers) {
    // Stops at the first failure in the same way as the content commands, leaving earlier entries
    // bound.
    if (auto ok = d.bind(name, handler); !ok) return ok;
  }
  return {};
}

}  // namespace tovik::pets
