// The share window's page: the live card preview at the left, the choices at
// the right (card kind, template, animation or dance clip, line, recommendation)
// and the exports under them.

import { useEffect, useRef, useState } from "preact/hooks";
import type { ComponentChildren } from "preact";
import { currentWindow, dialog, invoke, listen } from "../../shell";
import { discover_api_base } from "../../lib/api_base";
import { report_frontend_error } from "../../lib/errors";
import { pick_text } from "../../lib/language";
import { load_pet_spritesheet } from "../../lib/pet_images";
import { page_storage } from "../../lib/storage_keys";
import { sleep, system_timers } from "../../lib/timers";
import { build_hit_region } from "../../lib/sprite/hit_region";
import { CARD_HEIGHT, CARD_KINDS, CARD_WIDTH, cached_boxes, TEMPLATES, type CardContext, type CardKind } from "./card_layout";
import { WebDanceClip } from "./dance_clip";
import { web_mp4_kit } from "./mp4_kit";
import { clip_name, filter_library, line_in, LINE_LIMIT, ShareController, type ExportCanvas } from "./share_controller";
import { action_label, MOUTH_MODES } from "./texts";
import "./share.css";

function card_canvas(): ExportCanvas {
  const canvas = document.createElement("canvas");
  canvas.width = CARD_WIDTH;
  canvas.height = CARD_HEIGHT;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("canvas 2d context unavailable");
  return {
    ctx: ctx as unknown as CardContext,
    pixels: () => ctx.getImageData(0, 0, CARD_WIDTH, CARD_HEIGHT).data,
    png: () =>
      new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("toBlob failed"))), "image/png"),
      ),
    image: () => canvas,
  };
}

function create_controller(preview: () => HTMLCanvasElement | null): ShareController {
  return new ShareController({
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    window: currentWindow(),
    timers: system_timers,
    now: () => Date.now(),
    clock: () => performance.now(),
    random: () => Math.random(),
    storage: page_storage,
    load_sheet: (petId, fit) => load_pet_spritesheet(petId, fit),
    visible: () => document.visibilityState === "visible",
    preview_scale: () => {
      const shown = preview()?.clientWidth ?? 0;
      return shown > 0 ? (shown * (window.devicePixelRatio || 1)) / CARD_WIDTH : 1;
    },
    boxes: cached_boxes((sprite, name) => {
      const anim = sprite.manifest.animations[name];
      return anim ? build_hit_region(sprite.bitmap, sprite.manifest, anim.row, anim.frames) : null;
    }),
    report_error: report_frontend_error,
    warn: (message, detail) => console.warn(message, detail),
    save_dialog: (options) => dialog.save(options),
    export_canvas: card_canvas,
    clipboard_png: (png) => navigator.clipboard.write([new ClipboardItem({ "image/png": png })]),
    mp4: web_mp4_kit,
    dance: new WebDanceClip(discover_api_base),
    preview: () => (preview()?.getContext("2d") as unknown as CardContext | null) ?? null,
    // A task of its own, so the browser paints and runs the preview's timer before the next frame.
    yield_to_page: () => sleep(system_timers, 0),
  });
}

function Switch(props: { on: boolean; onChange: (on: boolean) => void }) {
  return (
    <button type="button" class={`share-switch${props.on ? " on" : ""}`} role="switch" aria-checked={props.on} onClick={() => props.onChange(!props.on)}>
      <span />
    </button>
  );
}

function Dialog(props: { title: string; width: number; onClose: () => void; children: ComponentChildren }) {
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key === "Escape") close.current();
    };
    const doc = document;
    doc.addEventListener("keydown", key);
    return () => doc.removeEventListener("keydown", key);
  }, []);
  return (
    <div class="share-modal" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class="share-dialog" style={{ width: `${props.width}px` }}>
        <div class="share-dialog-head">
          <span>{props.title}</span>
          <button type="button" class="share-dialog-close" onClick={props.onClose}>
            ×
          </button>
        </div>
        {props.children}
      </div>
    </div>
  );
}

function Thumb(props: { draw: (ctx: CardContext, size: number) => void; size: number; deps: unknown[] }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    // Tests render without canvases; the thumbnail then stays empty.
    const ctx = typeof canvas?.getContext === "function" ? canvas.getContext("2d") : null;
    if (!canvas || !ctx) return;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    props.draw(ctx as unknown as CardContext, props.size);
  }, props.deps);
  return <canvas ref={ref} width={props.size} height={props.size} class="share-thumb" />;
}

