// The active pet's card above the tabs: avatar, name, hearts and "Switch Pet".

import { useState } from "preact/hooks";
import { pet_avatar_url } from "../../lib/pet_images";
import { AvatarEditor } from "./AvatarEditor";
import { useSettings } from "./context";
import { card_name, hearts_view, next_pet_id } from "./settings_form";
import { tr } from "./texts";

export function PetCard() {
  const { settings, pets, intimacy, lang, apiBase, pendingName, patch } = useSettings();
  const [editing, setEditing] = useState(false);
  const [tipShown, setTipShown] = useState(false);
  const view = hearts_view(intimacy);
  const avatar = pet_avatar_url(settings, settings.activePetId, apiBase);

  return (
    <section class="st-card st-pet-card">
      <button type="button" class="st-avatar" title={tr("editHint", lang)} onClick={() => setEditing(true)}>
        <img src={avatar} alt="" />
      </button>
      <div class="st-pet-info">
        <div class="st-pet-name">{card_name(settings, pets, pendingName, lang)}</div>
        <div class="st-hearts" onMouseEnter={() => setTipShown(true)} onMouseLeave={() => setTipShown(false)}>
          <span class="st-hearts-icons">{view.hearts}</span> <span class="st-score">{view.score_text}</span>
          {tipShown ? <div class="st-hearts-tip">{tr("heartsTip", lang)}</div> : null}
        </div>
        <div class="st-progress-line">
          <div class="st-progress">
            <div class="st-progress-fill" style={{ width: `${view.progress_pct}%` }} />
          </div>
          <span class="st-to-next">
            {view.to_next === null ? tr("maxStar", lang) : tr("scoreToNext", lang, { n: view.to_next })}
          </span>
        </div>
        <p class="st-slogan">{tr("slogan", lang)}</p>
      </div>
      <button
        type="button"
        class="st-switch-pet"
        onClick={() => {
          const next = next_pet_id(settings, pets);
          if (next !== null) patch({ activePetId: next });
        }}
      >
        {tr("switchPet", lang)}
      </button>
      {editing ? <AvatarEditor onClose={() => setEditing(false)} /> : null}
    </section>
  );
}
