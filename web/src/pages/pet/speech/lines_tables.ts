// The pet's built-in lines: reactions, once-a-day behaviour lines, roam-mode
// lines and the karma chant, each in Chinese and English.

import { MOUTH_MODES } from "../../../lib/mode_lists";

export interface LinePair {
  text: string;
  textEn: string;
}

export const REACTION_LINES = {
  doubleClick: { text: "想我了？", textEn: "Miss me?" },
  hover: { text: "舒服~", textEn: "Feels good~" },
  rapidClick: { text: "别点了别点了！", textEn: "Stop clicking! Stop clicking!" },
  roughDrag: { text: "呜…轻一点…", textEn: "Ow... easy, easy..." },
  bossReturn: { text: "我回来了！", textEn: "I'm back!" },
  levelUp: { text: "我们升级啦！{N}星～", textEn: "We leveled up! {N} stars!~" },
  goodMorning: { text: "早安！今天也要加油鸭", textEn: "Morning! Let's crush today~" },
  goodNight: { text: "晚安，辛苦啦", textEn: "Night night! You did great today~" },
  gesturePlaceholder: { text: "头晕晕…", textEn: "Dizzy..." },
  updateFound: {
    text: "发现新版本 v{V}，去『设置 → 关于』更新我~",
    textEn: "New version v{V} found! Update me via Settings → About~",
  },
  importSuccess: { text: "新伙伴{N}已置入桌面！", textEn: "Your new buddy {N} is on your desktop!" },
  importStart: { text: "正在接收新伙伴，稍等一下~", textEn: "Receiving your new buddy, hold on~" },
  importFailed: { text: "置入失败：{V}", textEn: "Couldn't add your buddy: {V}" },
  sleeping: { text: "我在睡觉，别打搅我！", textEn: "I'm sleeping, don't disturb me!" },
  gateTip: {
    text: "当我出现在应用窗口内时，请用【Ctrl+鼠标左键】点击或移动我",
    textEn: "When I'm over an app window, hold Ctrl + left-click to click or move me",
  },
} as const satisfies Record<string, LinePair>;

export type ReactionKey = keyof typeof REACTION_LINES;

export const BEHAVIOUR_LINES = {
  sleep: { text: "我睡了，你继续", textEn: "I'm off to bed. You keep going!" },
  snore: { text: "呼噜呼噜…", textEn: "Zzz... *snore*..." },
  startle: { text: "吓我一跳！", textEn: "You scared me!" },
  offwork: { text: "下班倒计时开始！", textEn: "Countdown to clock-out starts NOW!" },
  lateNight: { text: "还不睡？我困了…", textEn: "Still up? I'm sleepy..." },
} as const satisfies Record<string, LinePair>;

export type BehaviourLineKey = keyof typeof BEHAVIOUR_LINES;

export const ROAM_MODE_LINES: Readonly<Record<string, LinePair>> = {
  "bottom-stroll": { text: "我去楼下转转~", textEn: "Off for a stroll down below~" },
  fixed: { text: "好嘞，我就守在这儿", textEn: "Got it, I'll stay right here." },
  "random-roam": { text: "随便逛逛，摸鱼式散步", textEn: "Just wandering around~" },
  "window-top": { text: "我上去站高点看看", textEn: "Going up top for the view~" },
  tease: { text: "跟定你了，走哪跟哪", textEn: "Following you everywhere~" },
};

export const KARMA_LINES: readonly (LinePair & { weight: number })[] = [
  { text: "功德+1", textEn: "+1 karma", weight: 70 },
  { text: "功德+10", textEn: "+10 karma", weight: 25 },
  { text: "功德+100", textEn: "+100 karma", weight: 5 },
];

/** Action words of identity lines and the animation each stands for. */
export const ACTION_WORD_ANIMATIONS: Readonly<Record<string, string>> = {
  注意: "waving",
  兴奋: "jumping",
  沮丧: "failed",
  等待: "waiting",
  努力: "running",
  原地跑: "running",
  思考: "review",
  审查: "review",
  打盹: "doze",
  瞌睡: "doze",
  哎呀: "shy",
  害羞: "shy",
  闯祸了: "oops",
  伸懒腰: "stretch",
  待机: "idle",
};

/** The tag a line must carry to suit the animation being played. */
export const ANIMATION_ACTION_TAGS: Readonly<Record<string, string>> = {
  waving: "alert",
  jumping: "excited",
  failed: "frustrated",
  waiting: "waiting",
  running: "running",
  review: "thinking",
  doze: "sleepy",
  sleep: "sleepy",
  shy: "shy",
  oops: "shy",
};

const MOUTH_MODE_IDS: readonly string[] = MOUTH_MODES.map((m) => m.id);

const OLD_MOUTH_MODES: Readonly<Record<string, string>> = {
  layflat: "coasting",
  angry: "salty",
  "social-anxiety": "awkward",
  motivational: "hype",
  "love-brain": "simp",
};

export function normalise_mouth_mode(mode: unknown): string {
  if (typeof mode !== "string") return "coasting";
  if (MOUTH_MODE_IDS.includes(mode)) return mode;
  return OLD_MOUTH_MODES[mode] ?? "coasting";
}

export function text_for_language(pair: LinePair, language: string): string {
  return language === "en" && pair.textEn !== "" ? pair.textEn : pair.text;
}

export function custom_line_chance(n: number): number {
  if (n <= 0) return 0;
  return 0.07 + ((Math.min(n, 50) - 1) / 49) * 0.18;
}

export function pick_karma_line(random: () => number): LinePair {
  const r = random() * 100;
  let sum = 0;
  for (const row of KARMA_LINES) {
    sum += row.weight;
    if (sum > r) return row;
  }
  return KARMA_LINES[KARMA_LINES.length - 1]!;
}
