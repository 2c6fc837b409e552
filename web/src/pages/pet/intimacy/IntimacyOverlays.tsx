// Floating hearts, confetti, the glow stars and the star badge over the pet.

import { useEffect, useState } from "preact/hooks";
import type { IntimacyClient, IntimacyView } from "./intimacy";
import "../pet_overlays.css";

const GLOW_STARS: readonly [number, number][] = [
  [18, 38],
  [82, 36],
  [50, 30],
  [12, 72],
  [88, 70],
];

export const BADGE_CLOSE_TITLE = "关闭金星（可在设置中重新开启）";

export function IntimacyOverlays(props: { client: IntimacyClient; bossHidden: boolean; traceShown: boolean }) {
  const { client } = props;
  const [view, set_view] = useState<IntimacyView>(client.view.get());
  useEffect(() => client.view.subscribe(set_view), [client]);
  const badge = client.badge_shown(props.bossHidden, props.traceShown);
  return (
    <>
      {view.glow !== "off" && (
        <div class={view.glow === "fading" ? "pet-glow-fx fading" : "pet-glow-fx"}>
          {GLOW_STARS.map(([x, y], n) => (
            <span key={n} style={{ left: `${x}%`, top: `${y}%`, animationDelay: `${0.32 * n}s` }}>
              ✦
            </span>
          ))}
        </div>
      )}
      {view.floats.map((f) => (
        <div
          key={f.id}
          class={f.minus ? "pet-float minus" : "pet-float"}
          style={{ top: `${f.top}px`, left: `calc(50% + ${f.offsetX}px)` }}
        >
          {f.text}
        </div>
      ))}
      {view.confetti.flatMap((b) =>
        b.particles.map((p) => (
          <div
            key={p.id}
            class="pet-confetti"
            style={{
              left: `${p.x}px`,
              top: `${p.y}px`,
              background: p.colour,
              "--dx": `${p.dx}px`,
              "--dy": `${p.dy}px`,
              "--rot": `${p.rot}deg`,
            }}
          />
        )),
      )}
      {badge && (
        // The close button sits beside the badge, outside its breathing animation.
        <div class="pet-head-star-anchor" style={{ top: `${view.badge.top}px` }}>
          <span class="pet-head-star" onPointerDown={(e) => (e.stopPropagation(), client.press_badge())}>
            ✦
          </span>
          {view.badge.closeShown && (
            <button
              type="button"
              class="pet-head-star-close"
              title={BADGE_CLOSE_TITLE}
              onPointerDown={(e) => (e.stopPropagation(), void client.close_badge())}
            >
              ×
            </button>
          )}
        </div>
      )}
    </>
  );
}
