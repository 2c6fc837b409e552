// A 2D context for the card tests: text is measured as 1 em for wide characters
// and 0.5 em for the rest, and every text, image and fill is recorded.

import type { CardContext } from "../../src/pages/share/card_layout";

export interface TextCall {
  text: string;
  x: number;
  y: number;
  font: string;
  color: unknown;
  align: CanvasTextAlign;
  alpha: number;
}

export interface ImageCall {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
  dx: number;
  dy: number;
  dw: number;
  dh: number;
}

export function font_px(font: string): number {
  const m = /(\d+(?:\.\d+)?)px/.exec(font);
  return m ? Number(m[1]) : 10;
}

export function em_width(text: string, px: number): number {
  let w = 0;
  for (const ch of text) w += (ch.codePointAt(0) ?? 0) > 0x2000 ? px : px / 2;
  return w;
}

export class FakeCardContext implements CardContext {
  font = "10px sans-serif";
  fillStyle: unknown = "#000";
  strokeStyle: unknown = "#000";
  lineWidth = 1;
  textAlign: CanvasTextAlign = "start";
  textBaseline: CanvasTextBaseline = "alphabetic";
  globalAlpha = 1;
  shadowColor = "";
  shadowBlur = 0;
  shadowOffsetX = 0;
  shadowOffsetY = 0;
  imageSmoothingEnabled = false;
  imageSmoothingQuality: ImageSmoothingQuality = "low";
  readonly texts: TextCall[] = [];
  readonly images: ImageCall[] = [];
  readonly gradients: [number, string][][] = [];
  readonly paths: [number, number][][] = [];
  private path: [number, number][] = [];
  private stack: { alpha: number; font: string; fill: unknown }[] = [];
  strokes = 0;

  save(): void {
    this.stack.push({ alpha: this.globalAlpha, font: this.font, fill: this.fillStyle });
  }
  restore(): void {
    const s = this.stack.pop();
    if (s) {
      this.globalAlpha = s.alpha;
      this.font = s.font;
      this.fillStyle = s.fill;
    }
  }
  clearRect(): void {}
  fillRect(): void {}
  beginPath(): void {
    this.path = [];
  }
  moveTo(x: number, y: number): void {
    this.path.push([x, y]);
  }
  lineTo(x: number, y: number): void {
    this.path.push([x, y]);
  }
  arcTo(x1: number, y1: number): void {
    this.path.push([x1, y1]);
  }
  closePath(): void {}
  fill(): void {
    this.paths.push(this.path);
  }
  stroke(): void {
    this.strokes++;
  }
  measureText(text: string): { width: number } {
    return { width: em_width(text, font_px(this.font)) };
  }
  fillText(text: string, x: number, y: number): void {
    this.texts.push({ text, x, y, font: this.font, color: this.fillStyle, align: this.textAlign, alpha: this.globalAlpha });
  }
  createLinearGradient() {
    const stops: [number, string][] = [];
    this.gradients.push(stops);
    return { addColorStop: (o: number, c: string) => void stops.push([o, c]) };
  }
  /** The image of each drawImage call, in order. */
  readonly sources: CanvasImageSource[] = [];
  drawImage(image: CanvasImageSource, sx: number, sy: number, sw: number, sh: number, dx: number, dy: number, dw: number, dh: number): void {
    this.images.push({ sx, sy, sw, sh, dx, dy, dw, dh });
    this.sources.push(image);
  }
  text(needle: string): TextCall | undefined {
    return this.texts.find((t) => t.text === needle);
  }
}
