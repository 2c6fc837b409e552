// The first-run guide's texts and where its window goes beside the pet.

import type { CursorHitContext } from "../../lib/hit_context";
import { clamp, usable_scale } from "../../lib/hit_context";
import type { LocalizedText } from "../../lib/language";

export const ONBOARDING_TEXTS = {
  windowTitle: { zh: "Tovik Felba 新手引导", en: "Tovik Felba Welcome" },
  heroTitle: { zh: "{name}：你好呀 👋", en: "Hi there! I'm {name} 👋" },
  heroSubtitle: { zh: "我是住在桌面上的小伙伴，花 10 秒认识一下我吧", en: "I'm your little desktop buddy — 10 seconds to get acquainted" },
  tipsTitle: { zh: "小贴士", en: "Tips" },
  dontShowAgain: { zh: "下次不再显示", en: "Don't show again" },
  startPlaying: { zh: "开始玩耍", en: "Start Playing" },
} as const satisfies Record<string, LocalizedText>;

export const WINDOW_WIDTH = 445;
export const CARD_WIDTH = 429;
export const PLACE_INSET = 8;
export const DRAG_INSET = 4;
export const PET_GAP = 12;
export const CARD_EXTRA = 16;
export const MIN_HEIGHT_LIMIT = 240;
export const DRAG_CHECK_MS = 150;

export interface Point {
  x: number;
  y: number;
}

export interface Placement {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The guide beside the pet window, on the side with more room: left of it when
 * the pet stands in the right half, ending at the pet's centre when it stands in
 * the lower half. `card_height` is the drawn card's height in logical pixels.
 */
export function onboarding_placement(ctx: CursorHitContext, anchor: Point, card_height: number): Placement {
  const s = usable_scale(ctx);
  const limit = Math.max(MIN_HEIGHT_LIMIT, (ctx.workHeight - 16) / s);
  const h = Math.min(card_height + CARD_EXTRA, limit);
  const width = Math.round(WINDOW_WIDTH * s);
  const height = Math.round(h * s);
  const x =
    anchor.x > ctx.workX + ctx.workWidth / 2 ? ctx.windowX - PET_GAP - width : ctx.windowX + ctx.windowWidth + PET_GAP;
  const y = anchor.y > ctx.workY + ctx.workHeight / 2 ? anchor.y - height : anchor.y;
  return {
    x: Math.round(clamp(x, ctx.workX + PLACE_INSET, ctx.workX + ctx.workWidth - width - PLACE_INSET)),
    y: Math.round(clamp(y, ctx.workY + PLACE_INSET, ctx.workY + ctx.workHeight - height - PLACE_INSET)),
    width,
    height,
  };
}

/** Where a dragged guide snaps back to: 4 px inside the work area of the opening. */
export function dragged_position(ctx: CursorHitContext, position: Point, card_height: number): Point {
  const s = usable_scale(ctx);
  const width = Math.round(WINDOW_WIDTH * s);
  const height = Math.round(Math.min(card_height + CARD_EXTRA, (ctx.workHeight - 16) / s) * s);
  return {
    x: clamp(position.x, ctx.workX + DRAG_INSET, ctx.workX + ctx.workWidth - width - DRAG_INSET),
    y: clamp(position.y, ctx.workY + DRAG_INSET, ctx.workY + ctx.workHeight - height - DRAG_INSET),
  };
}
