// The settings window's page: a form over the settings with one debounced save,
// following every "settings-changed" so that all windows show the same values.

import type { ComponentChildren } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import appIcon from "../../assets/app-icon.png";
import { discover_api_base } from "../../lib/api_base";
import { report_frontend_error } from "../../lib/errors";
import { page_language } from "../../lib/language";
import { fetch_with_timeout, system_timers, type TimerId } from "../../lib/timers";
import { currentWindow, DRAG_REGION_ATTRIBUTE, invoke, listen, type Unlisten } from "../../shell";
import { AboutSection } from "./AboutSection";
import { AccountButton } from "./AccountSection";
import { AdvancedSection } from "./AdvancedSection";
import { AppearanceSection } from "./AppearanceSection";
import { browser_images } from "./avatar_images";
import { BehaviorSection } from "./BehaviorSection";
import { SettingsContext, type SettingsCtx, type SettingsDeps } from "./context";
import { LinesSection } from "./LinesSection";
import { ModalStack } from "./modal_stack";
import { PetCard } from "./PetCard";
import { ProfileSection } from "./ProfileSection";
import { action_animations, react_to_settings_changed, stars_of, TABS, TOAST_MS, type PendingName, type TabKey } from "./settings_form";
import { SettingsDraft } from "./settings_draft";
import type {
  IdentityEntry,
  IdentityLines,
  IntimacyRecord,
  PageSettings,
  PetEntry,
  PetManifest,
  RuntimeSnapshot,
} from "./settings_types";
import { tr, type TextKey } from "./texts";
import "./settings.css";

