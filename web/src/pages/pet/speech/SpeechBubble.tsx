// The speech bubble above (or below) the pet's head.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { BubbleController, BubbleState } from "./bubble";
import "../pet_overlays.css";

export function bubble_class(s: BubbleState): string {
  return ["pet-bubble", `skin-${s.skin}`, s.below ? "below" : "", s.gold ? "gold" : "", s.slide ? "" : "no-slide"]
    .filter((c) => c !== "")
    .join(" ");
}

export function SpeechBubble({ controller, hidden }: { controller: BubbleController; hidden: boolean }) {
  const [state, set_state] = useState<BubbleState | null>(controller.state.get());
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => controller.state.subscribe(set_state), [controller]);
  useLayoutEffect(() => {
    if (state && ref.current) controller.relayout(ref.current.getBoundingClientRect().width);
  }, [state, controller]);
  if (!state || hidden) return null;
  return (
    <div
      ref={ref}
      class={bubble_class(state)}
      style={{
        top: `${state.anchorTop}px`,
        left: `calc(50% + ${state.shiftX}px)`,
        opacity: state.entering || state.leaving ? 0 : 1,
        fontSize: `${state.fontSizePx}px`,
        maxWidth: `${state.maxWidthPx}px`,
        "--tail-offset": `${-state.shiftX}px`,
      }}
    >
      {state.skin === "terminal" ? `› ${state.text}` : state.text}
    </div>
  );
}
