import { afterEach, describe, expect, it, vi } from "vitest";
import { ENCODE_QUEUE_BOUND, web_mp4_kit } from "../../src/pages/share/mp4_kit";
import { aac_specific_config, mux_mp4, type Mp4Sample } from "../../src/pages/share/mp4_muxer";
import { alpha_box, apply_mask, box_sample_times, dancer_rect, export_seek_seconds, mask_alpha, unite, widen_box } from "../../src/pages/share/dance_clip";

interface Box {
  type: string;
  start: number;
  size: number;
  body: Uint8Array;
}

const CONTAINERS = new Set(["moov", "trak", "mdia", "minf", "stbl"]);

function boxes(bytes: Uint8Array, base = 0): Box[] {
  const out: Box[] = [];
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 0; at < bytes.length; ) {
    const size = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    out.push({ type, start: base + at, size, body: bytes.subarray(at + 8, at + size) });
    at += size;
  }
  return out;
}

function find(bytes: Uint8Array, path: string[], base = 0): Box[] {
  const [head, ...rest] = path;
  const found = boxes(bytes, base).filter((b) => b.type === head);
  if (rest.length === 0) return found;
  return found.flatMap((b) => (CONTAINERS.has(b.type) ? find(b.body, rest, b.start + 8) : []));
}

function u32s(body: Uint8Array, from: number): number[] {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const out: number[] = [];
  for (let at = from; at + 4 <= body.length; at += 4) out.push(view.getUint32(at));
  return out;
}

const sample = (bytes: number[], timestamp: number, key: boolean): Mp4Sample => ({
  data: new Uint8Array(bytes),
  timestamp,
  duration: 33_333,
  key,
});

describe("MP4 muxer", () => {
  const video = {
    width: 600,
    height: 900,
    avcC: new Uint8Array([1, 0x42, 0, 0x1f, 0xff, 0xe0]),
    samples: [sample([1, 1, 1], 0, true), sample([2, 2], 33_333, false), sample([3], 66_667, false)],
  };
  const audio = {
    sampleRate: 48_000,
    channels: 2,
    asc: aac_specific_config(48_000, 2),
    samples: [{ data: new Uint8Array([7, 7]), timestamp: 0, duration: 21_333, key: true }],
  };

  it("puts the movie header before the media data", () => {
    const file = mux_mp4(video, audio);
    expect(boxes(file).map((b) => b.type)).toEqual(["ftyp", "moov", "mdat"]);
    expect(find(file, ["moov", "trak"])).toHaveLength(2);
    expect(find(mux_mp4(video, null), ["moov", "trak"])).toHaveLength(1);
  });

  it("points every chunk offset at its sample's bytes", () => {
    const file = mux_mp4(video, audio);
    const offsets = find(file, ["moov", "trak", "mdia", "minf", "stbl", "stco"]).flatMap((b) => u32s(b.body, 8));
    expect(offsets.map((o) => file[o])).toEqual([1, 2, 3, 7]);
  });

  it("lists sizes, key frames and durations of the video track", () => {
    const file = mux_mp4(video, null);
    const stbl = ["moov", "trak", "mdia", "minf", "stbl"];
    expect(u32s(find(file, [...stbl, "stsz"])[0]!.body, 12)).toEqual([3, 2, 1]);
    expect(u32s(find(file, [...stbl, "stss"])[0]!.body, 8)).toEqual([1]);
    // Three frames of 1/30 s in a 90 kHz timescale.
    expect(u32s(find(file, [...stbl, "stts"])[0]!.body, 4)).toEqual([1, 3, 3000]);
  });

  it.each([
    [48_000, 2, [0x11, 0x90]],
    [44_100, 1, [0x12, 0x08]],
  ])("describes AAC-LC at %i Hz with %i channels", (rate, channels, bytes) => {
    expect(Array.from(aac_specific_config(rate, channels))).toEqual(bytes);
  });
});

