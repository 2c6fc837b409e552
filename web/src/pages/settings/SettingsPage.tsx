// The settings window's page: the tabs and sections drawn over the settings
// controller's store, which keeps the one debounced save and follows every
// "settings-changed" so that all windows show the same values.

import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import appIcon from "../../assets/app-icon.png";
import { discover_api_base } from "../../lib/api_base";
import { use_store } from "../../lib/page_store";
import { system_timers } from "../../lib/timers";
import { currentWindow, DRAG_REGION_ATTRIBUTE } from "../../shell";
import { AboutSection } from "./AboutSection";
import { AccountButton } from "./AccountSection";
import { AdvancedSection } from "./AdvancedSection";
import { AppearanceSection } from "./AppearanceSection";
import { browser_images } from "./avatar_images";
import { BehaviorSection } from "./BehaviorSection";
import { SettingsContext, type SettingsCtx, type SettingsDeps } from "./context";
import { LinesSection } from "./LinesSection";
import { PetCard } from "./PetCard";
import { ProfileSection } from "./ProfileSection";
import { SettingsController } from "./settings_controller";
import { action_animations, stars_of, TABS, type TabKey } from "./settings_form";
import { tr, type TextKey } from "./texts";
import "./settings.css";

const TAB_TEXT: Record<TabKey, TextKey> = {
  appearance: "tabAppearance",
  behavior: "tabBehavior",
  mouthpiece: "tabMouthpiece",
  advanced: "tabAdvanced",
  about: "tabAbout",
};

export const default_settings_deps: SettingsDeps = {
  timers: system_timers,
  now: () => Date.now(),
  api_base: discover_api_base,
  fetch: (input, init) => globalThis.fetch(input, init),
  random: () => Math.random(),
  images: browser_images,
};

function TabPanel(props: { shown: boolean; children: ComponentChildren }) {
  return (
    <div role="tabpanel" class="st-tabpanel" hidden={!props.shown}>
      {props.children}
    </div>
  );
}

export function SettingsPage() {
  return <SettingsView deps={default_settings_deps} />;
}

export function SettingsView(props: { deps: SettingsDeps }) {
  const [ctl] = useState(() => new SettingsController(props.deps));
  const state = use_store(ctl.store);

  useEffect(() => {
    void ctl.mount();
    return () => ctl.unmount();
  }, [ctl]);

  // Escape closes the newest dialog only.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") ctl.modals.close_top();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [ctl]);

  const { settings, tab, intimacy, manifest, toastText } = state;
  if (!settings) {
    return <div class="st-loading">{tr("loading", "zh")}</div>;
  }

  const lang = ctl.language;
  const stars = stars_of(intimacy);
  const ctx: SettingsCtx = {
    settings,
    lang,
    tab,
    pets: state.pets,
    intimacy,
    stars,
    manifest,
    identities: state.identities,
    apiBase: state.apiBase,
    version: state.version,
    pendingName: state.pendingName,
    setPendingName: (pending) => ctl.set_pending_name(pending),
    patch: (p) => ctl.patch(p),
    toast: (text) => ctl.toast(text),
    refreshPets: () => ctl.refresh_pets(),
    identityLines: (id) => ctl.identity_lines(id),
    modals: ctl.modals,
    deps: ctl.deps,
  };
  const actions = action_animations(manifest, stars);

  return (
    <SettingsContext.Provider value={ctx}>
      <div class="st-page">
        <header class="st-titlebar">
          <div class="st-drag" {...{ [DRAG_REGION_ATTRIBUTE]: "" }}>
            <img class="st-app-icon" src={appIcon} alt="" />
            <span class="st-title">{tr("windowTitle", lang)}</span>
          </div>
          <AccountButton />
          <button
            type="button"
            class="st-close"
            aria-label="close"
            onClick={() =>
              currentWindow()
                .close()
                .catch(() => {})
            }
          >
            ×
          </button>
        </header>
        <main class="st-scroll">
          <PetCard />
          <nav class="st-tabs" role="tablist">
            {TABS.map((key) => (
              <button
                type="button"
                role="tab"
                aria-selected={tab === key ? "true" : "false"}
                class={tab === key ? "on" : ""}
                onClick={() => ctl.set_tab(key)}
              >
                {tr(TAB_TEXT[key], lang)}
              </button>
            ))}
          </nav>
          {/* Every tab stays mounted: a found update, a running download or a
              half-typed line survive a look at another tab. */}
          <TabPanel shown={tab === "appearance"}>
            <AppearanceSection />
          </TabPanel>
          <TabPanel shown={tab === "behavior"}>
            <BehaviorSection actions={actions} />
          </TabPanel>
          <TabPanel shown={tab === "mouthpiece"}>
            <LinesSection />
          </TabPanel>
          <TabPanel shown={tab === "advanced"}>
            <AdvancedSection />
          </TabPanel>
          <TabPanel shown={tab === "about"}>
            <ProfileSection />
            <AboutSection />
          </TabPanel>
        </main>
        {toastText !== null ? (
          <div class="st-toast" role="status">
            {toastText}
          </div>
        ) : null}
      </div>
    </SettingsContext.Provider>
  );
}
