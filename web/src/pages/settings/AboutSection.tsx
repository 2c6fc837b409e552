// The About tab's app card with the update check and installation, the share
// entry, the automatic-update switch, and the dance library check.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, updater, type Update } from "../../shell";
import { sleep } from "../../lib/timers";
import { dance_sync_toast, DOWNLOAD_START, next_progress, UPDATE_RESULT_MIN_MS, updater_failure_log } from "./about_form";
import { useSettings } from "./context";
import { Section, Switch } from "./controls";
import type { DanceSyncResult } from "./settings_types";
import { tr } from "./texts";

function log_failure(message: string): void {
  invoke("log_frontend_error", { msg: message }).catch(() => {});
}

export function AboutSection() {
  return (
    <>
      <AppSection />
      <DanceLibrary />
    </>
  );
}

function AppSection() {
  const { settings, lang, apiBase, version, patch, toast, deps } = useSettings();
  const [checking, setChecking] = useState(false);
  const [update, setUpdate] = useState<Update | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [installed, setInstalled] = useState(false);
  const busy = useRef({ checking: false, downloading: false });
  const gone = useRef(false);
  useEffect(() => () => void (gone.current = true), []);

  const check = async () => {
    if (busy.current.checking) return;
    busy.current.checking = true;
    setChecking(true);
    const started = deps.now();
    let message: string;
    try {
      const found = await updater.check();
      if (found) {
        setUpdate(found);
        setProgress(null);
        setInstalled(false);
        message = tr("updateFound", lang, { v: found.version });
      } else {
        message = tr("updateLatest", lang);
      }
    } catch (error) {
      log_failure(updater_failure_log("update check failed", error));
      message = tr("updateFailed", lang);
    }
    // A quick answer still shows the checking state for a moment.
    const left = UPDATE_RESULT_MIN_MS - (deps.now() - started);
    if (left > 0) await sleep(deps.timers, left);
    busy.current.checking = false;
    if (gone.current) return;
    setChecking(false);
    toast(message);
  };

  const install = async () => {
    if (!update || busy.current.downloading || installed) return;
    busy.current.downloading = true;
    let p = DOWNLOAD_START;
    setProgress(0);
    try {
      await update.downloadAndInstall((event) => {
        p = next_progress(p, event);
        if (!gone.current) setProgress(p.percent);
      });
      if (gone.current) return;
      setProgress(null);
      setInstalled(true);
    } catch (error) {
      console.warn("downloadAndInstall failed", error);
      log_failure(updater_failure_log("downloadAndInstall failed", error));
      if (gone.current) return;
      setProgress(null);
      toast(tr("updateInstallFailed", lang));
    } finally {
      busy.current.downloading = false;
    }
  };

  const downloading = progress !== null;
  return (
    <Section title={tr("appSection", lang)}>
      <div class="st-app-card">
        <img class="st-app-picture" src={`${apiBase}/api/pets/zestimor/avatar`} alt="" />
        <div>
          <div class="st-app-name">
            <b>Tovik Felba</b> <span class="st-version">{tr("version", lang, { v: version })}</span>
          </div>
          <div class="st-hint">{tr("appIntro", lang)}</div>
        </div>
      </div>
      <div class="st-app-actions">
        <button type="button" class="st-outline" disabled={checking} onClick={() => void check()}>
          {tr(checking ? "checking" : "checkUpdate", lang)}
        </button>
        <button
          type="button"
          class="st-danger"
          onClick={() => invoke("open_share").catch((error) => console.warn("open_share failed", error))}
        >
          {tr("shareMoment", lang)}
        </button>
        <span class="st-auto-update">
          <span>{tr("autoUpdate", lang)}</span>
          <Switch
            label={tr("autoUpdate", lang)}
            checked={settings.autoUpdateChecks}
            onChange={(on) => patch({ autoUpdateChecks: on })}
          />
        </span>
      </div>
      {update ? (
        <div class="st-update-card" data-role="update">
          <b>{tr("updateFound", lang, { v: update.version })}</b>
          {update.body ? (
            <>
              <div class="st-row-label">{tr("updateChangelog", lang)}</div>
              <p class="st-hint">{update.body}</p>
            </>
          ) : null}
          {downloading ? (
            <div class="st-progress-line">
              <div class="st-progress">
                <div class="st-progress-fill" style={{ width: `${progress}%` }} />
              </div>
              <span>{`${progress}%`}</span>
            </div>
          ) : null}
          {installed ? (
            <button
              type="button"
              class="st-primary"
              onClick={() => invoke("restart_app").catch((error) => console.warn("restart_app failed", error))}
            >
              {tr("updateRestart", lang)}
            </button>
          ) : (
            <button type="button" class="st-primary" disabled={downloading} onClick={() => void install()}>
              {downloading ? tr("updateDownloading", lang, { v: progress }) : tr("updateNow", lang)}
            </button>
          )}
        </div>
      ) : null}
    </Section>
  );
}

function DanceLibrary() {
  const { lang, toast } = useSettings();
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const press = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      toast(dance_sync_toast(await invoke<DanceSyncResult>("sync_dance_library"), lang));
    } catch {
      toast(tr("danceFailed", lang));
    }
    running.current = false;
    setBusy(false);
  };
  return (
    <Section title={tr("danceLib", lang)}>
      <div class="st-dance-row">
        <b>{tr("danceLib", lang)}</b>
        <button type="button" class="st-outline" disabled={busy} onClick={() => void press()}>
          {tr(busy ? "danceChecking" : "danceCheck", lang)}
        </button>
      </div>
    </Section>
  );
}
