// The first-run guide in the "pet-onboarding" window.

import "./onboarding.css";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import escapeIcon from "../../assets/menu-icon-escape.png";
import { pick_text } from "../../lib/language";
import { use_store } from "../../lib/page_store";
import { OnboardingController } from "./onboarding_controller";
import { ESCAPE_IMAGE_ICON, GUIDE_FEATURES, GUIDE_TIPS, KEY_HINT } from "../../lib/onboarding_texts";
import { fill_placeholders } from "../../lib/placeholders";
import { ONBOARDING_TEXTS } from "./onboarding_model";

export function OnboardingPage() {
  const [ctl] = useState(() => new OnboardingController());
  return <OnboardingView controller={ctl} />;
}

export function OnboardingView({ controller: ctl }: { controller: OnboardingController }) {
  const state = use_store(ctl.store);
  const card = useRef<HTMLDivElement>(null);
  const card_height = () => card.current?.offsetHeight ?? 0;

  useEffect(() => {
    void ctl.mount();
    const doc = document;
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") void ctl.close();
    };
    const on_release = () => ctl.drag_end(card_height());
    doc.addEventListener("keydown", on_key);
    doc.addEventListener("pointerup", on_release);
    return () => {
      doc.removeEventListener("keydown", on_key);
      doc.removeEventListener("pointerup", on_release);
      ctl.unmount();
    };
  }, [ctl]);

  useLayoutEffect(() => {
    if (state.open) void ctl.place(card_height());
  }, [ctl, state.opening]);

  const data = state.data;
  if (!state.open || !data) return null;
  const lang = ctl.language;
  const t = (key: keyof typeof ONBOARDING_TEXTS) => pick_text(ONBOARDING_TEXTS[key], lang);

  return (
    <div class="ob-root">
      <div ref={card} class="ob-card">
        <div
          class="ob-drag"
          onPointerDown={(event) => {
            if (event.button === 0) ctl.drag_start();
          }}
        />
        <button type="button" class="ob-close" aria-label="close" onClick={() => void ctl.close()}>
          ×
        </button>
        <div class="ob-hero">
          <img class="ob-avatar" src={data.avatarUrl} alt="" draggable={false} />
          <div>
            <div class="ob-title">{fill_placeholders(t("heroTitle"), { name: data.petName })}</div>
            <div class="ob-subtitle">{t("heroSubtitle")}</div>
          </div>
        </div>
        <div class="ob-key">
          {pick_text(KEY_HINT.prefix, lang)}
          <kbd>{pick_text(KEY_HINT.key, lang)}</kbd>
          {pick_text(KEY_HINT.suffix, lang)}
        </div>
        {GUIDE_FEATURES.map((feature, i) => (
          <div class="ob-feature" key={i}>
            <div class={`ob-icon${i % 2 === 1 ? " odd" : ""}`}>
              {feature.icon === ESCAPE_IMAGE_ICON ? <img src={escapeIcon} alt="" /> : feature.icon}
            </div>
            <div>
              <div class="ob-feature-title">{pick_text(feature.title, lang)}</div>
              <div class="ob-feature-desc">
                {feature.parts.map((part, j) =>
                  part.bold ? <b key={j}>{pick_text(part.text, lang)}</b> : pick_text(part.text, lang),
                )}
              </div>
            </div>
          </div>
        ))}
        <div class="ob-tips">
          <div class="ob-tips-title">{t("tipsTitle")}</div>
          {GUIDE_TIPS.map((tip, i) => (
            <div class="ob-tip" key={i}>
              · {pick_text(tip, lang)}
            </div>
          ))}
        </div>
        <div class="ob-footer">
          <label class="ob-tick">
            <input
              type="checkbox"
              checked={state.tick}
              onChange={(event) => ctl.set_tick((event.currentTarget as HTMLInputElement).checked)}
            />
            {t("dontShowAgain")}
          </label>
          <button type="button" class="ob-start" onClick={() => void ctl.close()}>
            {t("startPlaying")}
          </button>
        </div>
      </div>
    </div>
  );
}
