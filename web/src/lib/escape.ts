// Which animations take the pet off the screen.

export interface AnimationRecord {
  escape?: boolean;
}

const ESCAPE_NAMES = new Set(["dig-hole", "ufo-abduct"]);

export function is_escape_animation(name: string, record: AnimationRecord | null | undefined): boolean {
  return record?.escape === true || ESCAPE_NAMES.has(name);
}