function AnimationPicker(props: { c: ShareController; onClose: () => void }) {
  const { c } = props;
  const s = c.state;
  const lang = c.lang();
  const pet = c.active_pet_id() ?? "";
  return (
    <Dialog title={c.text("pickerTitle")} width={450} onClose={props.onClose}>
      <div class="share-grid">
        <button
          type="button"
          class={`share-cell${s.animChoice === "follow" && !s.chosenDance ? " chosen" : ""}`}
          onClick={() => {
            c.choose_animation("follow");
            props.onClose();
          }}
        >
          <span class="share-cell-icon">📡</span>
          <span>{c.text("follow")}</span>
        </button>
        {c.picker_animations().map((name) => (
          <button
            type="button"
            key={name}
            class={`share-cell${s.animChoice === name && !s.chosenDance ? " chosen" : ""}`}
            onClick={() => {
              c.choose_animation(name);
              props.onClose();
            }}
          >
            <Thumb size={96} draw={(ctx, size) => c.draw_thumbnail(ctx, name, size)} deps={[s.sprite, name]} />
            <span>{action_label(name, lang)}</span>
          </button>
        ))}
      </div>
      {c.dance_library_available() ? (
        <>
          <div class="share-dialog-section">{c.text("danceLibSection")}</div>
          {s.danceList.length === 0 ? (
            <div class="share-note">{c.text("danceEmpty")}</div>
          ) : (
            <div class="share-grid">
              {s.danceList.map((d) => (
                <button
                  type="button"
                  key={d.file}
                  class={`share-cell${s.chosenDance === d.file ? " chosen" : ""}`}
                  onClick={() => {
                    c.choose_dance(d.file);
                    props.onClose();
                  }}
                >
                  <Thumb size={96} draw={(ctx, size) => c.draw_clip_thumbnail(ctx, pet, d.file, size)} deps={[pet, d.file]} />
                  <span>{clip_name(d.file)}</span>
                </button>
              ))}
            </div>
          )}
        </>
      ) : null}
    </Dialog>
  );
}

function LineLibrary(props: { c: ShareController; onClose: () => void }) {
  const { c } = props;
  const lang = c.lang();
  const [chip, setChip] = useState("all");
  const [search, setSearch] = useState("");
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const items = filter_library(c.library(), chip, search);
  const mode_label = (id: string) => {
    const mode = MOUTH_MODES.find((m) => m.id === id);
    return mode ? pick_text(mode, lang) : id;
  };
  return (
    <Dialog title={c.text("libraryTitle")} width={470} onClose={props.onClose}>
      <input
        ref={input}
        class="share-search"
        placeholder={c.text("searchPlaceholder")}
        value={search}
        onInput={(e) => setSearch((e.target as HTMLInputElement).value)}
      />
      <div class="share-chips">
        {[{ id: "all", label: c.text("allModes") }, ...MOUTH_MODES.map((m) => ({ id: m.id, label: pick_text(m, lang) }))].map((m) => (
          <button type="button" key={m.id} class={`share-chip${chip === m.id ? " chosen" : ""}`} onClick={() => setChip(m.id)}>
            {m.label}
          </button>
        ))}
      </div>
      <div class="share-library">
        {items.length === 0 ? (
          <div class="share-note">{c.text("libraryEmpty")}</div>
        ) : (
          items.map((l) => {
            const text = line_in(l, lang);
            return (
              <button
                type="button"
                key={`${l.mode}/${l.id}`}
                class={`share-library-item${text === c.state.line ? " chosen" : ""}`}
                onClick={() => {
                  c.set_line(text);
                  props.onClose();
                }}
              >
                <span>{text}</span>
                <small>{mode_label(l.mode)}</small>
              </button>
            );
          })
        )}
      </div>
    </Dialog>
  );
}

const TAB_KEYS: Record<CardKind, "moodTab" | "quoteTab" | "weeklyTab"> = { mood: "moodTab", quote: "quoteTab", weekly: "weeklyTab" };

export function SharePage() {
  const preview = useRef<HTMLCanvasElement | null>(null);
  const [c] = useState(() => create_controller(() => preview.current));
  useEffect(() => {
    const changed = () => c.visibility_changed();
    document.addEventListener("visibilitychange", changed);
    return () => document.removeEventListener("visibilitychange", changed);
  }, [c]);
  return <ShareView controller={c} preview={preview} />;
}

