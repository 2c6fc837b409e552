// Shared pieces of the pet page tests: manifests, seeded and scripted random
// sources, local times, a recording 2D context, a player stand-in, modules that
// record their calls and the page core's surroundings on the fake shell.

import { currentWindow, emit, invoke, listen } from "../../src/shell";
import { system_timers } from "../../src/lib/timers";
import type { AnimationDef, PetManifest } from "../../src/lib/sprite/manifest";
import type { PetControllerDeps } from "../../src/pages/pet/pet_controller";
import { noop_modules, type PetModules } from "../../src/pages/pet/seams";
import type { SpriteContext } from "../../src/lib/sprite/sprite_player";

export function manifest(animations: Record<string, Partial<AnimationDef>>, extra: Partial<PetManifest> = {}): PetManifest {
  const full: Record<string, AnimationDef> = {};
  let row = 0;
  for (const [name, anim] of Object.entries(animations)) {
    full[name] = { row: row++, frames: 2, frameDurationsMs: [100, 100], ...anim };
  }
  return { id: "testpet", frame: { width: 512, height: 512 }, sheet: { columns: 8 }, animations: full, ...extra };
}

/** mulberry32: a small seeded generator, the same sequence on every run. */
export function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Returns the given values in turn, then repeats the last. */
export function sequence(...values: number[]): () => number {
  let i = 0;
  return () => values[Math.min(i++, values.length - 1)]!;
}

/** Local time on a fixed day, as ms since 1970. */
export function local(y: number, mo: number, d: number, h = 12, mi = 0, s = 0): number {
  return new Date(y, mo - 1, d, h, mi, s).getTime();
}

/** A random source that gives the listed values in turn, then `rest`. */
export function scripted(values: number[], rest = 0.5): () => number {
  const queue = [...values];
  return () => (queue.length > 0 ? queue.shift()! : rest);
}

export interface DrawCall {
  sx: number;
  sy: number;
  dx: number;
  dy: number;
  size: number;
}

export class RecordingContext implements SpriteContext {
  readonly canvas = { width: 340, height: 400 };
  readonly draws: DrawCall[] = [];
  clears = 0;
  save(): void {}
  restore(): void {}
  setTransform(): void {}
  clearRect(): void {
    this.clears++;
  }
  drawImage(_image: CanvasImageSource, sx: number, sy: number, _sw: number, _sh: number, dx: number, dy: number, dw: number): void {
    this.draws.push({ sx, sy, dx, dy, size: dw });
  }
  get last(): DrawCall | undefined {
    return this.draws[this.draws.length - 1];
  }
}

/** Stands in for the sprite player where only names matter. */
export class FakePlayer {
  currentAnimation = "idle";
  readonly played: string[] = [];
  finish: (() => void) | null = null;
  constructor(private readonly names: string[]) {}
  has(name: string): boolean {
    return this.names.includes(name);
  }
  play(name: string, options: { onFinished?: () => void } = {}): void {
    if (!this.has(name)) return;
    this.currentAnimation = name;
    this.played.push(name);
    this.finish = options.onFinished ?? null;
  }
}

/** Modules whose every call is recorded as "module.function(args)". */
export function recording_modules(overrides: Partial<{ [K in keyof PetModules]: Partial<PetModules[K]> }> = {}) {
  const calls: string[] = [];
  const base = noop_modules();
  const wrap = <T extends object>(name: string, part: T, extra: Partial<T> = {}): T => {
    const out = {} as Record<string, unknown>;
    for (const [key, fn] of Object.entries({ ...part, ...extra })) {
      out[key] = (...args: unknown[]) => {
        calls.push(`${name}.${key}(${args.map((a) => JSON.stringify(a)).join(",")})`);
        return (fn as (...a: unknown[]) => unknown)(...args);
      };
    }
    return out as T;
  };
  const modules: PetModules = {
    speech: wrap("speech", base.speech, { reaction_text: (key: string) => `<${key}>`, ...overrides.speech }),
    intimacy: wrap("intimacy", base.intimacy, overrides.intimacy),
    escape: wrap("escape", base.escape, overrides.escape),
    dance: wrap("dance", base.dance, overrides.dance),
    stats: wrap("stats", base.stats, overrides.stats),
  };
  const said = () => calls.filter((c) => !c.startsWith("stats.") && !c.startsWith("escape.phase") && !c.startsWith("dance.dancing") && !c.startsWith("intimacy.stars") && !c.startsWith("speech.lines_loaded") && !c.startsWith("speech.reaction_text"));
  return { modules, calls, said };
}

/** Every frame solid in its middle half: region 16..47 of a 64-pixel frame. */
export function solid_reader(frame = 64) {
  const px = new Uint8ClampedArray(frame * frame * 4);
  for (let y = 16; y < 48; y++) for (let x = 16; x < 48; x++) px[(y * frame + x) * 4 + 3] = 255;
  return () => () => px;
}

/**
 * The page core's surroundings on the shell the test installed with `use_transport`:
 * the (fake) timers' clocks, a random source fixed at 0.5, an empty sheet whose every
 * frame reads solid, no storage, no heartbeat and quiet warnings. The test gives the
 * canvas, the modules and where errors go, and replaces whatever it watches.
 */
export function shell_pet_deps(
  own: Pick<PetControllerDeps, "canvas" | "modules" | "report_error"> & Partial<PetControllerDeps>,
): PetControllerDeps {
  return {
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    emit: (event, payload) => emit(event, payload),
    window: currentWindow(),
    timers: system_timers,
    now: () => Date.now(),
    clock: () => Date.now(),
    random: () => 0.5,
    local_hour: (now) => new Date(now).getHours(),
    load_sheet: async () => ({}) as CanvasImageSource,
    frame_reader: solid_reader(),
    storage: () => null,
    start_heartbeat: () => () => {},
    warn: () => {},
    set_opacity: () => {},
    set_filters: () => {},
    ...own,
  };
}
