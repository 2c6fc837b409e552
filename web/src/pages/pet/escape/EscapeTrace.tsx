// What the pet leaves behind while it is away: a patch of grass with a dug hole
// and a sapling, and the countdown to its return.

import { useEffect, useState } from "preact/hooks";
import trace_url from "../../../assets/escape-trace.webp";
import { format_countdown, type EscapeController, type TraceView } from "./escape";
import "../pet_overlays.css";

// Loaded with the code, so the picture is there the moment the pet leaves.
if (typeof Image !== "undefined") new Image().src = trace_url;

export function EscapeTrace({ controller }: { controller: EscapeController }) {
  const [view, set_view] = useState<TraceView | null>(controller.trace.get());
  useEffect(() => controller.trace.subscribe(set_view), [controller]);
  if (!view) return null;
  return (
    <div
      class="escape-trace"
      style={{ left: `${view.cx}px`, bottom: `${view.bottom}px`, opacity: view.leaving ? 0 : 1 }}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.stopPropagation();
        controller.on_press_while_gone();
      }}
    >
      <div class="escape-trace-count">{format_countdown(view.remainSec)}</div>
      <img src={trace_url} width={120} draggable={false} alt="" />
    </div>
  );
}