describe("MP4 encoding", () => {
  afterEach(() => vi.unstubAllGlobals());

  /** An encoder that takes one queued frame every other turn the page gets: slower than the page draws. */
  class SlowVideoEncoder {
    static last: SlowVideoEncoder | null = null;
    encodeQueueSize = 0;
    most_queued = 0;
    state = "unconfigured";
    private queue: { timestamp: number; key: boolean }[] = [];
    private turns = 0;
    private described = false;
    constructor(private readonly init: { output: (chunk: unknown, meta?: unknown) => void; error: (e: unknown) => void }) {
      SlowVideoEncoder.last = this;
    }
    configure() {
      this.state = "configured";
    }
    encode(frame: { timestamp: number }, options: { keyFrame: boolean }) {
      this.queue.push({ timestamp: frame.timestamp, key: options.keyFrame });
      this.encodeQueueSize = this.queue.length;
      this.most_queued = Math.max(this.most_queued, this.encodeQueueSize);
    }
    turn() {
      if (++this.turns % 2 === 0) this.take();
    }
    async flush() {
      while (this.queue.length > 0) this.take();
    }
    close() {
      this.state = "closed";
    }
    private take() {
      const f = this.queue.shift();
      this.encodeQueueSize = this.queue.length;
      if (!f) return;
      const chunk = { byteLength: 1, timestamp: f.timestamp, duration: 33_333, type: f.key ? "key" : "delta", copyTo: (d: Uint8Array) => void (d[0] = 5) };
      const meta = this.described ? undefined : { decoderConfig: { description: new Uint8Array([1, 0x42, 0, 0x1f, 0xff, 0xe0]) } };
      this.described = true;
      this.init.output(chunk, meta);
    }
  }

  it("keeps the encoder's queue small however slow it is, and gets every frame into the file", async () => {
    vi.stubGlobal("VideoEncoder", SlowVideoEncoder);
    vi.stubGlobal("VideoFrame", class {
      constructor(_image: unknown, readonly init: { timestamp: number }) {}
      get timestamp() {
        return this.init.timestamp;
      }
      close() {}
    });
    const frames = 60;
    let drawn = 0;
    const file = await web_mp4_kit.encode({
      frames,
      frame: async () => (drawn++, {} as CanvasImageSource),
      between: async () => SlowVideoEncoder.last!.turn(),
      audio: null,
      warn: () => {},
    });
    const encoder = SlowVideoEncoder.last!;
    expect(drawn).toBe(frames);
    expect(encoder.most_queued).toBeLessThanOrEqual(ENCODE_QUEUE_BOUND + 1);
    const stbl = ["moov", "trak", "mdia", "minf", "stbl"];
    expect(u32s(find(file, [...stbl, "stsz"])[0]!.body, 12)).toHaveLength(frames);
  });
});

describe("dance clip frames", () => {
  it.each([
    [0, 0],
    [63, 0],
    [64, 0],
    [159, 127],
    [255, 255],
  ])("mask red %i gives alpha %i", (red, alpha) => {
    expect(mask_alpha(red)).toBe(alpha);
  });

  it("moves the mask into the colour picture's alpha", () => {
    const colour = new Uint8ClampedArray([10, 20, 30, 255, 40, 50, 60, 255]);
    apply_mask(colour, [255, 0, 0, 255, 10, 10, 10, 255]);
    expect(Array.from(colour)).toEqual([10, 20, 30, 255, 40, 50, 60, 0]);
  });

  it("boxes the visible pixels, unites the samples and widens within the colour half", () => {
    const px = new Uint8Array(4 * 4 * 4);
    px[(1 * 4 + 2) * 4 + 3] = 1;
    const box = alpha_box(px, 4, 4);
    expect(box).toEqual({ left: 2, top: 1, right: 2, bottom: 1 });
    expect(alpha_box(new Uint8Array(16), 2, 2)).toBeNull();
    expect(unite(box, { left: 0, top: 3, right: 1, bottom: 3 })).toEqual({ left: 0, top: 1, right: 2, bottom: 3 });
    expect(unite(null, box)).toBe(box);
    expect(widen_box({ left: 1, top: 5, right: 8, bottom: 18 }, 2, 10, 20)).toEqual({ left: 0, top: 3, right: 9, bottom: 19 });
  });

  it("samples 24 moments over the clip, the last just before its end", () => {
    const times = box_sample_times(2.3);
    expect(times).toHaveLength(24);
    expect(times[0]).toBe(0);
    expect(times[23]).toBeCloseTo(2.25);
    expect(times[12]).toBeCloseTo((2.3 * 12) / 23);
    expect(new Set(box_sample_times(null))).toEqual(new Set([0]));
  });

  it("stands the dancer on the rectangle's bottom without enlarging it", () => {
    expect(dancer_rect(100, 50, { x: 114, y: 139, w: 372, h: 425 })).toEqual({ x: 250, y: 514, w: 100, h: 50 });
    expect(dancer_rect(400, 800, { x: 0, y: 0, w: 200, h: 200 })).toEqual({ x: 50, y: 0, w: 100, h: 200 });
    expect(export_seek_seconds(1250, 1000)).toBe(0.25);
  });
});
