// The dance clip inside a card. Clips carry the colour picture in their left
// half and a grey mask in their right half; a frame is decoded into one picture
// with alpha, and only the dancer's box (measured once per clip) is drawn.

import type { Box, CardContext, Rect } from "./card_layout";
import type { DanceClip } from "./share_controller";

export const MASK_FLOOR = 64;
export const BOX_SAMPLES = 24;
export const BOX_MARGIN = 2;
export const METADATA_WAIT_MS = 3000;
export const BOX_SEEK_WAIT_MS = 500;
export const EXPORT_SEEK_WAIT_MS = 400;

/** Mask red below 64 is transparent; above, it scales to the full alpha range. */
export function mask_alpha(red: number): number {
  return red < MASK_FLOOR ? 0 : Math.round(((red - MASK_FLOOR) * 255) / 191);
}

/** Puts the mask's alpha into the colour pixels (both RGBA of one size). */
export function apply_mask(colour: Uint8ClampedArray, mask: ArrayLike<number>): void {
  for (let i = 0; i + 3 < colour.length; i += 4) colour[i + 3] = mask_alpha(mask[i]!);
}

/** Bounding box of the pixels with alpha above 0; null when there are none. */
export function alpha_box(pixels: ArrayLike<number>, width: number, height: number): Box | null {
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (pixels[(y * width + x) * 4 + 3]! > 0) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    }
  }
  return right < 0 ? null : { left, top, right, bottom };
}

export function unite(a: Box | null, b: Box | null): Box | null {
  if (!a) return b;
  if (!b) return a;
  return {
    left: Math.min(a.left, b.left),
    top: Math.min(a.top, b.top),
    right: Math.max(a.right, b.right),
    bottom: Math.max(a.bottom, b.bottom),
  };
}

/** Widened on every side and kept inside the colour half. */
export function widen_box(box: Box, margin: number, half_width: number, height: number): Box {
  return {
    left: Math.max(0, box.left - margin),
    top: Math.max(0, box.top - margin),
    right: Math.min(half_width - 1, box.right + margin),
    bottom: Math.min(height - 1, box.bottom + margin),
  };
}

/** The seconds at which the dancer's box is sampled; all 0 while the length is unknown. */
export function box_sample_times(length_s: number | null): number[] {
  return Array.from({ length: BOX_SAMPLES }, (_, i) => {
    if (length_s === null || !Number.isFinite(length_s) || length_s <= 0) return 0;
    return Math.max(0, Math.min(length_s - 0.05, (length_s * i) / (BOX_SAMPLES - 1)));
  });
}

/** The export frame at t ms lands at this clip time in seconds. */
export function export_seek_seconds(t_ms: number, length_ms: number): number {
  return (t_ms % length_ms) / 1000;
}

/** Where the dancer lands in the card's rectangle: never enlarged, centred, standing on the bottom. */
export function dancer_rect(box_w: number, box_h: number, rect: Rect): Rect {
  const scale = Math.min(rect.w / box_w, rect.h / box_h, 1);
  const w = box_w * scale;
  const h = box_h * scale;
  return { x: rect.x + (rect.w - w) / 2, y: rect.y + rect.h - h, w, h };
}

// ---------------------------------------------------------------------------
// The browser side: hidden video elements and work canvases.

function wait_event(target: HTMLVideoElement, event: string, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (ok: boolean) => {
      clearTimeout(timer);
      target.removeEventListener(event, on);
      target.removeEventListener("error", off);
      resolve(ok);
    };
    const on = () => done(true);
    const off = () => done(false);
    const timer = setTimeout(() => done(false), ms);
    target.addEventListener(event, on, { once: true });
    target.addEventListener("error", off, { once: true });
  });
}

function hidden_video(src: string, loop: boolean): HTMLVideoElement {
  const video = document.createElement("video");
  video.muted = true;
  video.loop = loop;
  video.playsInline = true;
  video.preload = "auto";
  // The local API answers with the page's origin, so the pixels stay readable.
  video.crossOrigin = "anonymous";
  video.src = src;
  return video;
}

/** Decodes frames of one video into a picture with alpha, reusing its canvases. */
class FrameDecoder {
  private colour: HTMLCanvasElement | null = null;
  private mask: HTMLCanvasElement | null = null;
  out: HTMLCanvasElement | null = null;
  private lastTime = -1;
  ready = false;

  reset(): void {
    this.lastTime = -1;
    this.ready = false;
  }

  private canvas(current: HTMLCanvasElement | null, w: number, h: number): HTMLCanvasElement {
    if (current && current.width === w && current.height === h) return current;
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    return c;
  }

  decode(video: HTMLVideoElement, force: boolean): boolean {
    if (video.readyState < 2 || video.videoWidth < 4) return this.ready;
    if (!force && video.currentTime === this.lastTime) return this.ready;
    const half = Math.floor(video.videoWidth / 2);
    const h = video.videoHeight;
    this.colour = this.canvas(this.colour, half, h);
    this.mask = this.canvas(this.mask, half, h);
    this.out = this.canvas(this.out, half, h);
    const cc = this.colour.getContext("2d", { willReadFrequently: true });
    const mc = this.mask.getContext("2d", { willReadFrequently: true });
    const oc = this.out.getContext("2d");
    if (!cc || !mc || !oc) return this.ready;
    cc.clearRect(0, 0, half, h);
    mc.clearRect(0, 0, half, h);
    cc.drawImage(video, 0, 0, half, h, 0, 0, half, h);
    mc.drawImage(video, half, 0, half, h, 0, 0, half, h);
    const picture = cc.getImageData(0, 0, half, h);
    apply_mask(picture.data, mc.getImageData(0, 0, half, h).data);
    oc.putImageData(picture, 0, 0);
    this.lastTime = video.currentTime;
    this.ready = true;
    return true;
  }
}

