// Image work of the avatar editor: loading pictures, drawing the 128 × 128
// avatar and cutting the idle frames out of the sprite sheet.

import { AVATAR_OUTPUT_PX, type FrameCell } from "./pets_form";

export interface LoadedImage {
  width: number;
  height: number;
  /** The drawable the canvas takes. */
  source: CanvasImageSource;
  url: string;
}

export interface AvatarImages {
  /** Rejects when the picture cannot be loaded. */
  load(url: string): Promise<LoadedImage>;
  /** The image drawn at the rectangle on the output canvas, as a PNG data URL. */
  render_avatar(image: LoadedImage, rect: { left: number; top: number; width: number; height: number }): string;
  /** Each cell of the sheet as a PNG data URL. */
  cut_frames(sheet_url: string, cells: FrameCell[]): Promise<string[]>;
}

function canvas(width: number, height: number): { el: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const el = document.createElement("canvas");
  el.width = width;
  el.height = height;
  const ctx = el.getContext("2d");
  if (!ctx) throw new Error("canvas 2d unavailable");
  return { el, ctx };
}

export const browser_images: AvatarImages = {
  load(url) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      // Frames are cut from the local API's sheet, which must not taint the canvas.
      img.crossOrigin = "anonymous";
      img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight, source: img, url });
      img.onerror = () => reject(new Error("image load failed"));
      img.src = url;
    });
  },
  render_avatar(image, rect) {
    const { el, ctx } = canvas(AVATAR_OUTPUT_PX, AVATAR_OUTPUT_PX);
    ctx.drawImage(image.source, rect.left, rect.top, rect.width, rect.height);
    return el.toDataURL("image/png");
  },
  async cut_frames(sheet_url, cells) {
    const sheet = await browser_images.load(sheet_url);
    return cells.map((cell) => {
      const { el, ctx } = canvas(cell.width, cell.height);
      ctx.drawImage(sheet.source, cell.x, cell.y, cell.width, cell.height, 0, 0, cell.width, cell.height);
      return el.toDataURL("image/png");
    });
  },
};
