// The pet's profile at the top of the About tab: its quote, story and tags,
// and the editor that writes them into the settings.

import { useEffect, useState } from "preact/hooks";
import { useSettings } from "./context";
import { Section } from "./controls";
import {
  add_tag,
  code_points,
  cut_quote,
  cut_story,
  localized_or_other,
  profile_draft,
  profile_tags,
  profiles_after_save,
  QUOTE_LIMIT,
  remove_tag,
  shown_profile,
  STORY_LIMIT,
  TAG_LIMIT,
  type ProfileDraft,
} from "./pets_form";
import { card_name } from "./settings_form";
import { tr } from "./texts";

const TAG_TINTS = 6;

export function ProfileSection() {
  const { settings, pets, lang, manifest, pendingName, patch } = useSettings();
  const [draft, setDraft] = useState<ProfileDraft | null>(null);
  const petId = settings.activePetId;
  const profile = shown_profile(settings, petId, manifest);

  // Another pet or another language closes the editor.
  useEffect(() => setDraft(null), [petId, lang]);

  const title = `${tr("petProfile", lang)} · ${card_name(settings, pets, pendingName, lang)}`;
  if (draft) {
    return (
      <Section title={title}>
        <ProfileEditor
          draft={draft}
          onChange={setDraft}
          onCancel={() => setDraft(null)}
          onSave={() => {
            patch({ petProfiles: profiles_after_save(settings, petId, draft, profile) });
            setDraft(null);
          }}
        />
      </Section>
    );
  }

  const quote = localized_or_other(profile?.quote, lang);
  const story = localized_or_other(profile?.story, lang);
  const tags = profile ? profile_tags(profile, lang) : [];
  return (
    <Section title={title}>
      {profile ? (
        <div class="st-profile">
          {quote ? <p class="st-quote">{`“${quote}”`}</p> : null}
          {story ? <p class="st-story">{story}</p> : null}
          {tags.length > 0 ? (
            <div class="st-tags">
              {tags.map((tag, i) => (
                <span class={`st-tag tint-${i % TAG_TINTS}`}>{tag}</span>
              ))}
            </div>
          ) : null}
          <button type="button" class="st-link" onClick={() => setDraft(profile_draft(profile))}>
            {tr("profileEdit", lang)}
          </button>
        </div>
      ) : (
        <div class="st-profile">
          <p class="st-empty">{tr("noProfile", lang)}</p>
          <button type="button" class="st-link" onClick={() => setDraft(profile_draft(null))}>
            {tr("profileWrite", lang)}
          </button>
        </div>
      )}
    </Section>
  );
}

function ProfileEditor(props: {
  draft: ProfileDraft;
  onChange: (draft: ProfileDraft) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { lang } = useSettings();
  const { draft, onChange } = props;
  const field = (key: "quoteZh" | "quoteEn" | "storyZh" | "storyEn", tag: string) => {
    const story = key.startsWith("story");
    const limit = story ? STORY_LIMIT : QUOTE_LIMIT;
    const cut = story ? cut_story : cut_quote;
    const onInput = (e: Event) => {
      const el = e.currentTarget as HTMLInputElement | HTMLTextAreaElement;
      const text = cut(el.value);
      if (text !== el.value) el.value = text;
      onChange({ ...draft, [key]: text });
    };
    return (
      <label class="st-profile-field">
        <span class="st-lang-tag">{tag}</span>
        {story ? (
          <textarea rows={2} aria-label={key} value={draft[key]} onInput={onInput} />
        ) : (
          <input type="text" aria-label={key} value={draft[key]} onInput={onInput} />
        )}
        <span class="st-counter">{`${code_points(draft[key])}/${limit}`}</span>
      </label>
    );
  };

  return (
    <div class="st-profile-editor">
      <div class="st-row-label">{tr("quoteLabel", lang)}</div>
      {field("quoteZh", tr("zhLabel", lang))}
      {field("quoteEn", tr("enLabel", lang))}
      <div class="st-row-label">{tr("storyLabel", lang)}</div>
      {field("storyZh", tr("zhLabel", lang))}
      {field("storyEn", tr("enLabel", lang))}
      <div class="st-row-label">{tr("tagsLabel", lang)}</div>
      <div class="st-tags">
        {draft.tags.map((tag, i) => (
          <span class={`st-tag tint-${i % TAG_TINTS}`}>
            {tag}
            <button type="button" aria-label={`✕ ${tag}`} onClick={() => onChange(remove_tag(draft, i))}>
              ✕
            </button>
          </span>
        ))}
        {draft.tags.length < TAG_LIMIT ? (
          <input
            type="text"
            aria-label="tags"
            placeholder={tr("tagsHint", lang)}
            value={draft.tagInput}
            onInput={(e) => onChange({ ...draft, tagInput: (e.currentTarget as HTMLInputElement).value })}
            onKeyDown={(e) => {
              if (e.key === "Enter") onChange(add_tag(draft));
            }}
          />
        ) : null}
      </div>
      <div class="st-dialog-buttons">
        <button type="button" onClick={props.onCancel}>
          {tr("cancel", lang)}
        </button>
        <button type="button" class="st-primary" onClick={props.onSave}>
          {tr("save", lang)}
        </button>
      </div>
    </div>
  );
}
