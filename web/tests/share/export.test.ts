import { describe, expect, it, vi } from "vitest";
import {
  audio_blocks,
  bytes_to_base64,
  encode_gif,
  export_file_name,
  export_length_ms,
  export_timing,
  frame_count,
  frame_time_ms,
  gif_pass,
  loop_audio,
  loop_length_ms,
  save_export,
  type FrameSource,
} from "../../src/pages/share/card_export";
import { GifEncoder, lzw_encode, quantize } from "../../src/pages/share/gif_encoder";
import { read_gif } from "./gif_reader";

describe("loop and export lengths", () => {
  const idle = { row: 0, frames: 8, frameDurationsMs: Array(8).fill(120) };
  it.each([
    ["an 8 × 120 ms idle", null, idle, 960, 1920],
    ["a dance clip of 9.5 s", 9500, idle, 9500, 9500],
    ["a clip whose length is not known yet", null, idle, 960, 1920],
    ["a very short animation", null, { row: 0, frames: 2, frameDurationsMs: [50, 50] }, 500, 1000],
    ["a very short clip", 120, null, 500, 1000],
    ["no animation at all", null, null, 2000, 4000],
    ["a loop of exactly 6 s", 6000, null, 6000, 12000],
  ])("%s", (_name, dance, anim, loop, exported) => {
    expect(loop_length_ms(dance, anim)).toBe(loop);
    expect(export_length_ms(loop)).toBe(exported);
  });

  it("counts frames and their moments for each rate", () => {
    expect(frame_count(1920, 12)).toBe(23);
    expect(frame_count(1920, 30)).toBe(58);
    expect(frame_count(10, 8)).toBe(1);
    // The second pass of a doubled loop shows the first pass again.
    expect(frame_time_ms(12, 12, 960)).toBe(40);
    expect(frame_time_ms(3, 30, 960)).toBe(100);
  });

  it.each([
    ["weekly", "mp4", "tovik-weekly-20260105.mp4"],
    ["mood", "gif", "tovik-mood-20260105.gif"],
  ] as const)("names a %s %s export by the local date", (card, ext, name) => {
    expect(export_file_name(card, ext, new Date(2026, 0, 5, 23, 59).getTime())).toBe(name);
  });

  it("encodes large exports in standard Base64", () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) & 0xff);
    expect(bytes_to_base64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(bytes_to_base64(new Uint8Array())).toBe("");
  });
});

function rgba(pixels: [number, number, number][]): Uint8Array {
  return new Uint8Array(pixels.flatMap(([r, g, b]) => [r, g, b, 255]));
}

describe("GIF writer", () => {
  it("keeps the most used colours and maps the rest to their nearest", () => {
    const red: [number, number, number] = [250, 0, 0];
    const blue: [number, number, number] = [0, 0, 250];
    const frame = quantize(rgba([red, red, red, blue, blue, [240, 8, 8]]), 2);
    expect(Array.from(frame.palette)).toEqual([250, 0, 0, 0, 0, 250]);
    expect(Array.from(frame.indices)).toEqual([0, 0, 0, 1, 1, 0]);
  });

  it("merges colours of one 5-6-5 bucket into their average", () => {
    const frame = quantize(rgba([[16, 32, 64], [18, 35, 70]]), 128);
    expect(Array.from(frame.palette)).toEqual([17, 34, 67]);
  });

  it.each([
    ["a flat picture", () => new Uint8Array(5000)],
    ["noise that fills the code table", () => new Uint8Array(20000).map((_, i) => (i * 2654435761) >>> 24)],
    ["a single pixel", () => new Uint8Array([7])],
  ])("LZW round-trips %s", (_name, make) => {
    const indices = make();
    const enc = new GifEncoder(indices.length, 1);
    const palette = new Uint8Array(256 * 3);
    enc.add_frame({ palette, indices }, 100);
    expect(read_gif(enc.finish()).frames[0]!.indices).toEqual(Array.from(indices));
  });

  it("splits the code stream into sub-blocks of at most 255 bytes", () => {
    const data = lzw_encode(new Uint8Array(4000).map((_, i) => (i * 31) & 0xff));
    let at = 0;
    while (data[at] !== 0) {
      expect(data[at]).toBeLessThanOrEqual(255);
      at += data[at]! + 1;
    }
    expect(at).toBe(data.length - 1);
  });

  it("writes the screen, the endless loop, delays and a local table after the first frame", () => {
    const enc = new GifEncoder(3, 2);
    enc.add_frame(quantize(rgba([[0, 0, 0], [0, 0, 0], [0, 0, 0], [255, 255, 255], [255, 255, 255], [255, 255, 255]]), 128), 83);
    enc.add_frame(quantize(rgba(Array(6).fill([255, 0, 0])), 128), 125);
    const gif = read_gif(enc.finish());
    expect([gif.width, gif.height, gif.loops]).toEqual([3, 2, 0]);
    expect(gif.globalTable.slice(0, 6)).toEqual([0, 0, 0, 255, 255, 255]);
    expect(gif.frames.map((f) => f.delayCs)).toEqual([8, 13]);
    expect(gif.frames[0]!.localTable).toBeNull();
    expect(gif.frames[1]!.localTable!.slice(0, 3)).toEqual([255, 0, 0]);
    expect(gif.frames[0]!.indices).toEqual([0, 0, 0, 1, 1, 1]);
  });
});

