// How long an exported card runs, which moments its frames show, what the file
// is called, and the export flows themselves: GIF in one or two passes, MP4
// through the platform's encoders, the PNG copy, and saving through the shell's
// save dialog and `write_binary_file`. Drawing and encoding come in as functions.

import { animation_total_ms, type AnimationDef } from "../../lib/sprite/manifest";
import type { CardKind } from "./card_layout";
import { GifEncoder, quantize } from "./gif_encoder";

export const SHORTEST_LOOP_MS = 500;
export const LOOP_WITHOUT_ANIMATION_MS = 2000;
export const DOUBLED_UP_TO_MS = 6000;
export const GIF_FIRST_PASS = { fps: 12, colors: 128 } as const;
export const GIF_SECOND_PASS = { fps: 8, colors: 64 } as const;
export const GIF_SIZE_LIMIT = 3 * 1024 * 1024;
export const MP4_FPS = 30;

/** One pass of the card: the dance clip's length when known, else the animation's, never under 500 ms. */
export function loop_length_ms(dance_ms: number | null, animation: AnimationDef | null): number {
  if (dance_ms !== null && dance_ms > 0) return Math.max(dance_ms, SHORTEST_LOOP_MS);
  if (!animation) return LOOP_WITHOUT_ANIMATION_MS;
  return Math.max(animation_total_ms(animation), SHORTEST_LOOP_MS);
}

/** Short loops are exported twice so the card does not flicker by. */
export function export_length_ms(loop_ms: number): number {
  return loop_ms > DOUBLED_UP_TO_MS ? loop_ms : 2 * loop_ms;
}

export function frame_count(export_ms: number, fps: number): number {
  return Math.max(1, Math.round((export_ms / 1000) * fps));
}

export function frame_time_ms(k: number, fps: number, loop_ms: number): number {
  return ((k * 1000) / fps) % loop_ms;
}

function two(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** "tovik-mood-20260105.gif" for the local date of `now`. */
export function export_file_name(card: CardKind, extension: "gif" | "mp4", now: number): string {
  const d = new Date(now);
  const date = `${String(d.getFullYear()).padStart(4, "0")}${two(d.getMonth() + 1)}${two(d.getDate())}`;
  return `tovik-${card}-${date}.${extension}`;
}

/** Standard Base64, in slices so that large exports do not overflow the argument list. */
export function bytes_to_base64(bytes: Uint8Array): string {
  const parts: string[] = [];
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    parts.push(String.fromCharCode(...bytes.subarray(i, i + step)));
  }
  return btoa(parts.join(""));
}

export function error_message(error: unknown): string {
  if (error instanceof Error) return error.message;
  try {
    return String(error);
  } catch {
    return "unknown error";
  }
}

// ---------------------------------------------------------------------------
// Saving

export interface SaveDeps {
  save_dialog: (options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }) => Promise<string | null>;
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  report_error: (context: string, error: unknown) => void;
}

/** Asks where to save and writes the bytes; "cancelled" when the user closed the dialog. A failed write throws its error. */
export async function save_export(
  deps: SaveDeps,
  extension: "gif" | "mp4",
  bytes: Uint8Array,
  default_name: string,
): Promise<"saved" | "cancelled"> {
  const path = await deps.save_dialog({
    defaultPath: default_name,
    filters: [{ name: extension.toUpperCase(), extensions: [extension] }],
  });
  if (path === null || path === "") return "cancelled";
  try {
    await deps.invoke("write_binary_file", { path, dataBase64: bytes_to_base64(bytes) });
  } catch (error) {
    deps.report_error(`share export ${extension} failed path=${path} bytes=${bytes.length}`, error);
    throw error;
  }
  return "saved";
}

// ---------------------------------------------------------------------------
// GIF

export interface FrameSource {
  /** Gets the card ready at time t (a dance clip seeks there). */
  prepare(t_ms: number): Promise<void>;
  /** The card's RGBA pixels at time t. */
  pixels(t_ms: number): Uint8ClampedArray | Uint8Array;
  /** Lets the page run between two frames: it paints its label and keeps the preview drawing. */
  between(): Promise<void>;
}

export interface ExportTiming {
  loop_ms: number;
  export_ms: number;
}

export function export_timing(loop_ms: number): ExportTiming {
  return { loop_ms, export_ms: export_length_ms(loop_ms) };
}

/** One GIF pass at `fps` with at most `colors` colours. */
export async function gif_pass(
  source: FrameSource,
  timing: ExportTiming,
  fps: number,
  colors: number,
  size: { width: number; height: number },
): Promise<Uint8Array> {
  const encoder = new GifEncoder(size.width, size.height);
  const frames = frame_count(timing.export_ms, fps);
  const delay = Math.round(1000 / fps);
  for (let k = 0; k < frames; k++) {
    const t = frame_time_ms(k, fps, timing.loop_ms);
    await source.prepare(t);
    encoder.add_frame(quantize(source.pixels(t), colors), delay);
    await source.between();
  }
  return encoder.finish();
}

/** 12 frames a second and 128 colours; when that exceeds 3 MiB, 8 and 64 whatever the result. */
export async function encode_gif(
  source: FrameSource,
  timing: ExportTiming,
  size: { width: number; height: number },
  pass: typeof gif_pass = gif_pass,
): Promise<Uint8Array> {
  const first = await pass(source, timing, GIF_FIRST_PASS.fps, GIF_FIRST_PASS.colors, size);
  if (first.length <= GIF_SIZE_LIMIT) return first;
  return pass(source, timing, GIF_SECOND_PASS.fps, GIF_SECOND_PASS.colors, size);
}

// ---------------------------------------------------------------------------
// MP4 audio

export interface DecodedAudio {
  sampleRate: number;
  numberOfChannels: number;
  length: number;
  getChannelData(channel: number): Float32Array;
}

export interface LoopedAudio {
  sampleRate: number;
  channels: Float32Array[];
}

/** The clip's sound looped to the export length, at most two channels. */
export function loop_audio(clip: DecodedAudio, export_ms: number): LoopedAudio {
  const count = Math.min(2, clip.numberOfChannels);
  const samples = Math.max(1, Math.round((export_ms / 1000) * clip.sampleRate));
  const channels: Float32Array[] = [];
  for (let c = 0; c < count; c++) {
    const src = clip.getChannelData(c);
    const out = new Float32Array(samples);
    if (clip.length > 0) for (let i = 0; i < samples; i++) out[i] = src[i % clip.length]!;
    channels.push(out);
  }
  return { sampleRate: clip.sampleRate, channels };
}

export const AUDIO_BLOCK = 1024;

/** Blocks of interleaved samples with their timestamps in µs. */
export function audio_blocks(audio: LoopedAudio): { timestamp: number; frames: number; data: Float32Array<ArrayBuffer> }[] {
  const n = audio.channels.length;
  const total = audio.channels[0]?.length ?? 0;
  const blocks: { timestamp: number; frames: number; data: Float32Array<ArrayBuffer> }[] = [];
  for (let offset = 0; offset < total; offset += AUDIO_BLOCK) {
    const frames = Math.min(AUDIO_BLOCK, total - offset);
    const data = new Float32Array(frames * n);
    for (let j = 0; j < frames; j++) for (let c = 0; c < n; c++) data[j * n + c] = audio.channels[c]![offset + j]!;
    blocks.push({ timestamp: Math.round((offset * 1_000_000) / audio.sampleRate), frames, data });
  }
  return blocks;
}
