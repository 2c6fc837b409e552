// Moments of the user's day that the pet notices: the cursor resting in a corner,
// the pet on the taskbar, the application in front and the return from a locked screen.

import { read_stored_json, write_stored } from "../../../lib/pet_share_state";
import { STORAGE_KEYS } from "../../../lib/storage_keys";
import type { LinePair } from "./lines_tables";
import { text_for_language } from "./lines_tables";
import { random_index, setting_bool, setting_str, type BaseDeps, type Invoke, type SettingsJson } from "../pet_host";

export type SceneKey =
  | "corner-tl"
  | "corner-time"
  | "taskbar"
  | "app-office"
  | "app-browser"
  | "app-video"
  | "app-shopping"
  | "app-social"
  | "app-code"
  | "app-chat"
  | "app-meeting"
  | "app-music"
  | "app-game"
  | "system-unlock";

export type SceneAnswer = "gated" | "gap" | "cooldown" | "fired";

export const SCENE_POLL_MS = 500;
export const SCENE_GAP_MS = 5_000;
export const APP_SCENE_COOLDOWN_MS = 600_000;
export const SLEEPING_LINE_EVERY_MS = 30_000;
export const SCENE_LINE_TTL_MS = 3_500;

const SCENE_ANIMATIONS: Readonly<Record<SceneKey, string>> = {
  "corner-tl": "jumping",
  "corner-time": "waiting",
  taskbar: "running",
  "app-office": "failed",
  "app-browser": "waving",
  "app-video": "waving",
  "app-shopping": "running",
  "app-social": "jumping",
  "app-code": "review",
  "app-chat": "waving", // or "failed", even odds at each firing
  "app-meeting": "doze",
  "app-music": "review",
  "app-game": "jumping",
  "system-unlock": "shy",
};

const l = (text: string, textEn: string): LinePair => ({ text, textEn });

export const SCENE_LINES: Readonly<Partial<Record<SceneKey, readonly LinePair[]>>> = {
  "corner-tl": [l("那里有什么？", "What's over there?"), l("左上角有宝藏？", "Treasure in the corner?")],
  taskbar: [l("这么多任务？", "That's... a lot of tasks.")],
  "app-office": [l("看见表格就眼花...", "Spreadsheets make my eyes hurt..."), l("PPT做完了吗？没有。", "Slides done? Nope.")],
  "app-browser": [l("摸鱼冲浪？", "Scrolling instead of working?"), l("刷到什么好玩的了", "Find anything fun?")],
  "app-code": [l("逻辑已死，有事烧纸", "RIP logic. Press F to pay respects"), l("代码写完了吗", "Is the code done yet?")],
  "app-chat": [l("又有消息轰炸...", "Notification overload again..."), l("聊天呢！", "Chitchatting, huh!")],
  "app-meeting": [l("这会议...开到什么时候...", "How long is this meeting gonna drag on...")],
  "app-video": [l("带我一个！", "Let me join!")],
  "app-music": [l("在听什么，分我一只耳机", "Whatcha listening to? Share an earbud!")],
  "app-game": [l("带带我！", "Carry me!")],
  "app-shopping": [l("又在买买买？", "Adding to cart again?")],
  "app-social": [l("有什么好吃的推荐！", "Got any good food recs?")],
  "system-unlock": [l("你回来啦！想你了！", "You're back! I missed you!")],
};

const APPS = {
  meetingExe: ["wemeet"],
  workChat: ["lark", "feishu", "dingtalk"],
  meetingTitle: ["会议", "meeting"],
  chat: ["wechat", "wxwork", "tim", "qq"],
  music: ["cloudmusic", "qqmusic", "kugou", "kuwo", "spotify", "foobar2000"],
  game: ["steam", "wegame", "league of legends", "leagueclient", "yuanshen", "valorant", "cs2", "overwatch"],
  browser: ["chrome", "msedge", "firefox", "360se", "360chrome", "qqbrowser", "sogouexplorer", "brave", "arc"],
  videoTitle: ["哔哩哔哩", "bilibili", "爱奇艺", "腾讯视频", "优酷", "youtube", "抖音", "芒果tv"],
  shoppingTitle: ["淘宝", "天猫", "京东", "拼多多", "闲鱼", "taobao", "tmall", "jd.com"],
  socialTitle: ["微博", "小红书", "知乎", "豆瓣", "weibo", "xiaohongshu"],
  office: ["winword", "excel", "powerpnt", "wps", "et", "wpp", "wpsoffice"],
  code: ["code", "cursor", "devenv", "idea", "pycharm", "webstorm", "notepad++", "sublime", "trae", "windowsterminal", "wezterm", "alacritty", "pwsh", "powershell", "cmd"],
} as const;

