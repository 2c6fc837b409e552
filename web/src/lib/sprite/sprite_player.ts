// Plays one animation of the pet's sprite sheet at a time on the pet canvas.
// Frames follow the time that passed, not the number of ticks, so a late tick
// skips frames instead of slowing the pet down.

import type { Timers, TimerId } from "../timers";
import { sheet_frame_size, type FrameSize } from "../pet_images";
import { animation_total_ms, frame_at, has_animation, manifest_grid, type AnimationDef, type PetManifest } from "./manifest";

export const TICK_MS = 40;

/** The part of a 2D context the player draws with. */
export interface SpriteContext {
  readonly canvas: { width: number; height: number };
  save(): void;
  restore(): void;
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
  clearRect(x: number, y: number, w: number, h: number): void;
  drawImage(
    image: CanvasImageSource,
    sx: number,
    sy: number,
    sw: number,
    sh: number,
    dx: number,
    dy: number,
    dw: number,
    dh: number,
  ): void;
}

/** Where the sprite is drawn, in logical pixels of the window. */
export interface SpriteBox {
  dx: number;
  dy: number;
  size: number;
}

export interface PlayerDeps {
  timers: Timers;
  /** A monotonic high-resolution clock in milliseconds. */
  clock: () => number;
}

export interface PlayOptions {
  onFinished?: () => void;
}

export function context_of(canvas: { getContext(kind: "2d"): unknown }): SpriteContext {
  const ctx = canvas.getContext("2d") as SpriteContext | null;
  if (!ctx) throw new Error("canvas 2d context unavailable");
  return ctx;
}

export class SpritePlayer {
  private animName = "";
  private anim: AnimationDef | null = null;
  private elapsedMs = 0;
  private lastTickAt = 0;
  private finishedFired = false;
  private timer: TimerId | null = null;
  private stopped = false;
  private onFinishedCallback: (() => void) | null = null;
  /** Called with the name whenever an animation starts. */
  onAnimationChange: ((name: string) => void) | null = null;

  /** The cell size of the sheet as decoded (smaller than the manifest's frame when decoded for a small sprite). */
  private cell: FrameSize;
  /**
   * What the canvas shows now; a tick that would paint the same picture paints
   * nothing (idle frames change far less often than the player ticks, and every
   * paint costs the compositor a copy).
   */
  private painted: Painted | null = null;

  constructor(
    private readonly ctx: SpriteContext,
    private bitmap: CanvasImageSource,
    private readonly manifest: PetManifest,
    private readonly layout: () => SpriteBox,
    private readonly deps: PlayerDeps,
  ) {
    this.cell = sheet_frame_size(bitmap, manifest_grid(manifest));
  }

  /** The same pet's sheet at another size; the animation goes on where it stood. */
  replace_sheet(bitmap: CanvasImageSource): void {
    if (bitmap === this.bitmap) return;
    this.bitmap = bitmap;
    this.cell = sheet_frame_size(bitmap, manifest_grid(this.manifest));
    this.draw();
  }

  /** The canvas was cleared or its drawing transform changed under the player: paint again now. */
  invalidate(): void {
    this.painted = null;
    this.draw();
  }

  get currentAnimation(): string {
    return this.animName;
  }

  has(name: string): boolean {
    return has_animation(this.manifest, name);
  }

  /** Elapsed time of the current animation (tests and the share card read it). */
  get elapsed(): number {
    return this.elapsedMs;
  }

  /** The frame on screen now, -1 before the first play. */
  get currentFrame(): number {
    return this.anim ? frame_at(this.anim, this.elapsedMs) : -1;
  }

  play(name: string, options: PlayOptions = {}): void {
    if (!this.has(name)) return;
    const anim = this.manifest.animations[name]!;
    this.stopped = false;
    // A loop already running goes on undisturbed, and its owner is not told again.
    if (name === this.animName && anim.loop === true && this.timer !== null) return;
    this.animName = name;
    this.anim = anim;
    this.elapsedMs = 0;
    this.finishedFired = false;
    this.onFinishedCallback = options.onFinished ?? null;
    this.onAnimationChange?.(name);
    this.lastTickAt = this.deps.clock();
    this.arm();
    this.draw();
  }

  stop(): void {
    this.stopped = true;
    this.cancel();
    this.clear();
  }

  resume(): void {
    this.stopped = false;
    this.lastTickAt = this.deps.clock();
    this.arm();
  }

  dispose(): void {
    this.cancel();
    this.onFinishedCallback = null;
    this.onAnimationChange = null;
  }

  private arm(): void {
    if (this.timer !== null) return;
    this.timer = this.deps.timers.setTimeout(() => this.tick(), TICK_MS);
  }

  private cancel(): void {
    if (this.timer !== null) this.deps.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private tick(): void {
    this.timer = null;
    if (this.stopped || !this.anim) return;
    const now = this.deps.clock();
    this.elapsedMs += now - this.lastTickAt;
    this.lastTickAt = now;
    const total = animation_total_ms(this.anim);
    if (this.anim.loop === true) {
      if (total > 0) this.elapsedMs %= total;
    } else if (this.elapsedMs >= total) {
      this.elapsedMs = total;
      if (!this.finishedFired) {
        this.finishedFired = true;
        this.draw();
        // Armed before the callback, so a callback that plays on finds the tick pending.
        this.arm();
        this.onFinishedCallback?.();
        return;
      }
    }
    this.draw();
    this.arm();
  }

  private clear(): void {
    this.painted = null;
    const { ctx } = this;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.restore();
  }

  private draw(): void {
    if (this.stopped || !this.anim) return;
    const box = this.layout();
    const { width, height } = this.cell;
    const column = frame_at(this.anim, this.elapsedMs) % this.manifest.sheet.columns;
    const { canvas } = this.ctx;
    const next: Painted = {
      bitmap: this.bitmap,
      column,
      row: this.anim.row,
      dx: box.dx,
      dy: box.dy,
      size: box.size,
      canvasWidth: canvas.width,
      canvasHeight: canvas.height,
    };
    if (this.painted && same_picture(this.painted, next)) return;
    this.clear();
    this.ctx.drawImage(this.bitmap, column * width, this.anim.row * height, width, height, box.dx, box.dy, box.size, box.size);
    this.painted = next;
  }
}

interface Painted {
  bitmap: CanvasImageSource;
  column: number;
  row: number;
  dx: number;
  dy: number;
  size: number;
  canvasWidth: number;
  canvasHeight: number;
}

function same_picture(a: Painted, b: Painted): boolean {
  return (
    a.bitmap === b.bitmap &&
    a.column === b.column &&
    a.row === b.row &&
    a.dx === b.dx &&
    a.dy === b.dy &&
    a.size === b.size &&
    a.canvasWidth === b.canvasWidth &&
    a.canvasHeight === b.canvasHeight
  );
}
