// The first-run guide's texts and where its window goes beside the pet.

import type { CursorHitContext } from "../../lib/hit_context";
import { clamp, usable_scale } from "../../lib/hit_context";
import type { LocalizedText } from "../../lib/language";

export const ONBOARDING_TEXTS = {
  windowTitle: { zh: "Tovik Felba 新手引导", en: "Tovik Felba Welcome" },
  heroTitle: { zh: "{name}：你好呀 👋", en: "Hi there! I'm {name} 👋" },
  heroSubtitle: { zh: "我是住在桌面上的小伙伴，花 10 秒认识一下我吧", en: "I'm your little desktop buddy — 10 seconds to get acquainted" },
  keyHintPrefix: { zh: "按住", en: "Hold" },
  keyHintKey: { zh: "左 Ctrl", en: "Left Ctrl" },
  keyHintSuffix: { zh: "，随时唤醒全部互动", en: "to interact with me" },
  tipsTitle: { zh: "小贴士", en: "Tips" },
  dontShowAgain: { zh: "下次不再显示", en: "Don't show again" },
  startPlaying: { zh: "开始玩耍", en: "Start Playing" },
} as const satisfies Record<string, LocalizedText>;

export interface Feature {
  /** An emoji, or "escape-image" for the escape icon picture. */
  icon: string;
  title: LocalizedText;
  /** Parts of the description; odd positions are drawn in bold. */
  description: { zh: readonly string[]; en: readonly string[] };
}

export const ESCAPE_ICON = "escape-image";

/** The guide's features; the settings page's help section shows the same list. */
export const FEATURES: readonly Feature[] = [
  {
    icon: "🐾",
    title: { zh: "摸我 / 拖拽", en: "Pet / Drag Me" },
    description: {
      zh: ["桌面上直接点击、拖拽我；在应用窗口上，按住 左 Ctrl + 点击！"],
      en: ["Click and drag me directly on the desktop; over app windows, hold Left Ctrl + click!"],
    },
  },
  {
    icon: "🗯️",
    title: { zh: "触发嘴替", en: "Trigger Mouthpiece" },
    description: {
      zh: ["按住 左 Ctrl，鼠标绕我画圈，左右或上下滑动，我替你吐槽！"],
      en: ["Hold Left Ctrl and circle, swipe left-right or up-down around me — I'll speak for you!"],
    },
  },
  {
    icon: "🎬",
    title: { zh: "应景回应", en: "Scene Reactions" },
    description: {
      zh: ["鼠标停留屏幕左上角/右下角时间区，打开 Office/聊天/视频/音乐/游戏/购物等应用、解锁电脑时，自动应景回应"],
      en: ["Hover the top-left corner or the bottom-right clock corner, open Office/chat/video/music/game/shopping apps, or unlock the PC — I react to the moment"],
    },
  },
  {
    icon: ESCAPE_ICON,
    title: { zh: "摸鱼遁", en: "Slack-Off Escape" },
    description: {
      zh: ["到点喊你暂停搬砖，溜达、望望远方，劳逸结合摸会儿鱼。去「设置 → 行为」调整间隔和时长"],
      en: ["I'll remind you to take a break and slack off now and then. Tune interval and length in Settings → Behavior"],
    },
  },
  {
    icon: "🛡️",
    title: { zh: "紧急避险", en: "Emergency Hide" },
    description: { zh: ["按下 Ctrl + Q，我瞬间消失！"], en: ["Press Ctrl + Q and I vanish instantly!"] },
  },
  {
    icon: "💃",
    title: { zh: "露一手", en: "Show Off" },
    description: {
      zh: [
        "选择精灵",
        "zu",
        "，右键「露一手」，或在任一精灵状态下按 Ctrl+D，zu随机秀才艺；表演中点我换下一支，双击收工。声音默认关，在「设置 → 行为」或右键菜单图标开关",
      ],
      en: [
        "Choose the pet ",
        "Doviru",
        ', right-click "Show Off", or press Ctrl+D with any pet selected — Doviru performs a random act; click me to switch clips, double-click to stop. Sound is off by default — toggle it in Settings → Behavior or the menu icon',
      ],
    },
  },
];

export const TIPS: readonly LocalizedText[] = [
  { zh: "悬浮应用窗口上不按左 Ctrl 时精灵「透明」不阻挡点击", en: 'Over app windows without Left Ctrl, I stay "transparent" and never block your clicks' },
  { zh: "精灵透明失效多半是「设置 → 高级 → 精灵点击透明」被关闭", en: 'If click-through stops working, it\'s usually "Settings → Advanced → Click-Through" being off' },
  { zh: "鼠标右键点击精灵进入操作功能页面", en: "Right-click me to open the action menu" },
];

export function fill_name(text: string, name: string): string {
  return text.split("{name}").join(name);
}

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
