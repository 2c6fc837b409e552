// Pet content handlers in the command table.
#include "pets/pet_command_bindings.hpp"

#include "pets/intimacy_commands.hpp"
#include "pets/pet_catalogue.hpp"
#include "pets/speech_identities.hpp"

namespace tovik::pets {

namespace json = support::json;
using commands::Args;
using commands::CommandContext;
using commands::Outcome;

Status bind_pet_content_commands(commands::Dispatcher& d, platform::FileServices& files) {
  const std::pair<std::string_view, commands::Handler> handlers[] = {
      {"get_all_pets",
       [&files](CommandContext& c, Args&) -> Outcome {
         return json::Value(pet_entries_to_json(get_all_pets(c.state.baseDir, files)));
       }},
      {"get_pet_manifest",
       [&files](CommandContext& c, Args& a) -> Outcome {
         return get_pet_manifest(c.state.baseDir, c.state.assetsDir, a.get<std::string>("id"), files);
       }},
      {"get_intimacy",
       [](CommandContext& c, Args& a) -> Outcome {
         return json::Value(intimacy_result_to_json(get_intimacy(c.state.intimacy, a.get<std::string>("petId"))));
       }},
      {"set_intimacy_score",
       [](CommandContext& c, Args& a) -> Outcome {
         auto set = set_intimacy_score(c.state.intimacy, a.get<std::string>("petId"), a.get<double>("score"));
         if (!set) return fail(std::move(set.error()));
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
  };
  for (const auto& [name, handler] : handlers) {
    if (auto ok = d.bind(name, handler); !ok) return ok;
  }
  return {};
}

}  // namespace tovik::pets
