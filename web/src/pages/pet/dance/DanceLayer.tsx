// The hidden dance video and the transparent layer the dancer is drawn on.

import { useEffect, useRef, useState } from "preact/hooks";
import type { DancePlayer, DanceSurface, DanceVideo, DanceView } from "./dance_player";
import "../pet_overlays.css";

type Ctx = CanvasRenderingContext2D;

/** Work canvases read often, so their contexts are made for frequent read-back. */
export class CanvasDanceSurface implements DanceSurface {
  private colour: HTMLCanvasElement | null = null;
  private mask: HTMLCanvasElement | null = null;
  private frame: HTMLCanvasElement | null = null;
  private contexts: { colour: Ctx; mask: Ctx; frame: Ctx } | null = null;
  private generation = -1;
  private buffer: ImageData | null = null;
  private w = 0;
  private h = 0;

  constructor(private readonly layer: HTMLCanvasElement) {}

  prepare(w: number, H: number, generation: number): void {
    if (!this.contexts || w !== this.w || H !== this.h) {
      const make = () => Object.assign(document.createElement("canvas"), { width: w, height: H });
      this.colour = make();
      this.mask = make();
      this.frame = make();
      const ctx = (c: HTMLCanvasElement) => c.getContext("2d", { willReadFrequently: true })!;
      this.contexts = { colour: ctx(this.colour), mask: ctx(this.mask), frame: ctx(this.frame) };
      this.buffer = this.contexts.frame.createImageData(w, H);
      this.w = w;
      this.h = H;
      this.generation = generation;
    } else if (generation !== this.generation) {
      for (const c of Object.values(this.contexts)) c.clearRect(0, 0, w, H);
      this.generation = generation;
    }
  }

  read(video: DanceVideo, sx: number, part: "colour" | "mask"): Uint8ClampedArray {
    const ctx = this.contexts![part];
    ctx.clearRect(0, 0, this.w, this.h);
    ctx.drawImage(video as unknown as HTMLVideoElement, sx, 0, this.w, this.h, 0, 0, this.w, this.h);
    return ctx.getImageData(0, 0, this.w, this.h).data;
  }

  frame_buffer(): Uint8ClampedArray {
    return this.buffer!.data;
  }

  write_frame(): void {
    this.contexts!.frame.putImageData(this.buffer!, 0, 0);
  }

  layer_size(): { L: number; M: number } {
    return { L: this.layer.clientWidth, M: this.layer.clientHeight };
  }

  present(x: number, y: number, width: number, height: number): void {
    const { L, M } = this.layer_size();
    if (this.layer.width !== L) this.layer.width = L;
    if (this.layer.height !== M) this.layer.height = M;
    const ctx = this.layer.getContext("2d");
    if (!ctx || !this.frame) return;
    ctx.clearRect(0, 0, L, M);
    ctx.drawImage(this.frame, x, y, width, height);
  }

  clear_layer(): void {
    this.layer.getContext("2d")?.clearRect(0, 0, this.layer.width, this.layer.height);
  }
}

export function DanceLayer({ player }: { player: DancePlayer }) {
  const [view, set_view] = useState<DanceView>(player.view.get());
  const layer = useRef<HTMLCanvasElement>(null);
  useEffect(() => player.view.subscribe(set_view), [player]);
  useEffect(() => {
    player.attach_surface(layer.current ? new CanvasDanceSurface(layer.current) : null);
    return () => player.attach_surface(null);
  }, [player]);
  const key = view.key;
  return (
    <>
      {view.source !== null && (
        <video
          key={key}
          src={view.source}
          crossOrigin="anonymous"
          muted
          playsInline
          preload="auto"
          style={{ display: "none" }}
          onLoadedData={(e) => void player.on_loaded_data(key, e.currentTarget)}
          onLoadedMetadata={(e) => player.on_metadata(key, e.currentTarget.duration)}
          onPlaying={(e) => player.on_playing(key, e.currentTarget)}
          onEnded={() => void player.on_clip_ended(key)}
          onError={(e) => player.on_error(key, e.currentTarget.error?.code ?? null)}
        />
      )}
      <canvas ref={layer} class="pet-dance-layer" style={{ visibility: view.layerShown ? "visible" : "hidden" }} />
    </>
  );
}

/** The sprite canvas hides while the layer shows a dancer. */
export function sprite_hidden_by_dance(view: DanceView): boolean {
  return view.layerShown && view.source !== null;
}
