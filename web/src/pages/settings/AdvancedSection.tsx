// The Advanced tab: language, start-up, window switches, the quick guide and
// the reset of every setting.

import { useEffect, useRef, useState } from "preact/hooks";
import escapeIcon from "../../assets/menu-icon-escape.png";
import { pick_text, type LocalizedText } from "../../lib/language";
import { ESCAPE_IMAGE_ICON, GUIDE_FEATURES, GUIDE_TIPS, KEY_HINT } from "../../lib/onboarding_texts";
import type { TimerId } from "../../lib/timers";
import { invoke } from "../../shell";
import { useSettings } from "./context";
import { Row, Section, Select, Switch } from "./controls";
import { press_reset, RESET_CONFIRM_MS } from "./settings_form";
import { tr } from "./texts";

export function AdvancedSection() {
  const { settings, lang, patch } = useSettings();
  return (
    <>
      <Section title={tr("tabAdvanced", lang)}>
        <Row label={tr("language", lang)}>
          <Select
            label={tr("language", lang)}
            options={[
              { value: "zh-CN", label: "中文" },
              { value: "en", label: "English" },
            ]}
            value={settings.language === "en" ? "en" : "zh-CN"}
            onChange={(v) => patch({ language: v })}
          />
        </Row>
        <Row label={tr("autoStart", lang)}>
          <Switch label={tr("autoStart", lang)} checked={settings.autoStart} onChange={(on) => patch({ autoStart: on })} />
        </Row>
        <Row label={tr("alwaysOnTop", lang)} hint={tr("alwaysOnTopHint", lang)}>
          <Switch label={tr("alwaysOnTop", lang)} checked={settings.alwaysOnTop} onChange={(on) => patch({ alwaysOnTop: on })} />
        </Row>
        <Row
          label={tr("clickThrough", lang)}
          hint={
            <>
              {tr("clickThroughDescA", lang)}
              <b>{tr("clickThroughDescPath", lang)}</b>
              {tr("clickThroughDescB", lang)}
            </>
          }
        >
          <Switch
            label={tr("clickThrough", lang)}
            checked={settings.clickThroughEnabled}
            onChange={(on) => patch({ clickThroughEnabled: on })}
          />
        </Row>
      </Section>
      <HelpBlock />
      <ResetButton />
    </>
  );
}

function HelpBlock() {
  const { lang } = useSettings();
  const pick = (t: LocalizedText) => pick_text(t, lang);
  return (
    <Section title={`❓ ${tr("helpSectionTitle", lang)}`}>
      <div class="st-key-hint">
        {pick(KEY_HINT.prefix)} <kbd>{pick(KEY_HINT.key)}</kbd> {pick(KEY_HINT.suffix)}
      </div>
      <ul class="st-guide">
        {GUIDE_FEATURES.map((f, i) => (
          <li>
            <span class={`st-guide-icon ${i % 2 === 0 ? "green" : "peach"}`}>
              {f.icon === ESCAPE_IMAGE_ICON ? <img src={escapeIcon} alt="" width={24} height={24} /> : f.icon}
            </span>
            <span class="st-guide-text">
              <b>{pick(f.title)}</b>
              <span>{f.parts.map((p) => (p.bold ? <b>{pick(p.text)}</b> : pick(p.text)))}</span>
            </span>
          </li>
        ))}
      </ul>
      <div class="st-tips">
        <b>{tr("tipsTitle", lang)}</b>
        {GUIDE_TIPS.map((tip) => (
          <div>· {pick(tip)}</div>
        ))}
      </div>
    </Section>
  );
}

function ResetButton() {
  const { lang, toast, deps } = useSettings();
  const [armedAt, setArmedAt] = useState(0);
  const armedRef = useRef(0);
  const timer = useRef<TimerId | undefined>(undefined);
  useEffect(
    () => () => {
      if (timer.current !== undefined) deps.timers.clearTimeout(timer.current);
    },
    [],
  );

  const arm = (at: number) => {
    armedRef.current = at;
    setArmedAt(at);
  };
  const press = () => {
    const step = press_reset(armedRef.current, deps.now());
    if (timer.current !== undefined) deps.timers.clearTimeout(timer.current);
    timer.current = undefined;
    if (step.kind === "arm") {
      arm(step.armed_at);
      timer.current = deps.timers.setTimeout(() => {
        timer.current = undefined;
        arm(0);
      }, RESET_CONFIRM_MS);
      return;
    }
    arm(0);
    // Done is said only once the back end has put the defaults in place.
    invoke("reset_settings").then(
      () => toast(tr("resetDone", lang)),
      (error) => console.warn("reset_settings failed", error),
    );
  };

  return (
    <div class="st-reset-row">
      <button type="button" class={`st-danger-capsule${armedAt > 0 ? " armed" : ""}`} onClick={press}>
        {tr(armedAt > 0 ? "resetConfirm" : "resetAll", lang)}
      </button>
    </div>
  );
}
