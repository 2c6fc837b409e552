import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsDraft } from "../../src/pages/settings/settings_draft";
import {
  action_animations,
  card_name,
  cut_code_points,
  hearts_view,
  merge_incoming,
  names_after_edit,
  next_pet_id,
  opacity_to_slider,
  press_reset,
  react_to_settings_changed,
  scale_to_slider,
  slider_to_opacity,
  slider_to_scale,
  slider_to_speed,
  speed_to_slider,
  step_font_size,
  toggle_pool_entry,
} from "../../src/pages/settings/settings_form";
import { system_timers } from "../../src/lib/timers";
import { BUILTIN_PETS, default_settings, imported_pet, MANIFEST } from "./harness";

describe("control mappings", () => {
  it.each([
    ["scale 1.5 ↔ size 150", () => [scale_to_slider(1.5), slider_to_scale(150)], [150, 1.5]],
    ["opacity slider 0 stores 100", () => [slider_to_opacity(0), opacity_to_slider(100)], [100, 0]],
    ["opacity slider 80 stores 20", () => [slider_to_opacity(80), opacity_to_slider(20)], [20, 80]],
    ["walking speed 2.5x stores 10", () => [slider_to_speed(2.5), speed_to_slider(10)], [10, 2.5]],
  ])("%s", (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });

  it.each([
    [15, -1, 13],
    [15, 1, 16],
    [18, 1, 18],
    [12, -1, 12],
    [14, 1, 16],
    [13, -1, 12],
  ] as const)("font size %i with %i gives %i", (from, dir, to) => {
    expect(step_font_size(from, dir)).toBe(to);
  });
});

describe("pet card", () => {
  it.each([
    [null, "♥♡♡♡♡", "0/500", 0, 50],
    [{ petId: "x", score: 149.5, stars: 2 }, "♥♥♡♡♡", "150/500", 29.9, 1],
    [{ petId: "x", score: 300, stars: 4 }, "♥♥♥♥♡", "300/500", 60, 200],
    [{ petId: "x", score: 500, stars: 5 }, "♥♥♥♥♥", "500/500", 100, null],
  ])("%j", (record, hearts, score, progress, toNext) => {
    const view = hearts_view(record);
    expect(view.hearts).toBe(hearts);
    expect(view.score_text).toBe(score);
    expect(view.progress_pct).toBeCloseTo(progress);
    expect(view.to_next).toBe(toNext);
  });

  it.each([
    ["the next visible pet", "viza", [], "capybara"],
    ["wraps from the last to the first", "mochi", [], "zestimor"],
    ["skips hidden built-in pets", "capybara", ["xiaojue", "nene"], "mochi"],
    ["an active pet missing from the list takes the first", "gone", [], "zestimor"],
  ])("Switch Pet: %s", (_name, active, hidden, expected) => {
    const pets = [...BUILTIN_PETS, imported_pet("mochi", "麻薯")];
    const settings = { ...default_settings(), activePetId: active, hiddenBundledPetIds: hidden };
    expect(next_pet_id(settings, pets)).toBe(expected);
  });

  it("Switch Pet on an empty list does nothing", () => {
    expect(next_pet_id(default_settings(), [])).toBeNull();
  });

  it.each([
    ["the pending name of the active pet", { petNames: { zestimor: "阿泽" } }, { petId: "zestimor", text: "小泽" }, "zh", "小泽"],
    ["a pending name of another pet is not shown", { petNames: {} }, { petId: "viza", text: "x" }, "en", "Tovik"],
    ["the user's name", { petNames: { zestimor: "阿泽" } }, null, "en", "阿泽"],
    ["the catalogue name in Chinese", { petNames: { zestimor: "" } }, null, "zh", "泽斯莫"],
    ["the id of an unlisted pet", { activePetId: "ghost" }, null, "zh", "ghost"],
  ] as const)("name: %s", (_name, over, pending, lang, expected) => {
    expect(card_name({ ...default_settings(), ...over }, BUILTIN_PETS, pending, lang)).toBe(expected);
  });

  it.each([
    ["a trimmed name is stored", { viza: "a" }, "  喵喵 ", { viza: "a", zestimor: "喵喵" }],
    ["a blank name removes the entry", { zestimor: "old", viza: "a" }, "   ", { viza: "a" }],
  ])("%s", (_name, names, typed, expected) => {
    expect(names_after_edit(names, "zestimor", typed)).toEqual(expected);
  });

  it("names keep their first 24 code points; an emoji counts as one", () => {
    expect(cut_code_points("a".repeat(30), 24)).toBe("a".repeat(24));
    expect(cut_code_points("😀".repeat(30), 24)).toBe("😀".repeat(24));
  });
});

