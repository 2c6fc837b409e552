// The guide's texts: the onboarding window shows them as its card, the settings
// page as its help section.

import type { LocalizedText } from "./language";

export const KEY_HINT = {
  prefix: { zh: "按住", en: "Hold" },
  key: { zh: "左 Ctrl", en: "Left Ctrl" },
  suffix: { zh: "，随时唤醒全部互动", en: "to interact with me" },
} as const satisfies Record<string, LocalizedText>;

export interface GuideFeature {
  /** An emoji, or "escape-image" for the escape menu picture. */
  icon: string;
  title: LocalizedText;
  /** Parts of the description; the bold ones are drawn bold. */
  parts: { text: LocalizedText; bold?: boolean }[];
}

export const ESCAPE_IMAGE_ICON = "escape-image";

export const GUIDE_FEATURES: readonly GuideFeature[] = [
  {
    icon: "🐾",
    title: { zh: "摸我 / 拖拽", en: "Pet / Drag Me" },
    parts: [
      {
        text: {
          zh: "桌面上直接点击、拖拽我；在应用窗口上，按住 左 Ctrl + 点击！",
          en: "Click and drag me directly on the desktop; over app windows, hold Left Ctrl + click!",
        },
      },
    ],
  },
  {
    icon: "🗯️",
    title: { zh: "触发嘴替", en: "Trigger Mouthpiece" },
    parts: [
      {
        text: {
          zh: "按住 左 Ctrl，鼠标绕我画圈，左右或上下滑动，我替你吐槽！",
          en: "Hold Left Ctrl and circle, swipe left-right or up-down around me — I'll speak for you!",
        },
      },
    ],
  },
  {
    icon: "🎬",
    title: { zh: "应景回应", en: "Scene Reactions" },
    parts: [
      {
        text: {
          zh: "鼠标停留屏幕左上角/右下角时间区，打开 Office/聊天/视频/音乐/游戏/购物等应用、解锁电脑时，自动应景回应",
          en: "Hover the top-left corner or the bottom-right clock corner, open Office/chat/video/music/game/shopping apps, or unlock the PC — I react to the moment",
        },
      },
    ],
  },
  {
    icon: ESCAPE_IMAGE_ICON,
    title: { zh: "摸鱼遁", en: "Slack-Off Escape" },
    parts: [
      {
        text: {
          zh: "到点喊你暂停搬砖，溜达、望望远方，劳逸结合摸会儿鱼。去「设置 → 行为」调整间隔和时长",
          en: "I'll remind you to take a break and slack off now and then. Tune interval and length in Settings → Behavior",
        },
      },
    ],
  },
  {
    icon: "🛡️",
    title: { zh: "紧急避险", en: "Emergency Hide" },
    parts: [{ text: { zh: "按下 Ctrl + Q，我瞬间消失！", en: "Press Ctrl + Q and I vanish instantly!" } }],
  },
  {
    icon: "💃",
    title: { zh: "露一手", en: "Show Off" },
    parts: [
      { text: { zh: "选择精灵", en: "Choose the pet " } },
      { text: { zh: "zu", en: "Doviru" }, bold: true },
      {
        text: {
          zh: "，右键「露一手」，或在任一精灵状态下按 Ctrl+D，zu随机秀才艺；表演中点我换下一支，双击收工。声音默认关，在「设置 → 行为」或右键菜单图标开关",
          en: ', right-click "Show Off", or press Ctrl+D with any pet selected — Doviru performs a random act; click me to switch clips, double-click to stop. Sound is off by default — toggle it in Settings → Behavior or the menu icon',
        },
      },
    ],
  },
];

export const GUIDE_TIPS: readonly LocalizedText[] = [
  {
    zh: "悬浮应用窗口上不按左 Ctrl 时精灵「透明」不阻挡点击",
    en: 'Over app windows without Left Ctrl, I stay "transparent" and never block your clicks',
  },
  {
    zh: "精灵透明失效多半是「设置 → 高级 → 精灵点击透明」被关闭",
    en: 'If click-through stops working, it\'s usually "Settings → Advanced → Click-Through" being off',
  },
  { zh: "鼠标右键点击精灵进入操作功能页面", en: "Right-click me to open the action menu" },
];
