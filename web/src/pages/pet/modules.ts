// The speech, intimacy, escape, dance and weekly-stats modules of the pet page.

import { create_life_modules } from "./life_modules";
import type { PetModules, PetPageApi } from "./seams";

export function create_pet_modules(page: PetPageApi): PetModules {
  return create_life_modules(page);
}