describe("action animations", () => {
  it.each([
    [1, ["jumping", "waving"]],
    [2, ["heart-hands", "jumping", "waving"]],
  ])("at %i stars", (stars, expected) => {
    expect(action_animations(MANIFEST, stars)).toEqual(expected);
  });

  it("no manifest offers nothing", () => {
    expect(action_animations(null, 5)).toEqual([]);
  });

  it("the first tick stores the whole default pool with the change", () => {
    const s = { ...default_settings(), clickActionPools: { viza: ["waving"] } };
    expect(toggle_pool_entry(s, "zestimor", ["jumping", "waving"], "waving", false)).toEqual({
      viza: ["waving"],
      zestimor: ["jumping"],
    });
    const stored = { ...s, clickActionPools: { zestimor: ["jumping"] } };
    expect(toggle_pool_entry(stored, "zestimor", ["jumping", "waving"], "jumping", true)).toEqual({ zestimor: ["jumping"] });
  });
});

describe("reset button", () => {
  it.each([
    ["a first press arms", 0, 10_000, "arm"],
    ["a second press 2.9 s later resets", 10_000, 12_900, "reset"],
    ["a second press 3.1 s later arms again", 10_000, 13_100, "arm"],
  ])("%s", (_name, armed, now, kind) => {
    expect(press_reset(armed, now).kind).toBe(kind);
  });
});

describe("incoming settings-changed", () => {
  it.each([
    ["same pet, listed", "zestimor", "zestimor", { refresh_pets: false, reload_pet: false }],
    ["another listed pet", "viza", "zestimor", { refresh_pets: false, reload_pet: true }],
    ["a pet imported elsewhere", "mochi", "zestimor", { refresh_pets: true, reload_pet: true }],
  ])("%s", (_name, active, shown, expected) => {
    const incoming = { ...default_settings(), activePetId: active };
    expect(react_to_settings_changed(incoming, BUILTIN_PETS, shown)).toEqual(expected);
  });

  it("keeps this page's unsaved keys over the payload", () => {
    const incoming = { ...default_settings(), language: "en", scale: 1 };
    expect(merge_incoming(incoming, { scale: 2 })).toMatchObject({ language: "en", scale: 2 });
    expect(merge_incoming(incoming, null)).toBe(incoming);
  });
});

describe("the debounced save", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function draft() {
    const sent: unknown[] = [];
    const warnings: string[] = [];
    const d = new SettingsDraft({
      timers: system_timers,
      save: (s) => {
        sent.push(structuredClone(s));
        return Promise.resolve();
      },
      changed: () => {},
      warn: (m) => warnings.push(m),
    });
    return { d, sent, warnings };
  }

  it("sends the whole settings once, 200 ms after the last change", () => {
    const { d, sent } = draft();
    d.load(default_settings());
    for (const scale of [1.1, 1.2, 1.5]) {
      d.patch({ scale });
      vi.advanceTimersByTime(150);
    }
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(sent).toEqual([{ ...default_settings(), scale: 1.5 }]);
  });

  it("does nothing before the settings are loaded", () => {
    const { d, sent } = draft();
    d.patch({ scale: 2 });
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([]);
    expect(d.settings).toBeNull();
  });

  it("an event during the wait keeps both the newer state and the local change", () => {
    const { d, sent } = draft();
    d.load(default_settings());
    d.patch({ scale: 2 });
    d.receive({ ...default_settings(), language: "en" });
    expect(d.settings).toMatchObject({ scale: 2, language: "en" });
    vi.advanceTimersByTime(200);
    expect(sent).toEqual([{ ...default_settings(), scale: 2, language: "en" }]);
    d.receive({ ...default_settings(), scale: 3 });
    expect(d.settings?.scale).toBe(3);
  });

  it("a pending save is sent at once on teardown; none is sent twice", () => {
    const { d, sent } = draft();
    d.load(default_settings());
    d.patch({ autoStart: true });
    d.flush();
    d.flush();
    vi.advanceTimersByTime(500);
    expect(sent).toEqual([{ ...default_settings(), autoStart: true }]);
  });

  it("a failed save is only a console warning", async () => {
    const warnings: string[] = [];
    const d = new SettingsDraft({
      timers: system_timers,
      save: () => Promise.reject("save: disk full"),
      changed: () => {},
      warn: (m) => warnings.push(m),
    });
    d.load(default_settings());
    d.patch({ scale: 2 });
    await vi.advanceTimersByTimeAsync(200);
    expect(warnings).toEqual(["set_settings failed"]);
    expect(d.settings?.scale).toBe(2);
  });
});
