// The Appearance tab: the pet rows, size and colour, and the speech bubble.

import { useState } from "preact/hooks";
import { useSettings } from "./context";
import { Row, Section, Segments, Slider, Switch, SubPanel } from "./controls";
import { PetsSection } from "./PetsSection";
import {
  BUBBLE_STYLES,
  BUBBLE_WIDTHS,
  COLOR_RESET,
  opacity_to_slider,
  scale_to_slider,
  slider_to_opacity,
  slider_to_scale,
  step_font_size,
} from "./settings_form";
import { tr } from "./texts";

export function AppearanceSection() {
  const { settings, lang, patch } = useSettings();
  const [colorOpen, setColorOpen] = useState(false);
  const size = scale_to_slider(settings.scale);
  const see = opacity_to_slider(settings.opacityPct);

  return (
    <>
      <PetsSection />
      <Section title={tr("sizeAndColor", lang)}>
        <Row label={tr("size", lang)}>
          <Slider
            label={tr("size", lang)}
            min={50}
            max={300}
            step={5}
            value={size}
            display={`${size}%`}
            onInput={(v) => patch({ scale: slider_to_scale(v) })}
          />
        </Row>
        <Row label={tr("opacity", lang)} hint={tr("opacityNote", lang)}>
          <Slider
            label={tr("opacity", lang)}
            min={0}
            max={80}
            step={5}
            value={see}
            display={`${see}%`}
            onInput={(v) => patch({ opacityPct: slider_to_opacity(v) })}
          />
        </Row>
        <button type="button" class={`st-subpanel-head${colorOpen ? " open" : ""}`} onClick={() => setColorOpen(!colorOpen)}>
          <span>{tr("colorAdjust", lang)}</span>
          <span class="st-subpanel-toggle">
            {tr(colorOpen ? "collapse" : "expand", lang)} <span class="st-arrow">›</span>
          </span>
        </button>
        {colorOpen ? (
          <SubPanel>
            {(
              [
                ["brightness", 20],
                ["saturation", 0],
                ["contrast", 20],
              ] as const
            ).map(([key, min]) => (
              <Row label={tr(key, lang)}>
                <Slider
                  label={tr(key, lang)}
                  min={min}
                  max={200}
                  step={1}
                  value={settings[key]}
                  display={String(settings[key])}
                  onInput={(v) => patch({ [key]: v })}
                />
              </Row>
            ))}
            <button type="button" class="st-link" onClick={() => patch(COLOR_RESET)}>
              {tr("resetColor", lang)}
            </button>
          </SubPanel>
        ) : null}
      </Section>
      <Section title={tr("bubbleSection", lang)}>
        <div class="st-row-label">{tr("bubbleStyle", lang)}</div>
        <div class="st-bubble-grid" role="radiogroup" aria-label={tr("bubbleStyle", lang)}>
          {BUBBLE_STYLES.map((style) => (
            <button
              type="button"
              role="radio"
              aria-checked={settings.bubbleStyle === style ? "true" : "false"}
              data-style={style}
              class={`st-bubble-cell${settings.bubbleStyle === style ? " on" : ""}`}
              onClick={() => patch({ bubbleStyle: style })}
            >
              <span class={`st-bubble-preview skin-${style}`}>
                {style === "terminal" ? `› ${tr("bubblePreview", lang)}` : tr("bubblePreview", lang)}
              </span>
              {settings.bubbleStyle === style ? <span class="st-check">✓</span> : null}
            </button>
          ))}
        </div>
        <Row label={tr("fontSize", lang)}>
          <span class="st-stepper">
            <button type="button" aria-label="−" onClick={() => patch({ bubbleFontSizePx: step_font_size(settings.bubbleFontSizePx, -1) })}>
              −
            </button>
            <span class="st-stepper-value">{settings.bubbleFontSizePx}</span>
            <button type="button" aria-label="+" onClick={() => patch({ bubbleFontSizePx: step_font_size(settings.bubbleFontSizePx, 1) })}>
              +
            </button>
          </span>
        </Row>
        <Row label={tr("bubbleMaxWidth", lang)}>
          <Segments
            label={tr("bubbleMaxWidth", lang)}
            options={BUBBLE_WIDTHS.map((w) => ({ value: w, label: String(w) }))}
            value={settings.bubbleMaxWidthPx}
            onChange={(w) => patch({ bubbleMaxWidthPx: w })}
          />
        </Row>
        <Row label={tr("starBadge", lang)}>
          <Switch label={tr("starBadge", lang)} checked={settings.starBadgeVisible} onChange={(on) => patch({ starBadgeVisible: on })} />
        </Row>
      </Section>
    </>
  );
}