export const DEFAULT_VERSION = "1.0.0";
const STATUS_TIMEOUT_MS = 800;
const STATUS_RETRY_MS = 2000;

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
  const { deps } = props;
  const [settings, setSettings] = useState<PageSettings | null>(null);
  const [pets, setPets] = useState<PetEntry[]>([]);
  const [intimacy, setIntimacy] = useState<IntimacyRecord | null>(null);
  const [manifest, setManifest] = useState<PetManifest | null>(null);
  const [identities, setIdentities] = useState<IdentityEntry[]>([]);
  const [apiBase, setApiBase] = useState("");
  const [version, setVersion] = useState(DEFAULT_VERSION);
  const [tab, setTab] = useState<TabKey>("appearance");
  const [toastText, setToastText] = useState<string | null>(null);
  const [pendingName, setPendingName] = useState<PendingName | null>(null);

  // Async replies and event handlers read these, not the render's values.
  const petsRef = useRef<PetEntry[]>([]);
  const shownPetRef = useRef<string | null>(null);
  const toastTimer = useRef<TimerId | undefined>(undefined);
  const modals = useMemo(() => new ModalStack(), []);
  const linesCache = useMemo(() => new Map<string, Promise<IdentityLines>>(), []);
  const draft = useMemo(
    () =>
      new SettingsDraft({
        timers: deps.timers,
        save: (s) => invoke("set_settings", { settings: s }),
        changed: (s) => setSettings(s),
        warn: (message, detail) => console.warn(message, detail),
      }),
    [deps],
  );

  const storePets = (list: PetEntry[]) => {
    petsRef.current = list;
    setPets(list);
  };

  const refreshPets = async () => {
    try {
      storePets(await invoke<PetEntry[]>("get_all_pets"));
    } catch (error) {
      console.warn("get_all_pets failed", error);
    }
  };

  const loadPet = (id: string) => {
    shownPetRef.current = id;
    invoke<IntimacyRecord>("get_intimacy", { petId: id }).then(
      (record) => {
        if (shownPetRef.current === id) setIntimacy(record);
      },
      (error) => console.warn("get_intimacy failed", error),
    );
    invoke<PetManifest>("get_pet_manifest", { id }).then(
      (doc) => {
        if (shownPetRef.current === id) setManifest(doc && typeof doc === "object" ? doc : null);
      },
      () => {
        if (shownPetRef.current === id) setManifest(null);
      },
    );
  };

  const showToast = (text: string) => {
    setToastText(text);
    if (toastTimer.current !== undefined) deps.timers.clearTimeout(toastTimer.current);
    toastTimer.current = deps.timers.setTimeout(() => {
      toastTimer.current = undefined;
      setToastText(null);
    }, TOAST_MS);
  };

  const identityLines = (id: string): Promise<IdentityLines> => {
    const cached = linesCache.get(id);
    if (cached) return cached;
    const request = invoke<IdentityLines>("get_identity_lines", { id });
    linesCache.set(id, request);
    // A failed fetch is not kept: the next use asks again.
    request.catch(() => linesCache.delete(id));
    return request;
  };

  // Start: load everything, then follow the events.
  useEffect(() => {
    let gone = false;
    const unlisteners: Unlisten[] = [];

    const onSettingsChanged = (payload: unknown) => {
      if (!payload || typeof payload !== "object") return;
      const incoming = payload as PageSettings;
      draft.receive(incoming);
      const current = draft.settings!;
      const reaction = react_to_settings_changed(current, petsRef.current, shownPetRef.current);
      if (reaction.refresh_pets) void refreshPets();
      if (reaction.reload_pet) {
        setPendingName(null);
        loadPet(current.activePetId);
      }
    };
    const onIntimacyChanged = (payload: unknown) => {
      const record = payload as IntimacyRecord | null;
      if (record && record.petId === shownPetRef.current) setIntimacy(record);
    };

    const subscribe = async () => {
      try {
        unlisteners.push(await listen("settings-changed", onSettingsChanged));
        unlisteners.push(await listen("intimacy-changed", onIntimacyChanged));
      } catch (error) {
        report_frontend_error("event subscribe failed", error);
      }
      if (gone) unlisteners.forEach((u) => u());
    };

    Promise.all([
      invoke<PageSettings>("get_settings"),
      invoke<PetEntry[]>("get_all_pets"),
      invoke<RuntimeSnapshot>("get_runtime_snapshot"),
      deps.api_base(),
      invoke<IdentityEntry[]>("get_identities").catch(() => [] as IdentityEntry[]),
    ])
      .then(([loaded, list, snapshot, base, ids]) => {
        if (gone) return;
        draft.load(loaded);
        storePets(Array.isArray(list) ? list : []);
        if (typeof snapshot?.version === "string") setVersion(snapshot.version);
        setApiBase(base);
        setIdentities(Array.isArray(ids) ? ids : []);
        loadPet(loaded.activePetId);
        if (loaded.accountToken === true) {
          invoke("auth_me").catch((error) => console.warn("auth_me failed", error));
        }
      })
      .catch((error) => console.warn("settings init failed", error))
      .finally(() => {
        if (!gone) void subscribe();
      });

    return () => {
      gone = true;
      unlisteners.forEach((u) => u());
      draft.flush();
    };
  }, [draft]);

  // Escape closes the newest dialog only.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") modals.close_top();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [modals]);

  const lang = page_language(settings?.language);

  useEffect(() => {
    if (!settings) return;
    currentWindow()
      .setTitle(tr("windowTitle", lang))
      .catch(() => {});
  }, [lang, settings === null]);

  // The local API answers the pictures: when it stops answering, look for it again.
  useEffect(() => {
    if (!apiBase) return;
    let stopped = false;
    let retry: TimerId | undefined;
    const check = async () => {
      try {
        const reply = await fetch_with_timeout(deps.fetch, deps.timers, `${apiBase}/api/status`, { cache: "no-store" }, STATUS_TIMEOUT_MS);
        if (reply.ok) return;
      } catch {
        // Not answering: search below.
      }
      if (stopped) return;
      const found = await deps.api_base();
      if (stopped) return;
      if (found !== apiBase) setApiBase(found);
      else retry = deps.timers.setTimeout(() => void check(), STATUS_RETRY_MS);
    };
    void check();
    return () => {
      stopped = true;
      if (retry !== undefined) deps.timers.clearTimeout(retry);
    };
  }, [apiBase]);

  useEffect(
    () => () => {
      if (toastTimer.current !== undefined) deps.timers.clearTimeout(toastTimer.current);
    },
    [],
  );

  if (!settings) {
    return <div class="st-loading">{tr("loading", "zh")}</div>;
  }

  const stars = stars_of(intimacy);
  const ctx: SettingsCtx = {
    settings,
    lang,
    tab,
    pets,
    intimacy,
    stars,
    manifest,
    identities,
    apiBase,
    version,
    pendingName,
    setPendingName,
    patch: (p) => draft.patch(p),
    toast: showToast,
    refreshPets,
    identityLines,
    modals,
    deps,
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
                onClick={() => setTab(key)}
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
