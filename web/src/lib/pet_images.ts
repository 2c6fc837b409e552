// Addresses and loading of a pet's pictures from the local HTTP API.

import { discover_api_base } from "./api_base";

export interface AvatarSettings {
  petAvatars?: Record<string, string> | null;
}

/** The user's own picture for the pet when set, else the pet's avatar from the API. */
export function pet_avatar_url(settings: AvatarSettings | null | undefined, pet_id: string, api_base: string): string {
  const chosen = settings?.petAvatars?.[pet_id];
  if (typeof chosen === "string" && chosen !== "") return chosen;
  return `${api_base}/api/pets/${encodeURIComponent(pet_id)}/avatar`;
}

export interface SpritesheetDeps {
  api_base: () => Promise<string>;
  fetch: typeof fetch;
  decode: (blob: Blob) => Promise<ImageBitmap>;
}

const default_deps: SpritesheetDeps = {
  api_base: discover_api_base,
  fetch: (input, init) => globalThis.fetch(input, init),
  decode: (blob) => createImageBitmap(blob),
};

export async function load_pet_spritesheet(pet_id: string, deps: SpritesheetDeps = default_deps): Promise<ImageBitmap> {
  const base = await deps.api_base();
  const response = await deps.fetch(`${base}/api/pets/${encodeURIComponent(pet_id)}/spritesheet`);
  if (!response.ok) throw new Error(`spritesheet http ${response.status}`);
  return deps.decode(await response.blob());
}