const has_any = (text: string, list: readonly string[]) => list.some((entry) => text.includes(entry));

export function is_app_scene(key: string): boolean {
  return key.startsWith("app-");
}

export function classify_foreground_app(exe_name: string, title: string): SceneKey | null {
  const exe = exe_name.toLowerCase();
  const t = title.toLowerCase();
  if (exe === "") return null;
  if (has_any(exe, APPS.meetingExe)) return "app-meeting";
  if (has_any(exe, APPS.workChat)) return has_any(t, APPS.meetingTitle) ? "app-meeting" : "app-chat";
  const chat = APPS.chat.some((entry) =>
    entry === "qq" ? exe.includes("qq") && !exe.includes("qqmusic") && !exe.includes("qqbrowser") : exe.includes(entry),
  );
  if (chat) return "app-chat";
  if (has_any(exe, APPS.music)) return "app-music";
  if (has_any(exe, APPS.game)) return "app-game";
  if (has_any(exe, APPS.browser)) {
    if (has_any(t, APPS.videoTitle)) return "app-video";
    if (has_any(t, APPS.shoppingTitle)) return "app-shopping";
    if (has_any(t, APPS.socialTitle)) return "app-social";
    return "app-browser";
  }
  if (has_any(exe, APPS.office)) return "app-office";
  if (has_any(exe, APPS.code)) return "app-code";
  return null;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What scenes read of the rest of the page. Screen values are physical pixels. */
export interface SceneInputs {
  cursor(): { x: number; y: number } | null;
  work_area(): Rect | null;
  /** The pet window's centre on the screen. */
  pet_centre(): { x: number; y: number } | null;
  dozing(): boolean;
  page_visible(): boolean;
  boss_hidden(): boolean;
  escape_idle(): boolean;
  dragging(): boolean;
  dancing(): boolean;
}

export interface SceneDeps extends BaseDeps {
  invoke: Invoke;
  settings(): SettingsJson | null;
  inputs: SceneInputs;
  /** Plays the animation three times when the pet has it. */
  play_chain(animation: string, repeats: number): void;
  show_bubble(text: string, options?: { ttlMs?: number }): void;
  sleeping_line(): string;
  time_of_day_line(): string | null;
  reset_timed_clock(): void;
}

interface Zone {
  since: number;
  fired: boolean;
}

interface CooldownRecord {
  lastScene: string;
  firedAt: Record<string, number>;
}

export class SceneDetector {
  private poll_tick = 0;
  private last_class: SceneKey | null = null;
  private stable_count = 0;
  private readonly zones: Record<"corner-tl" | "corner-time" | "taskbar", Zone> = {
    "corner-tl": { since: 0, fired: false },
    "corner-time": { since: 0, fired: false },
    taskbar: { since: 0, fired: false },
  };
  private pending: SceneKey | null = null;
  private last_fire_at = 0;
  private last_fired_scene = "";
  private last_sleeping_at = 0;

  constructor(private readonly deps: SceneDeps) {}

  /** Every 500 ms from the pet's load. */
  poll(): void {
    if (this.pending !== null) {
      const key = this.pending;
      if (this.fire_scene(key) !== "gap") this.pending = null;
    }
    const d = this.deps;
    const cursor = d.inputs.cursor();
    const work = d.inputs.work_area();
    if (work && cursor) {
      const { x, y } = cursor;
      const { x: X, y: Y, width: W, height: H } = work;
      this.zone("corner-tl", X <= x && x < X + 0.15 * W && Y <= y && y < Y + 0.15 * H, 3_000);
      this.zone("corner-time", X + 0.88 * W <= x && x <= X + W + 400 && Y + 0.88 * H <= y && y <= Y + H + 200, 2_000);
    }
    if (work) {
      const centre = d.inputs.pet_centre();
      const roam = setting_str(d.settings(), "roamMode", "fixed");
      const on_taskbar =
        roam !== "bottom-stroll" &&
        centre !== null &&
        work.x <= centre.x &&
        centre.x <= work.x + work.width &&
        work.y + 0.92 * work.height <= centre.y &&
        centre.y <= work.y + work.height;
      this.zone("taskbar", on_taskbar, 3_000);
    }
    this.poll_tick += 1;
    if (this.poll_tick % 2 === 0) void this.ask_foreground();
  }

  private zone(key: keyof SceneDetector["zones"], inside: boolean, rest_ms: number): void {
    const z = this.zones[key];
    if (!inside) {
      z.since = 0;
      z.fired = false;
      return;
    }
    const now = this.deps.clock();
    if (z.since === 0) z.since = now;
    if (!z.fired && now - z.since > rest_ms) {
      z.fired = true;
      this.request_scene(key);
    }
  }

  private async ask_foreground(): Promise<void> {
    let reply: unknown;
    try {
      reply = await this.deps.invoke("get_foreground_app");
    } catch {
      return;
    }
    const app = reply as { exeName?: unknown; title?: unknown } | null;
    const key =
      app && typeof app === "object" && typeof app.exeName === "string"
        ? classify_foreground_app(app.exeName, typeof app.title === "string" ? app.title : "")
        : null;
    if (key === null) {
      this.last_class = null;
      this.stable_count = 0;
      return;
    }
    if (key === this.last_class) this.stable_count += 1;
    else {
      this.last_class = key;
      this.stable_count = 1;
    }
    if (this.stable_count >= 2) this.request_scene(key);
  }

  request_scene(key: SceneKey): SceneAnswer {
    const answer = this.fire_scene(key);
    if (answer === "gap") this.pending = key;
    return answer;
  }

  /** "system-unlocked": fired at once; a refusal for spacing is dropped, not kept. */
  on_system_unlocked(): void {
    this.fire_scene("system-unlock");
  }

  /** A new mouth mode starts the scenes afresh. */
  on_settings_changed(previous: SettingsJson | null, next: SettingsJson): void {
    if (previous === null || !("mouthMode" in next) || previous.mouthMode === next.mouthMode) return;
    this.last_fire_at = 0;
    this.last_fired_scene = "";
    this.pending = null;
    try {
      this.deps.storage?.removeItem(STORAGE_KEYS.sceneCooldown);
    } catch {
      // Unreachable storage has no record to remove.
    }
  }

  fire_scene(key: SceneKey): SceneAnswer {
    const d = this.deps;
    const s = d.settings();
    const lines_on = setting_bool(s, "linesEnabled", true) && setting_bool(s, "sceneLinesEnabled", true);
    const now = d.clock();
    if (d.inputs.dozing()) {
      if (lines_on && now - this.last_sleeping_at > SLEEPING_LINE_EVERY_MS) {
        this.last_sleeping_at = now;
        d.show_bubble(d.sleeping_line());
      }
      return "gated";
    }
    const i = d.inputs;
    if (!lines_on || !i.page_visible() || i.boss_hidden() || !i.escape_idle() || i.dragging() || i.dancing()) return "gated";
    if (now - this.last_fire_at < SCENE_GAP_MS) return "gap";
    const app = is_app_scene(key);
    let record: CooldownRecord | null = null;
    if (app) {
      record = this.read_cooldown();
      const last = this.last_fired_scene !== "" ? this.last_fired_scene : record.lastScene;
      if (key === last && now - (record.firedAt[key] ?? 0) < APP_SCENE_COOLDOWN_MS) return "cooldown";
    }
    this.last_fire_at = now;
    this.last_fired_scene = key;
    if (record) {
      record.lastScene = key;
      record.firedAt[key] = now;
      write_stored(d.storage, STORAGE_KEYS.sceneCooldown, JSON.stringify(record));
    }
    const animation = key === "app-chat" ? (d.random() < 0.5 ? "waving" : "failed") : SCENE_ANIMATIONS[key];
    d.play_chain(animation, 3);
    const text = key === "corner-time" ? d.time_of_day_line() : this.scene_line(key, setting_str(s, "language", "zh-CN"));
    if (text !== null) d.show_bubble(text, { ttlMs: SCENE_LINE_TTL_MS });
    d.reset_timed_clock();
    return "fired";
  }

  private scene_line(key: SceneKey, language: string): string | null {
    const rows = SCENE_LINES[key];
    if (!rows || rows.length === 0) return null;
    return text_for_language(rows[random_index(this.deps.random, rows.length)]!, language);
  }

  private read_cooldown(): CooldownRecord {
    const v = read_stored_json(this.deps.storage, STORAGE_KEYS.sceneCooldown) as Record<string, unknown> | null;
    const record: CooldownRecord = { lastScene: "", firedAt: {} };
    if (typeof v !== "object" || v === null || Array.isArray(v)) return record;
    if (typeof v.lastScene === "string") record.lastScene = v.lastScene;
    if (typeof v.firedAt === "object" && v.firedAt !== null && !Array.isArray(v.firedAt)) {
      for (const [k, at] of Object.entries(v.firedAt as Record<string, unknown>)) if (typeof at === "number") record.firedAt[k] = at;
    }
    return record;
  }
}
