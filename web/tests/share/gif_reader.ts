// Reads back what the share page's GIF writer produced: screen, tables, loop
// extension, delays and each frame's decoded palette indices.

export interface ReadFrame {
  delayCs: number;
  localTable: number[] | null;
  indices: number[];
}

export interface ReadGif {
  width: number;
  height: number;
  globalTable: number[];
  loops: number | null;
  frames: ReadFrame[];
}

function lzw_decode(data: number[], min: number, pixels: number): number[] {
  const clear = 1 << min;
  const end = clear + 1;
  let size = min + 1;
  let dict: number[][] = [];
  const reset = () => {
    dict = [];
    for (let i = 0; i < clear; i++) dict.push([i]);
    dict.push([], []);
    size = min + 1;
  };
  reset();
  const out: number[] = [];
  let pos = 0;
  const read = () => {
    let code = 0;
    for (let b = 0; b < size; b++, pos++) {
      const bit = (data[pos >> 3]! >> (pos & 7)) & 1;
      code |= bit << b;
    }
    return code;
  };
  let prev: number[] | null = null;
  while (pos + size <= data.length * 8) {
    const code = read();
    if (code === clear) {
      reset();
      prev = null;
      continue;
    }
    if (code === end) break;
    let entry: number[];
    if (code < dict.length) entry = dict[code]!;
    else if (code === dict.length && prev) entry = [...prev, prev[0]!];
    else throw new Error(`bad code ${code}`);
    out.push(...entry);
    if (prev && dict.length < 4096) dict.push([...prev, entry[0]!]);
    if (dict.length === 1 << size && size < 12) size++;
    prev = entry;
  }
  if (out.length !== pixels) throw new Error(`decoded ${out.length} pixels, expected ${pixels}`);
  return out;
}

export function read_gif(bytes: Uint8Array): ReadGif {
  let at = 0;
  const byte = () => bytes[at++]!;
  const word = () => byte() | (byte() << 8);
  const ascii = (n: number) => String.fromCharCode(...bytes.subarray(at, (at += n)));
  const table = (field: number) => Array.from(bytes.subarray(at, (at += 3 * (1 << (field + 1)))));
  const sub_blocks = () => {
    const data: number[] = [];
    for (let n = byte(); n > 0; n = byte()) data.push(...bytes.subarray(at, (at += n)));
    return data;
  };
  if (ascii(6) !== "GIF89a") throw new Error("not GIF89a");
  const width = word();
  const height = word();
  const packed = byte();
  at += 2;
  const globalTable = packed & 0x80 ? table(packed & 7) : [];
  const gif: ReadGif = { width, height, globalTable, loops: null, frames: [] };
  let delay = 0;
  for (;;) {
    const kind = byte();
    if (kind === 0x3b) return gif;
    if (kind === 0x21) {
      const label = byte();
      if (label === 0xf9) {
        byte();
        byte();
        delay = word();
        at += 2;
      } else if (label === 0xff) {
        byte();
        const app = ascii(11);
        const data = sub_blocks();
        if (app === "NETSCAPE2.0") gif.loops = data[1]! | (data[2]! << 8);
      } else {
        sub_blocks();
      }
      continue;
    }
    if (kind !== 0x2c) throw new Error(`unexpected block ${kind}`);
    at += 4;
    const w = word();
    const h = word();
    const p = byte();
    const localTable = p & 0x80 ? table(p & 7) : null;
    const min = byte();
    gif.frames.push({ delayCs: delay, localTable, indices: lzw_decode(sub_blocks(), min, w * h) });
  }
}