export function ShareView(props: { controller: ShareController; preview?: { current: HTMLCanvasElement | null } }) {
  const c = props.controller;
  const own = useRef<HTMLCanvasElement | null>(null);
  const preview = props.preview ?? own;
  const [, setTick] = useState(0);
  const [dialogOpen, setDialog] = useState<"picker" | "library" | null>(null);

  useEffect(() => {
    const off = c.subscribe(() => setTick((n) => n + 1));
    void c.start();
    return () => {
      off();
      c.stop();
    };
  }, [c]);

  const s = c.state;
  const lang = c.lang();
  const dance = c.drawn_dance();
  const anim = c.drawn_animation();

  return (
    <div class="share-page">
      <header class="share-header">
        <div>
          <div class="share-title">{c.text("windowTitle")}</div>
          <div class="share-subtitle">{c.text("subtitle")}</div>
        </div>
        <button type="button" class="share-pill" onClick={() => void c.switch_pet()}>
          {c.text("switchPet")}
        </button>
      </header>
      <nav class="share-tabs">
        {CARD_KINDS.map((kind) => (
          <button type="button" key={kind} class={`share-tab${s.card === kind ? " chosen" : ""}`} onClick={() => c.set_card(kind)}>
            {c.text(TAB_KEYS[kind])}
          </button>
        ))}
      </nav>
      <main class="share-main">
        <div class="share-well">
          <canvas ref={(el) => void (preview.current = el)} width={CARD_WIDTH} height={CARD_HEIGHT} class="share-preview" />
        </div>
        <div class="share-panel">
          <section>
            <label>{c.text("template")}</label>
            <div class="share-swatches">
              {TEMPLATES.map((t) => (
                <button
                  type="button"
                  key={t.id}
                  title={pick_text(t.name, lang)}
                  class={`share-swatch${s.templates[s.card] === t.id ? " chosen" : ""}`}
                  style={{ background: `linear-gradient(180deg, ${t.from}, ${t.to})` }}
                  onClick={() => c.set_template(t.id)}
                />
              ))}
            </div>
          </section>
          {s.card === "weekly" ? (
            <section>
              <label>{c.text("dataLabel")}</label>
              <div class="share-note blue">{c.text("dataNote")}</div>
            </section>
          ) : (
            <>
              <section>
                <label>{c.text("animSection")}</label>
                <div class="share-anim-row">
                  {dance ? (
                    <Thumb size={44} draw={(ctx, size) => c.draw_clip_thumbnail(ctx, c.active_pet_id() ?? "", dance, size)} deps={[dance]} />
                  ) : s.animChoice === "follow" ? (
                    <span class="share-anim-icon">✨</span>
                  ) : (
                    <Thumb size={44} draw={(ctx, size) => c.draw_thumbnail(ctx, anim, size)} deps={[s.sprite, anim]} />
                  )}
                  <span class="share-anim-name">{dance ? clip_name(dance) : s.animChoice === "follow" ? c.text("follow") : action_label(anim, lang)}</span>
                  <button type="button" class="share-small" disabled={!s.sprite} onClick={() => setDialog("picker")}>
                    {`🔗 ${c.text("change")}`}
                  </button>
                </div>
              </section>
              <section>
                <label>{c.text("lineSection")}</label>
                <div class="share-row">
                  <span>{c.text("sync")}</span>
                  <Switch on={s.syncLine} onChange={(on) => c.set_sync(on)} />
                </div>
                <textarea
                  class="share-line"
                  maxLength={LINE_LIMIT}
                  placeholder={c.text("placeholder")}
                  value={s.line}
                  onInput={(e) => c.type_line((e.target as HTMLTextAreaElement).value)}
                />
                <div class="share-row">
                  <span class="share-counter">{`${s.line.length}/${LINE_LIMIT}`}</span>
                  <span>
                    <button
                      type="button"
                      class="share-small"
                      onClick={() => {
                        void c.load_identity_lines();
                        setDialog("library");
                      }}
                    >
                      {`📑 ${c.text("library")}`}
                    </button>
                    <button type="button" class="share-small" onClick={() => void c.shuffle()}>
                      {`🎲 ${c.text("shuffle")}`}
                    </button>
                  </span>
                </div>
              </section>
            </>
          )}
          <section>
            <label>{c.text("promoToggle")}</label>
            <div class="share-row">
              <span>{c.text("promoDesc")}</span>
              <Switch on={s.promo} onChange={(on) => c.set_promo(on)} />
            </div>
            <div class="share-note">{c.text("promoNote")}</div>
          </section>
          <section>
            <label>{c.text("exportLabel")}</label>
            <div class="share-exports">
              <button type="button" class="share-export" disabled={s.exporting} onClick={() => void c.export_gif()}>
                {s.exporting ? c.text("working") : c.text("gif")}
              </button>
              <span class="share-export-col">
                <button type="button" class="share-export" disabled={s.exporting} onClick={() => void c.export_mp4()}>
                  {c.text("mp4")}
                </button>
                {dance ? <small>{c.text("keepAudio")}</small> : null}
              </span>
              <button type="button" class="share-export" disabled={s.exporting} onClick={() => void c.copy_image()}>
                {c.text("copy")}
              </button>
            </div>
            <div class="share-note">{c.text("hint")}</div>
          </section>
        </div>
      </main>
      {s.toast ? <div class="share-toast">{s.toast}</div> : null}
      {dialogOpen === "picker" ? <AnimationPicker c={c} onClose={() => setDialog(null)} /> : null}
      {dialogOpen === "library" ? <LineLibrary c={c} onClose={() => setDialog(null)} /> : null}
    </div>
  );
}
