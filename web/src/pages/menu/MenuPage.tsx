// The pet's context menu in the "pet-menu" window.

import "./menu.css";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import escapeIcon from "../../assets/menu-icon-escape.png";
import petIcon from "../../assets/menu-icon-pet.png";
import { pick_text } from "../../lib/language";
import { use_store } from "../../lib/page_store";
import { pet_avatar_url } from "../../lib/pet_images";
import { pet_display_name } from "../../lib/pet_display_name";
import { MenuController } from "./menu_controller";
import { flyout_entries, hearts, MENU_TEXTS, type FlyoutKind } from "./menu_model";

export function MenuPage() {
  const [ctl] = useState(() => new MenuController());
  return <MenuView controller={ctl} />;
}

export function MenuView({ controller: ctl }: { controller: MenuController }) {
  const state = use_store(ctl.store);
  const card = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  const flyout = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void ctl.mount();
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") void ctl.close();
    };
    const doc = document;
    doc.addEventListener("keydown", on_key);
    return () => {
      doc.removeEventListener("keydown", on_key);
      ctl.unmount();
    };
  }, [ctl]);

  useLayoutEffect(() => {
    const el = card.current;
    if (!state.open || !el) return;
    void ctl.place({ rendered: el.offsetHeight, scroll: el.scrollHeight, inner: typeof window === "undefined" ? 0 : window.innerHeight });
  }, [ctl, state.open, state.data, state.flyout]);

  useLayoutEffect(() => {
    if (state.flyout !== null && strip.current && flyout.current) {
      ctl.fit_flyout(strip.current.clientHeight, flyout.current.offsetHeight);
    }
  }, [ctl, state.flyout, state.flyoutTop]);

  const data = state.data;
  if (!state.open || !data) return null;
  const lang = ctl.language;
  const t = (key: keyof typeof MENU_TEXTS) => pick_text(MENU_TEXTS[key], lang);
  const settings = data.settings;
  const pet_id = settings.activePetId;
  const active_pet = data.pets.find((p) => p.id === pet_id);
  const h = hearts(data.intimacy);

  const point_flyout = (kind: FlyoutKind) => (event: MouseEvent) => {
    const row = event.currentTarget as HTMLElement;
    const box = strip.current;
    const top = box ? row.getBoundingClientRect().top - box.getBoundingClientRect().top : 0;
    ctl.open_flyout(kind, top, box ? box.clientHeight : 0);
  };
  const point_plain = () => ctl.close_flyout();

  const flyout_row = (kind: FlyoutKind, icon: preact.ComponentChild, label: string) => (
    <div class={`menu-row${state.flyout === kind ? " active" : ""}`} data-flyout={kind} onMouseEnter={point_flyout(kind)}>
      <span class="menu-icon">{icon}</span>
      <span class="menu-label">{label}</span>
      <span class="menu-chevron">›</span>
    </div>
  );

  const plain_row = (
    name: string,
    icon: preact.ComponentChild,
    label: string,
    action: () => void,
    extra?: preact.ComponentChild,
    danger = false,
  ) => (
    <div class={`menu-row${danger ? " danger" : ""}`} data-item={name} onMouseEnter={point_plain} onClick={action}>
      <span class="menu-icon">{icon}</span>
      <span class="menu-label">{label}</span>
      {extra}
    </div>
  );

  const on_root_press = (event: PointerEvent) => {
    const target = event.target as Node | null;
    const inside = (el: HTMLElement | null) => el !== null && target !== null && el.contains(target);
    if (!inside(card.current) && !inside(flyout.current)) void ctl.close();
  };

  return (
    <div class="menu-root" onPointerDown={on_root_press} onMouseLeave={point_plain}>
      <div ref={card} class={`menu-card${state.scrollable ? " scrollable" : ""}`}>
        <div class="menu-header">
          <img class="menu-avatar" src={pet_avatar_url(settings, pet_id, data.avatarBase)} alt="" draggable={false} />
          <span class="menu-name">{pet_display_name(settings, data.pets, pet_id, lang)}</span>
        </div>
        <div class="menu-hearts">
          <span class="filled">{h.filled}</span>
          <span class="empty">{h.empty}</span>
          <span class="score">{h.score}</span>
        </div>
        <div class="menu-divider" />
        {flyout_row("roam", "🐾", t("behavior"))}
        {flyout_row("pet", <img src={petIcon} alt="" />, t("choosePet"))}
        {flyout_row("mouth", "💬", t("mouthMode"))}
        {plain_row("escape", <img src={escapeIcon} alt="" />, t("escape"), () => void ctl.start_escape())}
        {active_pet?.dance === true &&
          plain_row(
            "dance",
            "💃",
            t("dance"),
            () => void ctl.start_dance(),
            <button
              type="button"
              class="menu-sound"
              title={t("danceSound")}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.stopPropagation();
                void ctl.toggle_dance_sound();
              }}
            >
              {settings.danceSound ? "🔊" : "🔇"}
            </button>,
          )}
        {plain_row("share", "📸", t("share"), () => void ctl.open_share())}
        {plain_row("settings", "⚙️", t("settings"), () => void ctl.open_settings())}
        <div class="menu-divider" />
        {plain_row("quit", "👋", t("quit"), () => void ctl.quit(), undefined, true)}
      </div>
      <div ref={strip} class="menu-strip">
        {state.flyout !== null && (
          <div ref={flyout} class="menu-flyout" style={{ top: `${state.flyoutTop}px` }}>
            {flyout_entries(state.flyout, settings, data.pets, lang).map((entry) => (
              <div
                class="menu-row"
                data-entry={entry.id}
                key={entry.id}
                onClick={() => void ctl.choose(state.flyout!, entry.id)}
              >
                <span class="menu-check">{entry.checked ? "✓" : ""}</span>
                <span class="menu-label">{entry.label}</span>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
