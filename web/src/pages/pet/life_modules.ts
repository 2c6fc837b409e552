// The pet page's speech, scenes, intimacy, escape, dance and weekly-stats parts,
// put together behind the small seams the page core calls. `create_life_modules`
// takes the core's page object (only the members named in `PageCore`) and gives
// back what the core drives: one object per part, the hooks for animation,
// region and settings changes, the timers and subscriptions, and the overlay.

import { h, type ComponentType } from "preact";
import { useEffect, useState } from "preact/hooks";
import { discover_api_base } from "../../lib/api_base";
import { page_storage } from "../../lib/storage_keys";
import type { StorageLike } from "../../lib/pet_share_state";
import { emit, invoke, listen, updater, type Unlisten } from "../../shell";
import { BubbleController, type BubbleGeometry, type ShowOptions, type SpriteBox } from "./speech/bubble";
import { DanceLayer } from "./dance/DanceLayer";
import { DancePlayer } from "./dance/dance_player";
import { EscapeController, AUTO_CHECK_MS, type AnimationInfo, type EscapePhase, type HitBand } from "./escape/escape";
import { EscapeTrace } from "./escape/EscapeTrace";
import { IntimacyClient, NEGLECT_CHECK_MS, type PageIntimacyKind } from "./intimacy/intimacy";
import { IntimacyOverlays } from "./intimacy/IntimacyOverlays";
import { LinesEngine, TIMED_CHECK_MS, type SaidLine } from "./speech/lines_engine";
import type { BehaviourLineKey, ReactionKey } from "./speech/lines_tables";
import { SCENE_POLL_MS, SceneDetector } from "./speech/scenes";
import { SpeechBubble } from "./speech/SpeechBubble";
import { SpeechEvents } from "./speech/speech_events";
import { Observable, type Emit, type Invoke, type SettingsJson, type Timers } from "./pet_host";
import { LiveStatePublisher, WeeklyStatsWriter } from "./weekly_stats";

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What these parts read and use of the page core. */
export interface PageCore {
  readonly state: {
    settings: SettingsJson | null;
    petId: string;
    bossHidden: boolean;
    dragging: boolean;
    menuOpen: boolean;
    pageHidden: boolean;
    chainActive: boolean;
    behaviour: { kind: string; until: number };
    lastInteractionAt: number;
    position: { x: number; y: number };
    workArea: Rect | null;
    scale: number;
    cursor: { x: number; y: number } | null;
    starTop: number | null;
  };
  readonly chains: { stop_chain(): void; play_chain(name: string, repeats?: number, restart?: boolean): void };
  readonly hit: {
    current: { top: number; bottom: number } | null;
    band: HitBand | null;
    region_of(name: string): { top: number; bottom: number } | null;
    lowest_bottom(): number | null;
  };
  readonly timers: Timers;
  now(): number;
  random(): number;
  settings(): SettingsJson | null;
  player(): { has(name: string): boolean; play(name: string, options?: { onFinished?: () => void }): void; stop(): void } | null;
  manifest(): { frame?: { width: number; height: number }; animations: Record<string, AnimationInfo> } | null;
  layout(): { box: SpriteBox; width: number; height: number };
  canvas(): HTMLElement | null;
  reset_behaviour(): void;
  ready(): boolean;
}

/** The page's outside world; the defaults are the shell and the browser. */
export interface LifeEnv {
  invoke: Invoke;
  emit: Emit;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;
  storage: StorageLike | null;
  api_base: () => Promise<string>;
  check_update: () => Promise<{ version: string } | null>;
  request_frame: (fn: () => void) => number;
  cancel_frame: (id: number) => void;
  /** Subscribes to the Escape key on the page; returns the stop. */
  on_escape_key: (fn: () => void) => () => void;
  warn: (message: string, error: unknown) => void;
}

export function browser_env(): LifeEnv {
  return {
    invoke: (cmd, args) => invoke(cmd, args),
    emit: (event, payload) => emit(event, payload),
    listen: (event, handler) => listen(event, handler),
    storage: page_storage(),
    api_base: discover_api_base,
    check_update: () => updater.check(),
    request_frame: (fn) => requestAnimationFrame(() => fn()),
    cancel_frame: (id) => cancelAnimationFrame(id),
    on_escape_key: (fn) => {
      const key = (event: KeyboardEvent) => {
        if (event.key === "Escape") fn();
      };
      window.addEventListener("keydown", key);
      return () => window.removeEventListener("keydown", key);
    },
    warn: (message, error) => console.warn(message, error),
  };
}

const STYLE_KEYS = ["bubbleStyle", "bubbleFontSizePx", "bubbleMaxWidthPx"];

