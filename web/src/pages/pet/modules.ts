// The speech, intimacy, escape, dance and weekly-stats modules of the pet page.
// Until they are wired in, the core runs with modules that do nothing.

import { noop_modules, type PetModules, type PetPageApi } from "./seams";

export function create_pet_modules(_page: PetPageApi): PetModules {
  return noop_modules();
}
