// A small GIF89a writer for the share cards: each RGBA frame is reduced to a
// palette of at most N colours over 5-6-5 colour buckets, mapped, and written
// with LZW (minimum code size 8); the first frame's palette is the global table,
// later frames carry their own. The animation loops forever.

export interface IndexedFrame {
  /** Palette as r, g, b triples, at most 256 colours. */
  palette: Uint8Array;
  /** One palette index per pixel. */
  indices: Uint8Array;
}

function bucket_of(r: number, g: number, b: number): number {
  return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}

/** The most used buckets become the palette (their average colours); every pixel maps to its nearest. */
export function quantize(rgba: ArrayLike<number>, max_colors: number): IndexedFrame {
  const pixels = Math.floor(rgba.length / 4);
  const count = new Uint32Array(65536);
  const sum_r = new Float64Array(65536);
  const sum_g = new Float64Array(65536);
  const sum_b = new Float64Array(65536);
  const buckets = new Uint16Array(pixels);
  for (let p = 0; p < pixels; p++) {
    const r = rgba[p * 4]!;
    const g = rgba[p * 4 + 1]!;
    const b = rgba[p * 4 + 2]!;
    const k = bucket_of(r, g, b);
    buckets[p] = k;
    count[k]!++;
    sum_r[k]! += r;
    sum_g[k]! += g;
    sum_b[k]! += b;
  }
  const used: number[] = [];
  for (let k = 0; k < 65536; k++) if (count[k]! > 0) used.push(k);
  used.sort((a, b) => count[b]! - count[a]! || a - b);
  const chosen = used.slice(0, Math.max(1, Math.min(256, max_colors)));
  const palette = new Uint8Array(chosen.length * 3);
  chosen.forEach((k, i) => {
    const n = count[k]! || 1;
    palette[i * 3] = Math.round(sum_r[k]! / n);
    palette[i * 3 + 1] = Math.round(sum_g[k]! / n);
    palette[i * 3 + 2] = Math.round(sum_b[k]! / n);
  });
  const map = new Int16Array(65536).fill(-1);
  chosen.forEach((k, i) => (map[k] = i));
  const nearest = (k: number): number => {
    const r = sum_r[k]! / count[k]!;
    const g = sum_g[k]! / count[k]!;
    const b = sum_b[k]! / count[k]!;
    let best = 0;
    let best_d = Infinity;
    for (let i = 0; i < chosen.length; i++) {
      const dr = palette[i * 3]! - r;
      const dg = palette[i * 3 + 1]! - g;
      const db = palette[i * 3 + 2]! - b;
      const d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return best;
  };
  const indices = new Uint8Array(pixels);
  for (let p = 0; p < pixels; p++) {
    const k = buckets[p]!;
    let i = map[k]!;
    if (i < 0) map[k] = i = nearest(k);
    indices[p] = i;
  }
  return { palette, indices };
}

class ByteSink {
  private chunks: Uint8Array[] = [];
  private buf = new Uint8Array(65536);
  private len = 0;
  byte(b: number): void {
    if (this.len === this.buf.length) this.flush();
    this.buf[this.len++] = b & 0xff;
  }
  word(w: number): void {
    this.byte(w & 0xff);
    this.byte((w >> 8) & 0xff);
  }
  bytes(data: ArrayLike<number>): void {
    for (let i = 0; i < data.length; i++) this.byte(data[i]!);
  }
  ascii(text: string): void {
    for (let i = 0; i < text.length; i++) this.byte(text.charCodeAt(i));
  }
  private flush(): void {
    this.chunks.push(this.buf.slice(0, this.len));
    this.len = 0;
  }
  get size(): number {
    return this.chunks.reduce((n, c) => n + c.length, 0) + this.len;
  }
  take(): Uint8Array {
    this.flush();
    const out = new Uint8Array(this.chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  }
}

/** The size field of a colour table: 2^(field + 1) entries hold the palette. */
function table_field(colors: number): number {
  let field = 0;
  while (1 << (field + 1) < colors) field++;
  return field;
}

function write_table(sink: ByteSink, palette: Uint8Array): void {
  const entries = 1 << (table_field(palette.length / 3) + 1);
  sink.bytes(palette);
  for (let i = palette.length / 3; i < entries; i++) sink.bytes([0, 0, 0]);
}

export const LZW_MIN_CODE_SIZE = 8;

/** GIF's variable-length LZW over the indices, as 255-byte sub-blocks ending with an empty one. */
export function lzw_encode(indices: Uint8Array, min_code_size = LZW_MIN_CODE_SIZE): Uint8Array {
  const out = new ByteSink();
  const block = new Uint8Array(255);
  let block_len = 0;
  let bit_buf = 0;
  let bit_len = 0;
  const emit_byte = (b: number) => {
    block[block_len++] = b;
    if (block_len === 255) {
      out.byte(255);
      out.bytes(block);
      block_len = 0;
    }
  };
  const clear = 1 << min_code_size;
  const end = clear + 1;
  let code_size = min_code_size + 1;
  let next = end + 1;
  let dict = new Map<number, number>();
  const put = (code: number) => {
    bit_buf |= code << bit_len;
    bit_len += code_size;
    while (bit_len >= 8) {
      emit_byte(bit_buf & 0xff);
      bit_buf >>>= 8;
      bit_len -= 8;
    }
  };
  put(clear);
  if (indices.length > 0) {
    let prefix = indices[0]!;
    for (let i = 1; i < indices.length; i++) {
      const k = indices[i]!;
      const key = (prefix << 8) | k;
      const found = dict.get(key);
      if (found !== undefined) {
        prefix = found;
        continue;
      }
      put(prefix);
      if (next < 4096) {
        dict.set(key, next++);
        // The decoder widens its codes one code later than the encoder adds them.
        if (next > 1 << code_size && code_size < 12) code_size++;
      } else {
        put(clear);
        dict = new Map();
        code_size = min_code_size + 1;
        next = end + 1;
      }
      prefix = k;
    }
    put(prefix);
  }
  put(end);
  if (bit_len > 0) emit_byte(bit_buf & 0xff);
  if (block_len > 0) {
    out.byte(block_len);
    out.bytes(block.subarray(0, block_len));
  }
  out.byte(0);
  return out.take();
}

export class GifEncoder {
  private readonly sink = new ByteSink();
  private frames = 0;

  constructor(
    private readonly width: number,
    private readonly height: number,
  ) {
    this.sink.ascii("GIF89a");
  }

  /** Adds a frame shown for `delay_ms`; the first one's palette becomes the global table. */
  add_frame(frame: IndexedFrame, delay_ms: number): void {
    const s = this.sink;
    const field = table_field(frame.palette.length / 3);
    if (this.frames === 0) {
      s.word(this.width);
      s.word(this.height);
      s.byte(0x80 | (7 << 4) | field);
      s.byte(0);
      s.byte(0);
      write_table(s, frame.palette);
      // NETSCAPE2.0: loop forever.
      s.bytes([0x21, 0xff, 0x0b]);
      s.ascii("NETSCAPE2.0");
      s.bytes([0x03, 0x01, 0x00, 0x00, 0x00]);
    }
    s.bytes([0x21, 0xf9, 0x04, 0x00]);
    s.word(Math.round(delay_ms / 10));
    s.bytes([0x00, 0x00]);
    s.byte(0x2c);
    s.word(0);
    s.word(0);
    s.word(this.width);
    s.word(this.height);
    if (this.frames === 0) {
      s.byte(0);
    } else {
      s.byte(0x80 | field);
      write_table(s, frame.palette);
    }
    s.byte(LZW_MIN_CODE_SIZE);
    s.bytes(lzw_encode(frame.indices));
    this.frames++;
  }

  finish(): Uint8Array {
    this.sink.byte(0x3b);
    return this.sink.take();
  }
}
