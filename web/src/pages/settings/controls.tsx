// The settings page's form controls and its dialog frame.

import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { useSettings } from "./context";

export function Section(props: { title: ComponentChildren; children: ComponentChildren; class?: string }) {
  return (
    <section class={`st-card ${props.class ?? ""}`}>
      <h3 class="st-section-title">{props.title}</h3>
      {props.children}
    </section>
  );
}

export function Row(props: { label: ComponentChildren; hint?: ComponentChildren; children?: ComponentChildren }) {
  return (
    <div class="st-row">
      <div class="st-row-label">
        <span>{props.label}</span>
        {props.hint ? <small class="st-hint">{props.hint}</small> : null}
      </div>
      <div class="st-row-control">{props.children}</div>
    </div>
  );
}

export function Switch(props: { label: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      class={`st-switch${props.checked ? " on" : ""}`}
      aria-label={props.label}
      aria-checked={props.checked ? "true" : "false"}
      disabled={props.disabled}
      onClick={() => props.onChange(!props.checked)}
    >
      <span class="st-knob" />
    </button>
  );
}

export function Slider(props: {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  display: string;
  onInput: (value: number) => void;
}) {
  const fill = ((props.value - props.min) / (props.max - props.min)) * 100;
  return (
    <span class="st-slider">
      <input
        type="range"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        step={props.step}
        value={String(props.value)}
        style={{ "--fill": `${Math.max(0, Math.min(100, fill))}%` }}
        onInput={(e) => props.onInput(Number((e.currentTarget as HTMLInputElement).value))}
      />
      <span class="st-slider-value">{props.display}</span>
    </span>
  );
}

export interface Choice<T extends string | number> {
  value: T;
  label: string;
}

export function Segments<T extends string | number>(props: {
  label: string;
  options: readonly Choice<T>[];
  value: T;
  onChange: (value: T) => void;
}) {
  return (
    <span class="st-segments" role="radiogroup" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          type="button"
          role="radio"
          aria-checked={o.value === props.value ? "true" : "false"}
          class={o.value === props.value ? "on" : ""}
          onClick={() => props.onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </span>
  );
}

/** A select whose stored value stays, even when no option carries it, until the user picks one. */
export function Select(props: {
  label: string;
  options: readonly Choice<string>[];
  value: string;
  onChange: (value: string) => void;
  wide?: boolean;
  disabled?: boolean;
}) {
  return (
    <select
      class={`st-select${props.wide ? " wide" : ""}`}
      aria-label={props.label}
      value={props.value}
      disabled={props.disabled}
      onChange={(e) => props.onChange((e.currentTarget as HTMLSelectElement).value)}
    >
      {props.options.map((o) => (
        <option value={o.value}>{o.label}</option>
      ))}
    </select>
  );
}

/**
 * A dialog over the whole window. It registers on the page's modal stack while
 * open, so Escape closes only the newest one; a press on the overlay outside
 * the box closes it too.
 */
export function Dialog(props: { title: ComponentChildren; width?: number; onClose: () => void; children: ComponentChildren }) {
  const { modals } = useSettings();
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => modals.push(() => close.current()), [modals]);
  return (
    <div
      class="st-overlay"
      role="presentation"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) props.onClose();
      }}
    >
      <div class="st-dialog" role="dialog" style={{ width: `${props.width ?? 340}px` }}>
        <button type="button" class="st-dialog-close" aria-label="close" onClick={props.onClose}>
          ×
        </button>
        <h3 class="st-dialog-title">{props.title}</h3>
        {props.children}
      </div>
    </div>
  );
}

/** A sub-panel that grows open; its body is clipped while the height runs up. */
export function SubPanel(props: { children: ComponentChildren }) {
  return (
    <div class="st-subpanel">
      <div class="st-subpanel-body">{props.children}</div>
    </div>
  );
}