export function create_life_modules(page: PageCore, env: LifeEnv = browser_env()) {
  const s = page.state;
  const base = { clock: () => page.now(), random: () => page.random(), timers: page.timers, storage: env.storage };
  const dozing = () => s.behaviour.kind === "doze" && page.now() < s.behaviour.until;
  // These parts place things by rows of 512-pixel frames; a sheet with other frame
  // heights is drawn scaled onto the same square, so its rows are converted first.
  const row = (r: number) => (r * 512) / Math.max(1, page.manifest()?.frame?.height ?? 512);
  const rows = (region: { top: number; bottom: number } | null) =>
    region ? { top: row(region.top), bottom: row(region.bottom + 1) - 1 } : null;
  const region_top = () => (page.hit.current ? row(page.hit.current.top) : null);
  let closed = false;
  // Phase and dancing are read before their owners exist (the parts refer to each other).
  let escape_phase: () => EscapePhase = () => "idle";
  let dancing: () => boolean = () => false;

  const weekly = new WeeklyStatsWriter(env.storage, base.clock);
  const live = new LiveStatePublisher(env.storage, base.clock, page.timers);

  const geometry: BubbleGeometry = {
    sprite_box: () => page.layout().box,
    region_top,
    lowest_bottom: () => {
      const lowest = page.hit.lowest_bottom();
      return lowest === null ? null : row(lowest + 1) - 1;
    },
    dance_edges: () => (dancing() ? dance.dance_edges() : null),
    window_top_css: () => s.position.y / s.scale,
    work_top_css: () => (s.workArea ? s.workArea.y / s.scale : null),
    window_width: () => page.layout().width,
    work_span_css: () =>
      s.workArea
        ? { left: (s.workArea.x - s.position.x) / s.scale, right: (s.workArea.x + s.workArea.width - s.position.x) / s.scale }
        : null,
  };

  const bubble = new BubbleController({
    timers: page.timers,
    settings: () => page.settings(),
    geometry,
    next_frame: (fn) => void env.request_frame(fn),
    on_shown: (text) => {
      weekly.count_line();
      live.set_live_line(text);
      lines.reset_timed_clock();
    },
  });
  const show_bubble = (text: string, options?: ShowOptions) => bubble.show_bubble(text, options);

  const intimacy: IntimacyClient = new IntimacyClient({
    ...base,
    invoke: env.invoke,
    emit: env.emit,
    settings: () => page.settings(),
    current_pet_id: () => s.petId,
    sprite_box: () => page.layout().box,
    region_top,
    play_chain: (name, repeats) => page.chains.play_chain(name, repeats),
    show_reaction: (key, values) => lines.show_reaction(key, values),
    dancing: () => dancing(),
    warn: env.warn,
  });

  const lines: LinesEngine = new LinesEngine({
    ...base,
    invoke: env.invoke,
    settings: () => page.settings(),
    show_bubble,
    award_line: () => void intimacy.award_intimacy("line", { noFloat: true }),
    activity: {
      boss_hidden: () => s.bossHidden,
      dragging: () => s.dragging,
      page_visible: () => !s.pageHidden,
      dozing,
      escape_idle: () => escape_phase() === "idle",
      menu_open: () => s.menuOpen,
      dancing: () => dancing(),
    },
    warn: env.warn,
  });

  const events = new SpeechEvents({
    timers: page.timers,
    settings: () => page.settings(),
    show_reaction: (key, values, ttl) => lines.show_reaction(key, values, ttl),
    check_update: env.check_update,
  });

  const canvas_style = () => page.canvas()?.style ?? null;
  // The cursor poll keeps the canvas at the pet's opacity and writes it only when
  // that changes; the escape fades from and back to that value, not to full.
  let normal_opacity: string | null = null;
  const opacity_value = (st: CSSStyleDeclaration, opacity: number): string => {
    if (normal_opacity === null) normal_opacity = st.opacity;
    return opacity === 1 ? normal_opacity || "1" : String(opacity);
  };

  const dance: DancePlayer = new DancePlayer({
    ...base,
    invoke: env.invoke,
    api_base: env.api_base,
    settings: () => page.settings(),
    boss_hidden: () => s.bossHidden,
    dragging: () => s.dragging,
    escape_idle: () => escape_phase() === "idle",
    page_visible: () => !s.pageHidden,
    closed: () => closed,
    stop_chain: () => page.chains.stop_chain(),
    set_chain_active: (active) => void (s.chainActive = active),
    hide_bubble: () => bubble.hide_bubble(),
    say_line: (line) => lines.say_line(line),
    reset_timed_clock: () => lines.reset_timed_clock(),
    publish_dance_file: (file) => live.set_live_dance_file(file),
    behaviour_to_idle: () => page.reset_behaviour(),
    play_idle: () => page.player()?.play("idle"),
    stop_sprite: () => page.player()?.stop(),
    sprite_box: () => page.layout().box,
    running_region: () => rows(page.hit.region_of("running")),
    current_region: () => rows(page.hit.current),
    request_frame: env.request_frame,
    cancel_frame: env.cancel_frame,
    warn: env.warn,
  });
  dancing = () => dance.dancing();

  const escape: EscapeController = new EscapeController({
    ...base,
    settings: () => page.settings(),
    boss_hidden: () => s.bossHidden,
    dragging: () => s.dragging,
    menu_open: () => s.menuOpen,
    page_visible: () => !s.pageHidden,
    dance: { dancing: () => dance.dancing(), switching: () => dance.switching(), stop: (idle) => dance.stop_dance(idle) },
    sprite: {
      animations: () => page.manifest()?.animations ?? null,
      has: (name) => page.player()?.has(name) ?? false,
      play: (name, on_finished) => page.player()?.play(name, on_finished ? { onFinished: on_finished } : {}),
      stop_chain: () => page.chains.stop_chain(),
      behaviour_to_idle: () => page.reset_behaviour(),
    },
    canvas: {
      clear_styles: () => {
        const st = canvas_style();
        if (!st) return;
        st.transition = st.visibility = "";
        if (normal_opacity !== null) st.opacity = normal_opacity;
        normal_opacity = null;
      },
      clear_transition: () => {
        const st = canvas_style();
        if (st) st.transition = "";
        normal_opacity = null;
      },
      fade_to: (opacity, ms) => {
        const st = canvas_style();
        if (!st) return;
        st.transition = `opacity ${ms}ms ease`;
        st.opacity = opacity_value(st, opacity);
      },
      set_opacity: (opacity) => {
        const st = canvas_style();
        if (!st) return;
        st.transition = "none";
        st.opacity = opacity_value(st, opacity);
      },
      set_visible: (visible) => {
        const st = canvas_style();
        if (st) st.visibility = visible ? "" : "hidden";
      },
    },
    layout: () => {
      const l = page.layout();
      return { band: page.hit.band, scale: s.scale, box: l.box, window_width: l.width, window_height: l.height };
    },
    show_bubble: (text, options) => bubble.show_bubble(text, options),
    hide_bubble: () => bubble.hide_bubble(),
    count_escape: () => weekly.count_escape(),
  });
  escape_phase = () => escape.phase();

  const scenes = new SceneDetector({
    ...base,
    invoke: env.invoke,
    settings: () => page.settings(),
    inputs: {
      cursor: () => s.cursor,
      work_area: () => s.workArea,
      pet_centre: () => {
        const l = page.layout();
        return { x: s.position.x + (l.width * s.scale) / 2, y: s.position.y + (l.height * s.scale) / 2 };
      },
      dozing,
      page_visible: () => !s.pageHidden,
      boss_hidden: () => s.bossHidden,
      escape_idle: () => escape.phase() === "idle",
      dragging: () => s.dragging,
      dancing: () => dance.dancing(),
    },
    play_chain: (name, repeats) => page.chains.play_chain(name, repeats),
    show_bubble,
    sleeping_line: () => lines.reaction_text("sleeping"),
    time_of_day_line: () => lines.time_of_day_line(),
    reset_timed_clock: () => lines.reset_timed_clock(),
  });

  // The overlays re-read the page's flags (boss key, readiness) on this beat.
  const beat = new Observable(0);
  const sync_canvas_classes = () => {
    const el = page.canvas();
    if (!el?.classList) return;
    el.classList.toggle("glow", intimacy.view.get().glow === "on" && intimacy.stars() >= 5);
    const v = dance.view.get();
    el.classList.toggle("dance-hidden", v.layerShown && v.source !== null);
  };
  intimacy.view.subscribe(sync_canvas_classes);
  dance.view.subscribe(sync_canvas_classes);

  const Overlay: ComponentType = () => {
    const [, set_beat] = useState(0);
    useEffect(() => beat.subscribe(set_beat), []);
    if (!page.ready()) return h(DanceLayer, { player: dance });
    return h(
      "div",
      { class: "pet-life-overlays" },
      h(DanceLayer, { player: dance }),
      h(IntimacyOverlays, { client: intimacy, bossHidden: s.bossHidden, traceShown: escape.trace.get() !== null }),
      h(EscapeTrace, { controller: escape }),
      h(SpeechBubble, { controller: bubble, hidden: s.bossHidden }),
    );
  };

  const start = (): (() => void) => {
    const intervals = [
      page.timers.setInterval(() => lines.timed_tick(), TIMED_CHECK_MS),
      page.timers.setInterval(() => escape.auto_check(), AUTO_CHECK_MS),
      page.timers.setInterval(() => scenes.poll(), SCENE_POLL_MS),
      page.timers.setInterval(() => intimacy.neglect_tick(s.lastInteractionAt), NEGLECT_CHECK_MS),
      page.timers.setInterval(() => {
        if (s.starTop !== null) intimacy.set_badge_top(s.starTop);
        beat.set(beat.get() + 1);
      }, 80),
    ];
    if (!lines.lines_loaded()) void lines.load_identity();
    events.start_update_checks();
    const unlisten: Unlisten[] = [];
    let stopped = false;
    const on = (event: string, handler: (payload: unknown) => void) => {
      env
        .listen(event, handler)
        .then((stop) => (stopped ? stop() : unlisten.push(stop)))
        .catch((error: unknown) => env.warn("event subscribe failed", error));
    };
    on("menu-start-escape", () => void escape.start_escape(true));
    on("menu-start-dance", () => void dance.start_dance());
    on("hotkey-dance", () => void dance.start_dance());
    on("menu-mode-picked", (payload) => lines.on_mode_picked(payload));
    on("system-unlocked", () => scenes.on_system_unlocked());
    on("site-import-start", () => events.on_site_import_start());
    on("site-import-result", (payload) => events.on_site_import_result(payload));
    const stop_key = env.on_escape_key(() => escape.on_escape_key());
    return () => {
      stopped = true;
      closed = true;
      for (const t of intervals) page.timers.clearInterval(t);
      for (const u of unlisten.splice(0)) u();
      stop_key();
      events.dispose();
      escape.dispose();
      intimacy.dispose();
      dance.dispose();
      live.dispose();
    };
  };

  return {
    speech: {
      show_bubble,
      hide_bubble: () => bubble.hide_bubble(),
      say_line: (line: { text: string; gold?: boolean } | null) => lines.say_line(line),
      lines_loaded: () => lines.lines_loaded(),
      pick_tagged_line: (animation: string, allowCustom?: boolean): SaidLine | null => lines.pick_tagged_line(animation, allowCustom),
      reaction_text: (key: string, values?: Record<string, string | number>) => lines.reaction_text(key as ReactionKey, values),
      try_behaviour_line: (key: string) => lines.try_behaviour_line(key as BehaviourLineKey),
      show_karma_line: () => lines.show_karma_line(),
    },
    intimacy: {
      load_pet: async (petId: string) => void (await intimacy.load_pet(petId)),
      stars: () => (intimacy.current() ? intimacy.stars() : null),
      award_intimacy: (kind: string, options?: { noFloat?: boolean }) => void intimacy.award_intimacy(kind as PageIntimacyKind, options),
      start_glow: () => intimacy.start_glow(),
      greet_morning: () => intimacy.greet_morning(),
      greet_night: () => intimacy.greet_night(),
      rough_drag_reset: () => intimacy.reset_drag(),
      rough_drag_step: (dx: number) => intimacy.drag_step(dx),
    },
    escape: {
      phase: () => escape.phase(),
      start_escape: (forced?: boolean) => escape.start_escape(forced),
      return_from_escape: (reason: "timeout" | "click" | "escape") => escape.return_from_escape(reason),
      cancel_escape: () => escape.cancel_escape(),
      reset_escape_for_boss: () => escape.reset_escape_for_boss(),
      trace_rect: () => escape.trace_rect(),
    },
    dance: {
      dancing: () => dance.dancing(),
      start_dance: () => void dance.start_dance(),
      stop_dance: (playIdle?: boolean) => dance.stop_dance(playIdle),
      owns_pet_change: () => dance.claim_pet_change(),
      pet_loaded: (petId: string) => dance.on_pet_loaded(petId),
    },
    stats: {
      count_animation: (name: string) => weekly.count_animation(name),
      add_companion_time: (ms: number) => weekly.add_companion_time(ms),
      set_live_pet: (petId: string) => live.set_live_pet(petId),
      set_live_animation: (name: string) => live.set_live_animation(name),
    },
    on_region: () => bubble.on_region_change(),
    on_settings_changed: (prev: SettingsJson | null, next: SettingsJson) => {
      if (prev === null || STYLE_KEYS.some((k) => prev[k] !== next[k])) bubble.restyle();
      if (prev === null) void lines.load_identity();
      else lines.on_settings_changed(prev, next);
      scenes.on_settings_changed(prev, next);
      intimacy.on_settings_changed(next);
      dance.on_settings_changed(next);
    },
    start,
    Overlay,
    /** The parts themselves, for tests and for the page's own reads. */
    parts: { bubble, lines, intimacy, escape, dance, scenes, weekly, live, events },
  };
}

export type LifeModules = ReturnType<typeof create_life_modules>;
