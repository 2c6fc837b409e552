import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../../src/lib/storage_keys";
import { system_timers } from "../../src/lib/timers";
import { invoke, use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import { SceneDetector, classify_foreground_app, type SceneInputs } from "../../src/pages/pet/speech/scenes";
import type { SettingsJson } from "../../src/pages/pet/pet_host";
import { MemoryStorage } from "../support/memory_storage";
import { seeded } from "./fixtures";

describe("classifying the foreground application", () => {
  it.each([
    ["QQ.exe", "", "app-chat"],
    ["QQMusic.exe", "", "app-music"],
    ["QQBrowser.exe", "", "app-browser"],
    ["League of Legends.exe", "", "app-game"],
    ["SearchHost.exe", "", "app-browser"],
    ["chrome.exe", "【bilibili】淘宝 好物", "app-video"],
    ["msedge.exe", "京东 - jd.com", "app-shopping"],
    ["firefox.exe", "知乎 - 有问题", "app-social"],
    ["chrome.exe", "Docs", "app-browser"],
    ["Feishu.exe", "周会议", "app-meeting"],
    ["Feishu.exe", "消息", "app-chat"],
    ["wemeet.exe", "", "app-meeting"],
    ["WINWORD.EXE", "", "app-office"],
    ["Code.exe", "", "app-code"],
    ["notepad.exe", "", null],
    ["", "bilibili", null],
  ])("%s titled %s is %s", (exe, title, key) => {
    expect(classify_foreground_app(exe, title)).toBe(key);
  });
});

describe("scene detector", () => {
  let shell: FakeShell;
  let storage: MemoryStorage;
  let settings: SettingsJson;
  let flags: Record<keyof SceneInputs, unknown>;
  let chains: string[];
  let bubbles: { text: string; ttlMs?: number }[];
  let resets: number;
  let foreground: unknown;
  let scenes: SceneDetector;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
    shell = new FakeShell("pet");
    use_transport(shell);
    foreground = null;
    shell.handle("get_foreground_app", () => foreground);
    storage = new MemoryStorage();
    settings = { language: "en", roamMode: "fixed" };
    flags = {
      cursor: { x: 1000, y: 500 },
      work_area: { x: 0, y: 0, width: 1920, height: 1040 },
      pet_centre: { x: 960, y: 600 },
      dozing: false,
      page_visible: true,
      boss_hidden: false,
      escape_idle: true,
      dragging: false,
      dancing: false,
    };
    chains = [];
    bubbles = [];
    resets = 0;
    const inputs = Object.fromEntries(Object.keys(flags).map((k) => [k, () => flags[k as keyof SceneInputs]])) as unknown as SceneInputs;
    scenes = new SceneDetector({
      clock: Date.now,
      random: seeded(9),
      timers: system_timers,
      storage,
      invoke: (cmd, args) => invoke(cmd, args),
      settings: () => settings,
      inputs,
      play_chain: (a, n) => void chains.push(`${a}x${n}`),
      show_bubble: (text, o = {}) => void bubbles.push({ text, ...o }),
      sleeping_line: () => "I'm sleeping, don't disturb me!",
      time_of_day_line: () => "tea time",
      reset_timed_clock: () => void resets++,
    });
  });
  afterEach(() => vi.useRealTimers());

  const poll_for = async (ms: number) => {
    for (let t = 0; t < ms; t += 500) {
      scenes.poll();
      await vi.advanceTimersByTimeAsync(500);
    }
  };

  it("the top-left corner fires after 3 s of rest, once per stay", async () => {
    flags.cursor = { x: 10, y: 10 };
    await poll_for(3_500); // a rest of exactly 3 s is not enough
    expect(chains).toEqual([]);
    await poll_for(500);
    expect(chains).toEqual(["jumpingx3"]);
    expect(["What's over there?", "Treasure in the corner?"]).toContain(bubbles[0]!.text);
    expect(bubbles[0]!.ttlMs).toBe(3_500);
    await poll_for(10_000);
    expect(chains).toHaveLength(1);
    flags.cursor = { x: 1000, y: 500 };
    await poll_for(500);
    flags.cursor = { x: 10, y: 10 };
    await poll_for(4_000);
    expect(chains).toHaveLength(2);
  });

  it("the clock corner says the time-of-day line; the taskbar waits for a roam mode other than bottom-stroll", async () => {
    flags.cursor = { x: 1900, y: 1030 };
    await poll_for(3_000);
    expect(bubbles.map((b) => b.text)).toEqual(["tea time"]);
    settings.roamMode = "bottom-stroll";
    flags.cursor = { x: 1000, y: 500 };
    flags.pet_centre = { x: 960, y: 1000 };
    await poll_for(10_000);
    expect(chains).toEqual(["waitingx3"]);
    settings.roamMode = "fixed";
    await poll_for(4_000);
    expect(chains).toEqual(["waitingx3", "runningx3"]);
  });

  it("an application scene needs two equal answers and then holds a 10 min cooldown", async () => {
    foreground = { exeName: "WeChat.exe", title: "WeChat" };
    await poll_for(1_500);
    expect(chains).toEqual([]);
    await poll_for(500);
    expect(chains).toHaveLength(1);
    expect(["wavingx3", "failedx3"]).toContain(chains[0]);
    expect(storage.json(STORAGE_KEYS.sceneCooldown)).toEqual({ lastScene: "app-chat", firedAt: { "app-chat": Date.now() - 500 } });
    await poll_for(60_000);
    expect(chains).toHaveLength(1);
    // Another application speaks after the gap, and the chat may speak again right after.
    foreground = { exeName: "chrome.exe", title: "news" };
    await poll_for(2_000);
    foreground = { exeName: "WeChat.exe", title: "" };
    await poll_for(7_000);
    expect(chains.slice(1)).toEqual(["wavingx3", expect.stringMatching(/^(waving|failed)x3$/)]);
  });

  it("the cooldown outlives a reload", () => {
    storage.setItem(STORAGE_KEYS.sceneCooldown, JSON.stringify({ lastScene: "app-code", firedAt: { "app-code": Date.now() - 60_000 } }));
    expect(scenes.fire_scene("app-code")).toBe("cooldown");
    expect(scenes.fire_scene("app-game")).toBe("fired");
    vi.advanceTimersByTime(5_000);
    expect(scenes.fire_scene("app-code")).toBe("fired");
  });

  it("a scene refused for spacing fires from the pending slot once the gap is over", async () => {
    expect(scenes.fire_scene("system-unlock")).toBe("fired");
    expect(scenes.request_scene("corner-tl")).toBe("gap");
    scenes.on_system_unlocked();
    await poll_for(5_000);
    expect(chains).toEqual(["shyx3"]);
    await poll_for(500);
    expect(chains).toEqual(["shyx3", "jumpingx3"]);
    expect(resets).toBe(2);
  });

  it.each([
    ["scene lines off", () => void (settings.sceneLinesEnabled = false)],
    ["lines off", () => void (settings.linesEnabled = false)],
    ["boss key", () => void (flags.boss_hidden = true)],
    ["dance", () => void (flags.dancing = true)],
    ["escape", () => void (flags.escape_idle = false)],
    ["drag", () => void (flags.dragging = true)],
    ["hidden page", () => void (flags.page_visible = false)],
  ])("%s gates every scene, animation included", (_, set) => {
    set();
    expect(scenes.fire_scene("corner-tl")).toBe("gated");
    expect(chains).toEqual([]);
    expect(bubbles).toEqual([]);
  });

  it("while dozing only the sleeping line comes, at most every 30 s", () => {
    flags.dozing = true;
    for (let i = 0; i < 4; i++) {
      expect(scenes.fire_scene("corner-tl")).toBe("gated");
      vi.advanceTimersByTime(10_001);
    }
    expect(bubbles.map((b) => b.text)).toEqual(["I'm sleeping, don't disturb me!", "I'm sleeping, don't disturb me!"]);
    expect(chains).toEqual([]);
  });

  it("a new mouth mode clears the spacing, the pending scene and the cooldown record", () => {
    scenes.fire_scene("app-music");
    expect(scenes.request_scene("app-music")).toBe("gap");
    scenes.on_settings_changed({ mouthMode: "coasting" }, { mouthMode: "salty" });
    expect(storage.getItem(STORAGE_KEYS.sceneCooldown)).toBeNull();
    expect(scenes.fire_scene("app-music")).toBe("fired");
  });

  it("a failing foreground call changes nothing", async () => {
    shell.handle("get_foreground_app", () => {
      throw "not bound";
    });
    await poll_for(5_000);
    expect(chains).toEqual([]);
  });
});
