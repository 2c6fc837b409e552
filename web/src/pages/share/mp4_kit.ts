// MP4 export through the web view's own encoders (H.264 video, AAC sound) and
// the in-page muxer.

import { audio_blocks } from "./card_export";
import { CARD_HEIGHT, CARD_WIDTH } from "./card_layout";
import type { Mp4Kit, Mp4Request } from "./share_controller";
import { aac_specific_config, mux_mp4, type Mp4Sample } from "./mp4_muxer";

export const VIDEO_CONFIG = {
  codec: "avc1.42001f",
  width: CARD_WIDTH,
  height: CARD_HEIGHT,
  bitrate: 2_500_000,
  framerate: 30,
  avc: { format: "avc" },
} as const;
export const KEY_FRAME_EVERY = 90;
/** Frames handed to the encoder ahead of what it has taken; more would pile up whole frames in memory. */
export const ENCODE_QUEUE_BOUND = 4;
export const AUDIO_CODEC = "mp4a.40.2";
export const AUDIO_BITRATE = 128_000;

function chunk_sample(chunk: EncodedVideoChunk | EncodedAudioChunk): Mp4Sample {
  const data = new Uint8Array(chunk.byteLength);
  chunk.copyTo(data);
  return { data, timestamp: chunk.timestamp, duration: chunk.duration ?? 0, key: chunk.type === "key" };
}

function description_bytes(description: AllowSharedBufferSource | undefined): Uint8Array | null {
  if (!description) return null;
  if (description instanceof ArrayBuffer) return new Uint8Array(description.slice(0));
  if (ArrayBuffer.isView(description)) return new Uint8Array(description.buffer.slice(description.byteOffset, description.byteOffset + description.byteLength));
  return null;
}

async function encode(request: Mp4Request): Promise<Uint8Array> {
  const video: Mp4Sample[] = [];
  let avcC: Uint8Array | null = null;
  let error: unknown = null;
  const encoder = new VideoEncoder({
    output: (chunk, meta) => {
      video.push(chunk_sample(chunk));
      avcC = description_bytes(meta?.decoderConfig?.description) ?? avcC;
    },
    error: (e) => {
      error ??= e;
    },
  });
  encoder.configure({ ...VIDEO_CONFIG });
  const step = 1_000_000 / 30;
  for (let k = 0; k < request.frames; k++) {
    const image = await request.frame(k);
    const frame = new VideoFrame(image, { timestamp: Math.round(k * step), duration: Math.round(step) });
    try {
      encoder.encode(frame, { keyFrame: k % KEY_FRAME_EVERY === 0 });
    } finally {
      frame.close();
    }
    // One turn for the page after every frame, and more while the encoder is behind.
    do await request.between();
    while (encoder.encodeQueueSize > ENCODE_QUEUE_BOUND && error === null && encoder.state === "configured");
  }
  if (error) throw error;
  await encoder.flush();
  encoder.close();

  let audio: { samples: Mp4Sample[]; asc: Uint8Array; sampleRate: number; channels: number } | null = null;
  if (request.audio && request.audio.channels.length > 0) {
    const { sampleRate } = request.audio;
    const channels = request.audio.channels.length;
    const samples: Mp4Sample[] = [];
    let asc: Uint8Array | null = null;
    let audio_error: unknown = null;
    try {
      const aenc = new AudioEncoder({
        output: (chunk, meta) => {
          samples.push(chunk_sample(chunk));
          asc = description_bytes(meta?.decoderConfig?.description) ?? asc;
        },
        error: (e) => {
          audio_error ??= e;
        },
      });
      aenc.configure({ codec: AUDIO_CODEC, sampleRate, numberOfChannels: channels, bitrate: AUDIO_BITRATE });
      for (const block of audio_blocks(request.audio)) {
        const data = new AudioData({
          format: "f32",
          sampleRate,
          numberOfFrames: block.frames,
          numberOfChannels: channels,
          timestamp: block.timestamp,
          data: block.data,
        });
        try {
          aenc.encode(data);
        } finally {
          data.close();
        }
      }
      await aenc.flush();
      aenc.close();
      if (audio_error) throw audio_error;
      audio = { samples, asc: asc ?? aac_specific_config(sampleRate, channels), sampleRate, channels };
    } catch (e) {
      request.warn("audio encoder init failed, exporting silent mp4", e);
      audio = null;
    }
  }
  if (error) throw error;
  if (!avcC) throw new Error("video encoder gave no decoder configuration");
  return mux_mp4({ width: CARD_WIDTH, height: CARD_HEIGHT, avcC, samples: video }, audio);
}

/**
 * WebKitGTK's encoders cannot start its media engine (GStreamer) themselves:
 * the web process ends when an encoder is the first to ask for it. A media
 * element's question of what it can play starts it the way playback does.
 */
function start_media_engine(): void {
  if (typeof document === "undefined") return;
  document.createElement("video").canPlayType(`video/mp4; codecs="${VIDEO_CONFIG.codec}"`);
}

export const web_mp4_kit: Mp4Kit = {
  has_encoder: () => typeof globalThis.VideoEncoder === "function",
  config_supported: async () => {
    try {
      start_media_engine();
      const support = await VideoEncoder.isConfigSupported({ ...VIDEO_CONFIG });
      return support.supported === true;
    } catch {
      return false;
    }
  },
  encode,
};
