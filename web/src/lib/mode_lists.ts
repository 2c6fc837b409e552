// Lists shared by the settings, menu and share pages: the roam and mouth modes
// in the order they are offered, and the display names of animations.

import { pick_text, type LocalizedText } from "./language";

export interface ModeOption extends LocalizedText {
  id: string;
}

export const ROAM_MODES: readonly ModeOption[] = [
  { id: "bottom-stroll", zh: "底部散步", en: "Bottom Stroll" },
  { id: "fixed", zh: "固定位置", en: "Fixed Position" },
  { id: "random-roam", zh: "随机漫步", en: "Random Roam" },
  { id: "window-top", zh: "窗口顶部", en: "Window Top" },
  { id: "tease", zh: "跟随鼠标", en: "Follow Mouse" },
];

export const MOUTH_MODES: readonly ModeOption[] = [
  { id: "coasting", zh: "摆烂", en: "Coasting" },
  { id: "salty", zh: "吐槽", en: "Salty" },
  { id: "awkward", zh: "社恐", en: "Awkward" },
  { id: "hype", zh: "打气", en: "Hype" },
  { id: "simp", zh: "恋爱脑", en: "Simp" },
];

const ACTION_LABELS: Readonly<Record<string, LocalizedText>> = {
  waving: { zh: "注意", en: "Attention" },
  jumping: { zh: "兴奋", en: "Excited" },
  failed: { zh: "沮丧", en: "Frustrated" },
  waiting: { zh: "等待", en: "Waiting" },
  running: { zh: "努力", en: "Trying" },
  review: { zh: "思考", en: "Reviewing" },
  doze: { zh: "打盹", en: "Doze" },
  shy: { zh: "哎呀", en: "Oops" },
  oops: { zh: "哎呀", en: "Oops" },
  stretch: { zh: "伸懒腰", en: "Stretch" },
  idle: { zh: "待机", en: "Idle" },
  "heart-hands": { zh: "比心", en: "Heart Hands" },
  "running-right": { zh: "向右走", en: "Walk Right" },
  "dig-hole": { zh: "摸鱼遁", en: "Slack-Off Escape" },
  "ufo-abduct": { zh: "摸鱼遁", en: "Slack-Off Escape" },
};

/** An animation's display name; a name without one is shown as it is. */
export function action_label(animation: string, language: string): string {
  const label = Object.hasOwn(ACTION_LABELS, animation) ? ACTION_LABELS[animation] : undefined;
  if (!label) return animation;
  return pick_text(label, language);
}
