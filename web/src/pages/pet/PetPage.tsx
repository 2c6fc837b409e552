// The pet window's page: one canvas for the sprite, the overlays of the speech,
// intimacy, escape and dance modules above it, and the pointer handlers.

import { useEffect, useRef, useState } from "preact/hooks";
import { currentWindow, emit, invoke, listen } from "../../shell";
import { report_frontend_error } from "../../lib/errors";
import { start_heartbeat } from "../../lib/heartbeat";
import { load_pet_spritesheet } from "../../lib/pet_images";
import { page_storage } from "../../lib/storage_keys";
import { system_timers } from "../../lib/timers";
import { create_pet_modules } from "./modules";
import { PetController } from "./pet_controller";
import "./pet.css";

function create_controller(canvas: () => HTMLCanvasElement | null): PetController {
  return new PetController({
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    emit: (event, payload) => emit(event, payload),
    window: currentWindow(),
    timers: system_timers,
    now: () => Date.now(),
    clock: () => performance.now(),
    random: () => Math.random(),
    local_hour: (now) => new Date(now).getHours(),
    load_sheet: (petId, fit) => load_pet_spritesheet(petId, fit),
    canvas,
    storage: page_storage,
    start_heartbeat,
    report_error: report_frontend_error,
    warn: (message, detail) => console.warn(message, detail),
    set_opacity: (opacity) => {
      const el = canvas();
      if (el) el.style.opacity = String(opacity);
    },
    set_filters: (brightness, saturation, contrast) => {
      const el = canvas();
      if (!el) return;
      el.style.setProperty("--pet-brightness", brightness);
      el.style.setProperty("--pet-saturation", saturation);
      el.style.setProperty("--pet-contrast", contrast);
    },
    modules: create_pet_modules,
  });
}

export function PetPage() {
  const root = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [controller] = useState(() => create_controller(() => canvas.current));

  useEffect(() => {
    const visibility = () => {
      controller.state.pageHidden = document.visibilityState === "hidden";
    };
    visibility();
    document.addEventListener("visibilitychange", visibility);
    void controller.start();
    return () => {
      document.removeEventListener("visibilitychange", visibility);
      controller.stop();
    };
  }, [controller]);

  const down = (event: PointerEvent) => {
    if (event.button !== 0) return;
    if (!controller.pointer.press()) return;
    const el = root.current;
    if (!el) return;
    el.classList.add("pressed");
    try {
      el.setPointerCapture(event.pointerId);
    } catch {
      // The pointer is already gone; the release still arrives.
    }
  };
  const up = (event: PointerEvent) => {
    if (event.button !== 0) return;
    root.current?.classList.remove("pressed");
    controller.pointer.release();
  };
  const cancel = () => {
    root.current?.classList.remove("pressed");
    controller.pointer.cancel();
  };
  const Overlay = controller.modules.Overlay;

  return (
    <div
      class="pet-root"
      ref={root}
      onPointerDown={down}
      onPointerMove={(event) => controller.pointer.move(event.movementX, event.movementY, { x: event.clientX, y: event.clientY })}
      onPointerUp={up}
      onPointerCancel={cancel}
      onContextMenu={(event) => {
        event.preventDefault();
        controller.pointer.context_menu();
      }}
    >
      <canvas class="pet-canvas" ref={canvas} />
      {Overlay ? <Overlay /> : null}
    </div>
  );
}