export class WebDanceClip implements DanceClip {
  private video: HTMLVideoElement | null = null;
  private key = "";
  private pet = "";
  private file = "";
  private lengthMs: number | null = null;
  private readonly decoder = new FrameDecoder();
  private readonly boxes = new Map<string, Box | null>();
  private readonly measuring = new Set<string>();

  constructor(private readonly api_base: () => Promise<string>) {}

  private async url(pet: string, file: string): Promise<string> {
    return `${await this.api_base()}/api/dance/${encodeURIComponent(pet)}/${encodeURIComponent(file)}`;
  }

  set_clip(petId: string, file: string): void {
    const key = file === "" ? "" : `${petId}\u0000${file}`;
    if (key === this.key) return;
    this.key = key;
    this.pet = petId;
    this.file = file;
    this.lengthMs = null;
    this.decoder.reset();
    if (this.video) {
      this.video.pause();
      this.video.removeAttribute("src");
      this.video.load();
      this.video = null;
    }
    if (key === "") return;
    void this.url(petId, file).then((src) => {
      if (this.key !== key) return;
      const video = hidden_video(src, true);
      video.addEventListener("loadedmetadata", () => {
        if (Number.isFinite(video.duration) && video.duration > 0) this.lengthMs = video.duration * 1000;
      });
      video.addEventListener("loadeddata", () => void video.play().catch(() => {}));
      this.video = video;
    });
    if (!this.boxes.has(key)) void this.measure(key, petId, file);
  }

  length_ms(): number | null {
    return this.lengthMs;
  }

  draw = (ctx: CardContext, rect: Rect): void => {
    const video = this.video;
    if (!video || !this.decoder.decode(video, false) || !this.decoder.out) return;
    const out = this.decoder.out;
    const box = this.boxes.get(this.key) ?? { left: 0, top: 0, right: out.width - 1, bottom: out.height - 1 };
    const bw = box.right - box.left + 1;
    const bh = box.bottom - box.top + 1;
    const dest = dancer_rect(bw, bh, rect);
    ctx.save();
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(out, box.left, box.top, bw, bh, dest.x, dest.y, dest.w, dest.h);
    ctx.restore();
  };

  pause(): void {
    this.video?.pause();
  }

  resume(): void {
    void this.video?.play().catch(() => {});
  }

  async seek(t_ms: number): Promise<void> {
    const video = this.video;
    if (!video || this.lengthMs === null) return;
    video.pause();
    const seeked = wait_event(video, "seeked", EXPORT_SEEK_WAIT_MS);
    video.currentTime = export_seek_seconds(t_ms, this.lengthMs);
    await seeked;
    this.decoder.decode(video, true);
  }

  async audio() {
    const response = await fetch(await this.url(this.pet, this.file));
    if (!response.ok) throw new Error(`dance http ${response.status}`);
    const bytes = await response.arrayBuffer();
    const context = new AudioContext();
    try {
      return await context.decodeAudioData(bytes);
    } finally {
      void context.close().catch(() => {});
    }
  }

  private async measure(key: string, pet: string, file: string): Promise<void> {
    if (this.measuring.has(key)) return;
    this.measuring.add(key);
    try {
      const video = hidden_video(await this.url(pet, file), false);
      const decoder = new FrameDecoder();
      await wait_event(video, "loadedmetadata", METADATA_WAIT_MS);
      const length = Number.isFinite(video.duration) && video.duration > 0 ? video.duration : null;
      let box: Box | null = null;
      for (const at of box_sample_times(length)) {
        const seeked = wait_event(video, "seeked", BOX_SEEK_WAIT_MS);
        video.currentTime = at;
        await seeked;
        if (decoder.decode(video, true) && decoder.out) {
          const c = decoder.out.getContext("2d", { willReadFrequently: true });
          if (c) box = unite(box, alpha_box(c.getImageData(0, 0, decoder.out.width, decoder.out.height).data, decoder.out.width, decoder.out.height));
        }
      }
      if (box && decoder.out) this.boxes.set(key, widen_box(box, BOX_MARGIN, decoder.out.width, decoder.out.height));
      video.removeAttribute("src");
      video.load();
    } catch {
      // No box: the whole frame is drawn.
    } finally {
      this.measuring.delete(key);
    }
  }

  thumbnail(petId: string, file: string, ctx: CardContext, size: number): void {
    void (async () => {
      try {
        const video = hidden_video(await this.url(petId, file), false);
        const decoder = new FrameDecoder();
        if (!(await wait_event(video, "loadeddata", METADATA_WAIT_MS))) {
          await video.play().catch(() => {});
          video.pause();
        }
        if (!decoder.decode(video, true) || !decoder.out) return;
        const out = decoder.out;
        const scale = Math.min(size / out.width, size / out.height);
        const w = out.width * scale;
        const h = out.height * scale;
        ctx.drawImage(out, 0, 0, out.width, out.height, (size - w) / 2, (size - h) / 2, w, h);
        video.removeAttribute("src");
        video.load();
      } catch {
        // The thumbnail stays empty.
      }
    })();
  }
}
