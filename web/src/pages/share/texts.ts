// Every text of the share window and of the cards it draws, in both languages.

import type { LocalizedText } from "../../lib/language";
export { action_label, MOUTH_MODES } from "../../lib/mode_lists";
import { PRIMARY_HOST } from "../../lib/service_hosts";

/** The maker's site as the card names it: the primary host without a scheme. */
export const SITE_ADDRESS = PRIMARY_HOST;

export const CAPSULE: LocalizedText = {
  zh: `🐾 同款桌面小可爱，免费领养 → ${SITE_ADDRESS}`,
  en: `🐾 Adopt your own desktop buddy — free! → ${SITE_ADDRESS}`,
};

export const PAGE_TEXTS = {
  windowTitle: { zh: "分享这一刻", en: "Share This Moment" },
  subtitle: {
    zh: "把你的小可爱晒给朋友 · 卡片为动图，宠物与台词同步循环播放",
    en: "Share your little buddy — an animated card with pet and line looping in sync",
  },
  switchPet: { zh: "切换精灵", en: "Switch Pet" },
  moodTab: { zh: "💭 心情卡", en: "💭 Mood Card" },
  quoteTab: { zh: "❝ 金句卡", en: "❝ Quote Card" },
  weeklyTab: { zh: "📅 陪伴周报", en: "📅 Weekly Report" },
  template: { zh: "模板", en: "Template" },
  animSection: { zh: "动画", en: "Animation" },
  follow: { zh: "跟随当前", en: "Follow Current" },
  change: { zh: "更换动画", en: "Change" },
  pickerTitle: { zh: "选择动画", en: "Pick Animation" },
  danceLibSection: { zh: "「露一手」动画库", en: '"Show Off" Library' },
  danceEmpty: { zh: "动画库为空，先到设置里检查更新", en: "Library empty — check for updates in Settings" },
  lineSection: { zh: "台词", en: "Line" },
  sync: { zh: "同步精灵当前台词", en: "Sync pet's current line" },
  placeholder: { zh: "写一句此刻的心情…", en: "Write how you feel right now…" },
  library: { zh: "台词库", en: "Library" },
  shuffle: { zh: "换一句", en: "Shuffle" },
  libraryTitle: { zh: "台词库", en: "Line Library" },
  searchPlaceholder: { zh: "关键词过滤（中/英）…", en: "Filter by keyword (zh/en)…" },
  allModes: { zh: "全部", en: "All" },
  libraryEmpty: { zh: "没有匹配的台词", en: "No matching lines" },
  dataLabel: { zh: "周报数据", en: "Weekly Data" },
  dataNote: {
    zh: "📅 每周日 20:00 自动汇总本周数据生成，无需手动编辑",
    en: "📅 Auto-generated from this week's data every Sunday at 20:00 — no manual editing needed",
  },
  promoToggle: { zh: "安利给朋友", en: "Recommend to Friends" },
  promoDesc: { zh: "卡片带上推荐语和下载地址", en: "Adds a recommendation and download link to the card" },
  promoThanks: { zh: "已带上推荐语，谢谢安利 ❤️", en: "Recommendation added — thanks for sharing ❤️" },
  promoNote: {
    zh: `💝 完全自愿，默认关闭。开启后卡片底部会加上一句：${CAPSULE.zh}，朋友看到也能来领养一只～`,
    en: `💝 Fully optional, off by default. When on, the card footer adds: ${CAPSULE.en}, so friends can adopt one too~`,
  },
  exportLabel: { zh: "导出", en: "Export" },
  gif: { zh: "🎞 GIF", en: "🎞 GIF" },
  mp4: { zh: "🎬 MP4", en: "🎬 MP4" },
  keepAudio: { zh: "🔊 保留原声", en: "🔊 Original audio" },
  copy: { zh: "📋 复制图片", en: "📋 Copy Image" },
  hint: {
    zh: "💡 GIF 适合微信/QQ 聊天直接播放；小红书、抖音建议用 MP4。",
    en: "💡 GIF plays right in chat apps; use MP4 for video platforms.",
  },
  working: { zh: "导出中…", en: "Exporting…" },
  copied: { zh: "已复制到剪贴板", en: "Copied to clipboard" },
  saved: { zh: "已保存", en: "Saved" },
  mp4Unsupported: { zh: "当前环境不支持 MP4 导出，请改用 GIF", en: "MP4 export isn't supported here — use GIF instead" },
  exportFailed: { zh: "导出失败：{e}", en: "Export failed: {e}" },
} as const satisfies Record<string, LocalizedText>;

export type PageTextKey = keyof typeof PAGE_TEXTS;

export const CARD_TEXTS = {
  moodDate: { zh: "{date} · {weekday} · 今日心情", en: "{date} · {weekday} · Today's Mood" },
  weeklyTitle: { zh: "第 {n} 周 · {range}", en: "Week {n} · {range}" },
  lines: { zh: "台词句数", en: "Lines Spoken" },
  companion: { zh: "陪你工作", en: "Time With You" },
  escapes: { zh: "摸鱼遁次数", en: "Slack-Off Escapes" },
  intimacy: { zh: "亲密度等级", en: "Intimacy" },
  intimacyValue: { zh: "{n} 星", en: "Level {n}" },
  countUnit: { zh: "{n} 句", en: "{n}" },
  escapeUnit: { zh: "{n} 次", en: "{n}" },
  bestMoment: { zh: "本周最佳瞬间", en: "Best Moment" },
  weeklyEmpty: { zh: "本周还没有陪伴数据，先和精灵相处一会儿吧", en: "No data this week yet — go spend some time with your buddy" },
} as const satisfies Record<string, LocalizedText>;

export const WEEKDAYS: Readonly<Record<"zh" | "en", readonly string[]>> = {
  zh: ["周日", "周一", "周二", "周三", "周四", "周五", "周六"],
  en: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
};

export const MONTHS_EN = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"] as const;

export const WATERMARK = "Tovik Felba 🐾";
