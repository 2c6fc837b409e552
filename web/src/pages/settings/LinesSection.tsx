// The Mouthpiece tab: who the pet speaks as and how, the line kinds, the
// user's own lines and the blacklist.

import { useEffect, useState } from "preact/hooks";
import { pick_text } from "../../lib/language";
import { MOUTH_MODES } from "../../lib/mode_lists";
import { useSettings } from "./context";
import { Row, Section, Segments, Select, Switch, SubPanel } from "./controls";
import {
  add_blacklist_entry,
  add_custom_line,
  BLACKLIST_LIMIT,
  CUSTOM_LINE_LIMIT,
  custom_line_max,
  identity_label,
  LINE_FREQUENCIES,
  line_text,
  remove_at,
  sample_line,
  search_corpus,
  search_lines,
} from "./lines_form";
import { code_points } from "./settings_form";
import type { LineEntry } from "./settings_types";
import { tr } from "./texts";

export function LinesSection() {
  return (
    <>
      <IdentityAndMode />
      <LineSwitches />
      <LineManagement />
    </>
  );
}

function IdentityAndMode() {
  const { settings, lang, identities, patch, identityLines, deps } = useSettings();
  const [sample, setSample] = useState<string | null>(null);

  useEffect(() => {
    let stale = false;
    identityLines(settings.identity).then(
      (doc) => {
        if (!stale) setSample(sample_line(doc, settings.mouthMode, lang, deps.random));
      },
      () => {
        if (!stale) setSample(null);
      },
    );
    return () => void (stale = true);
  }, [settings.identity, settings.mouthMode, lang]);

  return (
    <Section title={tr("tabMouthpiece", lang)}>
      <Row label={tr("identity", lang)}>
        <Select
          label={tr("identity", lang)}
          options={identities.map((i) => ({ value: i.id, label: identity_label(i, lang) }))}
          value={settings.identity}
          onChange={(v) => patch({ identity: v })}
        />
      </Row>
      <Row label={tr("mode", lang)}>
        <Select
          label={tr("mode", lang)}
          wide
          options={MOUTH_MODES.map((m) => ({ value: m.id, label: pick_text(m, lang) }))}
          value={settings.mouthMode}
          onChange={(v) => patch({ mouthMode: v })}
        />
      </Row>
      <div class="st-sample" data-role="sample">{`“${sample ?? tr("previewEmpty", lang)}”`}</div>
      <p class="st-hint">{tr("intro", lang)}</p>
    </Section>
  );
}

function LineSwitches() {
  const { settings, lang, patch } = useSettings();
  const off = !settings.linesEnabled;
  const kinds = [
    ["gestureLinesEnabled", "gestureLines", "gestureDesc"],
    ["sceneLinesEnabled", "sceneLines", "sceneDesc"],
    ["timedLinesEnabled", "timedLines", "timedDesc"],
  ] as const;
  const frequencies = LINE_FREQUENCIES.map((n) => ({ value: String(n), label: tr("everyMin", lang, { n }) }));
  return (
    <Section title={tr("linesEnabled", lang)}>
      <Row label={tr("linesEnabled", lang)}>
        <Switch label={tr("linesEnabled", lang)} checked={settings.linesEnabled} onChange={(on) => patch({ linesEnabled: on })} />
      </Row>
      <div class={`st-line-kinds${off ? " dim" : ""}`}>
        {kinds.map(([key, label, desc]) => (
          <Row label={tr(label, lang)} hint={tr(desc, lang)}>
            <Switch label={tr(label, lang)} checked={settings[key]} disabled={off} onChange={(on) => patch({ [key]: on })} />
          </Row>
        ))}
        {settings.timedLinesEnabled && settings.linesEnabled ? (
          <SubPanel>
            <Row label={tr("frequency", lang)}>
              <Select
                label={tr("frequency", lang)}
                options={frequencies}
                value={String(settings.lineFrequencyMin)}
                onChange={(v) => patch({ lineFrequencyMin: Number(v) })}
              />
            </Row>
          </SubPanel>
        ) : null}
      </div>
    </Section>
  );
}

function LineManagement() {
  const { lang } = useSettings();
  const [segment, setSegment] = useState<"custom" | "blacklist">("custom");
  return (
    <Section title={tr("linesManage", lang)}>
      <Segments
        label={tr("linesManage", lang)}
        options={[
          { value: "custom", label: tr("customLines", lang) },
          { value: "blacklist", label: tr("blacklist", lang) },
        ]}
        value={segment}
        onChange={setSegment}
      />
      {segment === "custom" ? <CustomLines /> : <Blacklist />}
    </Section>
  );
}

