// The Behavior tab: roaming, dance sound, the slack-off reminder, self-play,
// click reactions, the boss key and the tray disguise.

import trayDisguise from "../../assets/tray-disguise.png";
import { pick_text } from "../../lib/language";
import { action_label, ROAM_MODES } from "../../lib/mode_lists";
import { useSettings } from "./context";
import { Row, Section, Segments, Select, Slider, Switch, type Choice, SubPanel } from "./controls";
import {
  click_pool,
  IDLE_FREQUENCIES_S,
  IDLE_THRESHOLDS_S,
  slider_to_speed,
  speed_to_slider,
  toggle_pool_entry,
} from "./settings_form";
import { tr } from "./texts";

export function BehaviorSection(props: { actions: string[] }) {
  const { settings, lang, patch } = useSettings();
  const { actions } = props;
  const speed = speed_to_slider(settings.walkingSpeedPx);
  const seconds = (list: readonly number[]): Choice<string>[] =>
    list.map((s) => ({ value: String(s * 1000), label: tr("seconds", lang, { n: s }) }));
  const actionChoices = actions.map((a) => ({ value: a, label: action_label(a, lang) }));
  const pool = click_pool(settings, settings.activePetId, actions);

  return (
    <>
      <Section title={tr("tabBehavior", lang)}>
        <Row label={tr("roamMode", lang)}>
          <Select
            label={tr("roamMode", lang)}
            wide
            options={ROAM_MODES.map((m) => ({ value: m.id, label: pick_text(m, lang) }))}
            value={settings.roamMode}
            onChange={(v) => patch({ roamMode: v })}
          />
        </Row>
        <Row label={tr("walkSpeed", lang)}>
          <Slider
            label={tr("walkSpeed", lang)}
            min={0.5}
            max={4}
            step={0.5}
            value={speed}
            display={`${speed.toFixed(1)}x`}
            onInput={(v) => patch({ walkingSpeedPx: slider_to_speed(v) })}
          />
        </Row>
        <Row label={tr("danceSound", lang)} hint={tr("danceSoundHint", lang)}>
          <Switch label={tr("danceSound", lang)} checked={settings.danceSound} onChange={(on) => patch({ danceSound: on })} />
        </Row>
        <Row label={tr("moyudun", lang)} hint={tr("moyudunDesc", lang)}>
          <Switch
            label={tr("moyudun", lang)}
            checked={settings.moyudunAutoEnabled}
            onChange={(on) => patch({ moyudunAutoEnabled: on })}
          />
        </Row>
        {settings.moyudunAutoEnabled ? (
          <SubPanel>
            <Row label={tr("moyudunInterval", lang)}>
              <Slider
                label={tr("moyudunInterval", lang)}
                min={30}
                max={120}
                step={5}
                value={settings.moyudunIntervalMin}
                display={tr("minutes", lang, { n: settings.moyudunIntervalMin })}
                onInput={(v) => patch({ moyudunIntervalMin: v })}
              />
            </Row>
            <Row label={tr("moyudunDuration", lang)}>
              <Slider
                label={tr("moyudunDuration", lang)}
                min={1}
                max={15}
                step={1}
                value={settings.moyudunDurationMin}
                display={tr("minutes", lang, { n: settings.moyudunDurationMin })}
                onInput={(v) => patch({ moyudunDurationMin: v })}
              />
            </Row>
          </SubPanel>
        ) : null}
        <Row label={tr("selfPlay", lang)}>
          <Switch label={tr("selfPlay", lang)} checked={settings.idleSelfPlay} onChange={(on) => patch({ idleSelfPlay: on })} />
        </Row>
        {settings.idleSelfPlay ? (
          <div class="st-sentence">
            <span>{tr("sentenceA", lang)}</span>
            <Select
              label={`${tr("selfPlay", lang)} 1`}
              options={seconds(IDLE_THRESHOLDS_S)}
              value={String(settings.idleThresholdMs)}
              onChange={(v) => patch({ idleThresholdMs: Number(v) })}
            />
            <span>{tr("sentenceB", lang)}</span>
            <Select
              label={`${tr("selfPlay", lang)} 2`}
              options={seconds(IDLE_FREQUENCIES_S)}
              value={String(settings.idleActionFrequencyMs)}
              onChange={(v) => patch({ idleActionFrequencyMs: Number(v) })}
            />
            <span>{tr("sentenceC", lang)}</span>
            <Select
              label={`${tr("selfPlay", lang)} 3`}
              options={[
                { value: "random", label: tr("randomSurprise", lang) },
                { value: "follow", label: tr("followClick", lang) },
                ...actionChoices,
              ]}
              value={settings.idleAction}
              onChange={(v) => patch({ idleAction: v })}
            />
          </div>
        ) : null}
        <Row label={tr("clickMode", lang)}>
          <Segments
            label={tr("clickMode", lang)}
            options={[
              { value: "fixed", label: tr("clickFixed", lang) },
              { value: "random", label: tr("clickRandom", lang) },
            ]}
            value={settings.clickActionMode}
            onChange={(v) => patch({ clickActionMode: v })}
          />
        </Row>
        {settings.clickActionMode === "random" ? (
          <div class="st-pool">
            <div class="st-pool-head">
              <span>{tr("actionPool", lang)}</span>
              <small class="st-hint">{tr("poolEmptyHint", lang)}</small>
            </div>
            <div class="st-pool-boxes">
              {actions.map((name) => (
                <label class="st-pool-box">
                  <input
                    type="checkbox"
                    aria-label={name}
                    checked={pool.includes(name)}
                    onChange={(e) =>
                      patch({
                        clickActionPools: toggle_pool_entry(
                          settings,
                          settings.activePetId,
                          actions,
                          name,
                          (e.currentTarget as HTMLInputElement).checked,
                        ),
                      })
                    }
                  />
                  {action_label(name, lang)}
                </label>
              ))}
            </div>
          </div>
        ) : (
          <Row label={tr("fixedAction", lang)}>
            <Select
              label={tr("fixedAction", lang)}
              options={actionChoices}
              value={settings.clickAction}
              onChange={(v) => patch({ clickAction: v })}
            />
          </Row>
        )}
      </Section>
      <Section title={tr("bossKey", lang)}>
        <Row label={tr("bossKey", lang)} hint={tr("bossKeyDesc", lang)}>
          <Switch label={tr("bossKey", lang)} checked={settings.bossKeyEnabled} onChange={(on) => patch({ bossKeyEnabled: on })} />
        </Row>
        <Row
          label={tr("trayDisguise", lang)}
          hint={
            <>
              <img class="st-tray-icon" src={trayDisguise} alt="" width={26} height={26} />
              {tr("trayDisguiseDesc", lang)}
            </>
          }
        >
          <Switch
            label={tr("trayDisguise", lang)}
            checked={settings.trayDisguiseEnabled}
            onChange={(on) => patch({ trayDisguiseEnabled: on })}
          />
        </Row>
      </Section>
    </>
  );
}
