// A small ISO base media file writer for the share cards: one H.264 track and,
// when there is sound, one AAC track, built in memory with the movie header
// before the media data so players can start at once. One sample per chunk.

export interface Mp4Sample {
  data: Uint8Array;
  /** Presentation time in µs. */
  timestamp: number;
  /** Duration in µs. */
  duration: number;
  key: boolean;
}

export interface VideoTrack {
  width: number;
  height: number;
  /** The avcC record (decoder configuration) of the stream. */
  avcC: Uint8Array;
  samples: Mp4Sample[];
}

export interface AudioTrack {
  sampleRate: number;
  channels: number;
  /** The AudioSpecificConfig of the stream. */
  asc: Uint8Array;
  samples: Mp4Sample[];
}

const VIDEO_TIMESCALE = 90_000;
const MOVIE_TIMESCALE = 1000;

type Part = Uint8Array | Part[];

function u8(n: number): Uint8Array {
  return new Uint8Array([n & 0xff]);
}
function u16(n: number): Uint8Array {
  return new Uint8Array([(n >> 8) & 0xff, n & 0xff]);
}
function u24(n: number): Uint8Array {
  return new Uint8Array([(n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff]);
}
function u32(n: number): Uint8Array {
  return new Uint8Array([(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff]);
}
function ascii(s: string): Uint8Array {
  return new Uint8Array(Array.from(s, (c) => c.charCodeAt(0)));
}
function zeros(n: number): Uint8Array {
  return new Uint8Array(n);
}

function flatten(part: Part, out: Uint8Array[] = []): Uint8Array[] {
  if (part instanceof Uint8Array) out.push(part);
  else for (const p of part) flatten(p, out);
  return out;
}

function concat(part: Part): Uint8Array {
  const pieces = flatten(part);
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function box(type: string, ...content: Part[]): Uint8Array {
  const body = concat(content);
  return concat([u32(body.length + 8), ascii(type), body]);
}

function full_box(type: string, version: number, flags: number, ...content: Part[]): Uint8Array {
  return box(type, u8(version), u24(flags), ...content);
}

const MATRIX = [u32(0x00010000), u32(0), u32(0), u32(0), u32(0x00010000), u32(0), u32(0), u32(0), u32(0x40000000)];

function scaled(us: number, timescale: number): number {
  return Math.round((us * timescale) / 1_000_000);
}

/** Run-lengths of sample durations in the track's timescale. */
function stts(samples: Mp4Sample[], timescale: number): Uint8Array {
  const runs: [number, number][] = [];
  let prev = 0;
  samples.forEach((s, i) => {
    // Durations from the running sum, so rounding never drifts.
    const end = scaled(s.timestamp + s.duration, timescale);
    const start = i === 0 ? scaled(s.timestamp, timescale) : prev;
    const d = Math.max(0, end - start);
    prev = start + d;
    const last = runs[runs.length - 1];
    if (last && last[1] === d) last[0]++;
    else runs.push([1, d]);
  });
  return full_box("stts", 0, 0, u32(runs.length), runs.map(([n, d]) => [u32(n), u32(d)]));
}

function sample_tables(samples: Mp4Sample[], timescale: number, stsd: Uint8Array, offsets: number[], with_sync: boolean): Uint8Array {
  const parts: Part[] = [stsd, stts(samples, timescale)];
  if (with_sync) {
    const keys = samples.flatMap((s, i) => (s.key ? [i + 1] : []));
    parts.push(full_box("stss", 0, 0, u32(keys.length), keys.map(u32)));
  }
  parts.push(
    full_box("stsc", 0, 0, u32(1), u32(1), u32(1), u32(1)),
    full_box("stsz", 0, 0, u32(0), u32(samples.length), samples.map((s) => u32(s.data.length))),
    full_box("stco", 0, 0, u32(offsets.length), offsets.map(u32)),
  );
  return box("stbl", ...parts);
}

function track_duration_us(samples: Mp4Sample[]): number {
  if (samples.length === 0) return 0;
  const last = samples[samples.length - 1]!;
  return last.timestamp + last.duration - samples[0]!.timestamp;
}

function dinf(): Uint8Array {
  return box("dinf", full_box("dref", 0, 0, u32(1), full_box("url ", 0, 1)));
}

function video_trak(track: VideoTrack, offsets: number[]): Uint8Array {
  const duration_us = track_duration_us(track.samples);
  const avc1 = box(
    "avc1",
    zeros(6),
    u16(1),
    zeros(16),
    u16(track.width),
    u16(track.height),
    u32(0x00480000),
    u32(0x00480000),
    u32(0),
    u16(1),
    zeros(32),
    u16(0x0018),
    u16(0xffff),
    box("avcC", track.avcC),
  );
  const stsd = full_box("stsd", 0, 0, u32(1), avc1);
  return box(
    "trak",
    full_box("tkhd", 0, 3, u32(0), u32(0), u32(1), u32(0), u32(scaled(duration_us, MOVIE_TIMESCALE)), zeros(8), u16(0), u16(0), u16(0), u16(0), MATRIX, u32(track.width << 16), u32(track.height << 16)),
    box(
      "mdia",
      full_box("mdhd", 0, 0, u32(0), u32(0), u32(VIDEO_TIMESCALE), u32(scaled(duration_us, VIDEO_TIMESCALE)), u16(0x55c4), u16(0)),
      full_box("hdlr", 0, 0, u32(0), ascii("vide"), zeros(12), ascii("VideoHandler\0")),
      box("minf", full_box("vmhd", 0, 1, zeros(8)), dinf(), sample_tables(track.samples, VIDEO_TIMESCALE, stsd, offsets, true)),
    ),
  );
}

/** An MPEG-4 descriptor: tag, length in four 7-bit bytes, payload. */
function descriptor(tag: number, ...content: Part[]): Uint8Array {
  const body = concat(content);
  const n = body.length;
  return concat([u8(tag), u8(0x80 | ((n >> 21) & 0x7f)), u8(0x80 | ((n >> 14) & 0x7f)), u8(0x80 | ((n >> 7) & 0x7f)), u8(n & 0x7f), body]);
}

function audio_trak(track: AudioTrack, offsets: number[]): Uint8Array {
  const duration_us = track_duration_us(track.samples);
  const esds = full_box(
    "esds",
    0,
    0,
    descriptor(
      0x03,
      u16(2),
      u8(0),
      descriptor(0x04, u8(0x40), u8(0x15), u24(0), u32(128_000), u32(128_000), descriptor(0x05, track.asc)),
      descriptor(0x06, u8(0x02)),
    ),
  );
  const mp4a = box("mp4a", zeros(6), u16(1), zeros(8), u16(track.channels), u16(16), u16(0), u16(0), u32((track.sampleRate & 0xffff) << 16), esds);
  const stsd = full_box("stsd", 0, 0, u32(1), mp4a);
  return box(
    "trak",
    full_box("tkhd", 0, 3, u32(0), u32(0), u32(2), u32(0), u32(scaled(duration_us, MOVIE_TIMESCALE)), zeros(8), u16(0), u16(1), u16(0x0100), u16(0), MATRIX, u32(0), u32(0)),
    box(
      "mdia",
      full_box("mdhd", 0, 0, u32(0), u32(0), u32(track.sampleRate), u32(scaled(duration_us, track.sampleRate)), u16(0x55c4), u16(0)),
      full_box("hdlr", 0, 0, u32(0), ascii("soun"), zeros(12), ascii("SoundHandler\0")),
      box("minf", full_box("smhd", 0, 0, u16(0), u16(0)), dinf(), sample_tables(track.samples, track.sampleRate, stsd, offsets, false)),
    ),
  );
}

const FTYP = box("ftyp", ascii("isom"), u32(512), ascii("isom"), ascii("iso2"), ascii("avc1"), ascii("mp41"));

function moov(video: VideoTrack, audio: AudioTrack | null, video_offsets: number[], audio_offsets: number[]): Uint8Array {
  const duration_us = Math.max(track_duration_us(video.samples), audio ? track_duration_us(audio.samples) : 0);
  const mvhd = full_box("mvhd", 0, 0, u32(0), u32(0), u32(MOVIE_TIMESCALE), u32(scaled(duration_us, MOVIE_TIMESCALE)), u32(0x00010000), u16(0x0100), zeros(10), MATRIX, zeros(24), u32(audio ? 3 : 2));
  return box("moov", mvhd, video_trak(video, video_offsets), audio ? audio_trak(audio, audio_offsets) : []);
}

/** The whole file: ftyp, moov, then mdat with the video samples followed by the audio ones. */
export function mux_mp4(video: VideoTrack, audio: AudioTrack | null): Uint8Array {
  const all = [...video.samples, ...(audio?.samples ?? [])];
  const media = all.reduce((n, s) => n + s.data.length, 0);
  const offsets_from = (base: number) => {
    const v: number[] = [];
    const a: number[] = [];
    let at = base;
    for (const s of video.samples) {
      v.push(at);
      at += s.data.length;
    }
    for (const s of audio?.samples ?? []) {
      a.push(at);
      at += s.data.length;
    }
    return { v, a };
  };
  // The header's size does not depend on the offsets' values, only on their count.
  const probe = offsets_from(0);
  const header = FTYP.length + moov(video, audio, probe.v, probe.a).length;
  const { v, a } = offsets_from(header + 8);
  const movie = moov(video, audio, v, a);
  return concat([FTYP, movie, u32(media + 8), ascii("mdat"), all.map((s) => s.data)]);
}

const AAC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

/** AAC-LC AudioSpecificConfig, for encoders that give none. */
export function aac_specific_config(sample_rate: number, channels: number): Uint8Array {
  const index = AAC_RATES.indexOf(sample_rate);
  if (index < 0) {
    // An explicit 24-bit rate after the escape index 15.
    const v = [(2 << 3) | (0xf >> 1), ((0xf & 1) << 7) | ((sample_rate >> 17) & 0x7f), (sample_rate >> 9) & 0xff, (sample_rate >> 1) & 0xff, ((sample_rate & 1) << 7) | (channels << 3)];
    return new Uint8Array(v);
  }
  return new Uint8Array([(2 << 3) | (index >> 1), ((index & 1) << 7) | (channels << 3)]);
}