function EntryList(props: { entries: readonly string[]; onRemove: (index: number) => void }) {
  const { lang } = useSettings();
  if (props.entries.length === 0) return <p class="st-empty">{tr("emptyList", lang)}</p>;
  return (
    <ul class="st-entries">
      {props.entries.map((entry, i) => (
        <li>
          <span class="st-entry-text">{entry}</span>
          <button type="button" class="st-entry-remove" aria-label={`× ${entry}`} onClick={() => props.onRemove(i)}>
            ×
          </button>
        </li>
      ))}
    </ul>
  );
}

function CustomLines() {
  const { settings, lang, stars, patch } = useSettings();
  const [input, setInput] = useState("");
  const lines = settings.customLines ?? [];
  const max = custom_line_max(stars);
  const full = lines.length >= max;
  const add = () => {
    const next = add_custom_line(lines, input, stars);
    if (!next) return;
    patch({ customLines: next });
    setInput("");
  };
  return (
    <div class="st-custom">
      <p class="st-hint">{tr("customPoolDesc", lang)}</p>
      <div class="st-count">{tr("customCount", lang, { n: lines.length, max })}</div>
      <div class="st-add-row">
        <input
          type="text"
          aria-label={tr("customLines", lang)}
          placeholder={tr("customPlaceholder", lang)}
          maxLength={CUSTOM_LINE_LIMIT}
          value={input}
          onInput={(e) => setInput((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") add();
          }}
        />
        <span class="st-counter">{`${code_points(input)}/${CUSTOM_LINE_LIMIT}`}</span>
        <button type="button" class="st-primary st-add" disabled={full} title={full ? tr("limitHint", lang) : undefined} onClick={add}>
          {tr("add", lang)}
        </button>
      </div>
      <EntryList entries={lines} onRemove={(i) => patch({ customLines: remove_at(lines, i) })} />
    </div>
  );
}

function Blacklist() {
  const { settings, lang, patch, toast, identityLines } = useSettings();
  const [search, setSearch] = useState("");
  const [input, setInput] = useState("");
  const [corpus, setCorpus] = useState<LineEntry[]>([]);
  const list = settings.lineBlacklist ?? [];
  const full = list.length >= BLACKLIST_LIMIT;

  // Loaded whenever the segment is shown and whenever the identity changes while it is.
  useEffect(() => {
    let stale = false;
    identityLines(settings.identity).then(
      (doc) => {
        if (!stale) setCorpus(search_corpus(doc));
      },
      () => {
        if (!stale) setCorpus([]);
      },
    );
    return () => void (stale = true);
  }, [settings.identity]);

  const add = (text: string): boolean => {
    const result = add_blacklist_entry(list, text);
    if (result.kind === "full") toast(tr("blacklistFull", lang));
    if (result.kind !== "added") return false;
    patch({ lineBlacklist: result.list });
    return true;
  };

  const results = search_lines(corpus, search);
  return (
    <div class="st-blacklist">
      <p class="st-hint">{tr("blacklistDesc", lang)}</p>
      <input
        type="text"
        aria-label={tr("searchLinesPlaceholder", lang)}
        placeholder={tr("searchLinesPlaceholder", lang)}
        value={search}
        onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
      />
      {search.trim() !== "" ? (
        results.length === 0 ? (
          <p class="st-empty">{tr("noMatch", lang)}</p>
        ) : (
          <ul class="st-search-results">
            {results.map((line) => {
              const shown = line_text(line, lang);
              const blocked = list.includes(shown);
              return (
                <li>
                  <span class="st-entry-text">{shown}</span>
                  <button
                    type="button"
                    class="st-outline st-block"
                    disabled={blocked || full}
                    title={!blocked && full ? tr("blacklistFull", lang) : undefined}
                    onClick={() => add(shown)}
                  >
                    {tr(blocked ? "blocked" : "blockIt", lang)}
                  </button>
                </li>
              );
            })}
          </ul>
        )
      ) : null}
      <div class="st-add-row">
        <input
          type="text"
          aria-label={tr("blacklistPlaceholder", lang)}
          placeholder={tr("blacklistPlaceholder", lang)}
          value={input}
          onInput={(e) => setInput((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && add(input)) setInput("");
          }}
        />
        <button
          type="button"
          class="st-primary st-add"
          disabled={full}
          title={full ? tr("blacklistFull", lang) : undefined}
          onClick={() => {
            if (add(input)) setInput("");
          }}
        >
          {tr("add", lang)}
        </button>
      </div>
      <EntryList entries={list} onRemove={(i) => patch({ lineBlacklist: remove_at(list, i) })} />
    </div>
  );
}