function counting_source(): FrameSource & { prepared: number[] } {
  const prepared: number[] = [];
  return {
    prepared,
    prepare: async (t) => void prepared.push(t),
    pixels: () => new Uint8Array(4 * 4),
    between: async () => {},
  };
}

describe("GIF passes", () => {
  it("draws 23 frames of 83 ms at their moments for a 960 ms loop", async () => {
    const source = counting_source();
    const gif = read_gif(await gif_pass(source, export_timing(960), 12, 128, { width: 2, height: 2 }));
    expect(gif.frames).toHaveLength(23);
    expect(gif.frames[0]!.delayCs).toBe(8);
    expect(source.prepared.slice(10, 14).map(Math.round)).toEqual([833, 917, 40, 123]);
  });

  it.each([
    ["a small first pass is kept", 3_145_728, [[12, 128]]],
    ["a first pass over 3 MiB is redone at 8 fps and 64 colours", 3_145_729, [[12, 128], [8, 64]]],
  ])("%s", async (_name, first_size, passes) => {
    const pass = vi.fn(async (_s: FrameSource, _t: unknown, fps: number, _colors: number, _size: unknown) => new Uint8Array(fps === 12 ? first_size : 10));
    const result = await encode_gif(counting_source(), export_timing(960), { width: 600, height: 900 }, pass);
    expect(pass.mock.calls.map((c) => [c[2], c[3]])).toEqual(passes);
    expect(result.length).toBe(passes.length === 1 ? first_size : 10);
  });
});

describe("saving an export", () => {
  const bytes = new Uint8Array([1, 2, 3]);
  function deps(path: string | null, write: () => Promise<unknown> = async () => null) {
    return {
      save_dialog: vi.fn(async () => path),
      invoke: vi.fn(write),
      report_error: vi.fn(),
    };
  }

  it("offers the default name with one filter of the extension and writes the Base64 bytes", async () => {
    const d = deps("C:\\Users\\a\\card.gif");
    await expect(save_export(d, "gif", bytes, "tovik-mood-20260105.gif")).resolves.toBe("saved");
    expect(d.save_dialog).toHaveBeenCalledWith({
      defaultPath: "tovik-mood-20260105.gif",
      filters: [{ name: "GIF", extensions: ["gif"] }],
    });
    expect(d.invoke).toHaveBeenCalledWith("write_binary_file", { path: "C:\\Users\\a\\card.gif", dataBase64: "AQID" });
    expect(d.report_error).not.toHaveBeenCalled();
  });

  it("ends quietly when the dialog is cancelled", async () => {
    const d = deps(null);
    await expect(save_export(d, "mp4", bytes, "x.mp4")).resolves.toBe("cancelled");
    expect(d.invoke).not.toHaveBeenCalled();
    expect(d.report_error).not.toHaveBeenCalled();
  });

  it("reports a failed write with the path and size and passes its error on", async () => {
    const d = deps("C:\\Windows\\x.mp4", async () => Promise.reject("export path not allowed"));
    await expect(save_export(d, "mp4", bytes, "x.mp4")).rejects.toBe("export path not allowed");
    expect(d.report_error).toHaveBeenCalledWith("share export mp4 failed path=C:\\Windows\\x.mp4 bytes=3", "export path not allowed");
  });
});

describe("MP4 sound", () => {
  const clip = {
    sampleRate: 4,
    numberOfChannels: 3,
    length: 3,
    getChannelData: (c: number) => new Float32Array([c, c + 0.25, c + 0.5]),
  };

  it("loops the clip to the export length with at most two channels", () => {
    const audio = loop_audio(clip, 2000);
    expect(audio.channels).toHaveLength(2);
    expect(Array.from(audio.channels[1]!)).toEqual([1, 1.25, 1.5, 1, 1.25, 1.5, 1, 1.25]);
  });

  it("feeds interleaved blocks of 1024 frames with their timestamps", () => {
    const audio = { sampleRate: 48000, channels: [new Float32Array(2500).fill(1), new Float32Array(2500).fill(2)] };
    const blocks = audio_blocks(audio);
    expect(blocks.map((b) => [b.frames, b.timestamp])).toEqual([
      [1024, 0],
      [1024, 21333],
      [452, 42667],
    ]);
    expect(Array.from(blocks[2]!.data.subarray(0, 4))).toEqual([1, 2, 1, 2]);
  });
});
