// The pet rows of the Appearance tab: the name, the pet selector with its
// Remove Pets dialog, and "Get More Pets" with the package import.

import { useEffect, useRef, useState } from "preact/hooks";
import { dialog, invoke } from "../../shell";
import type { TimerId } from "../../lib/timers";
import { useSettings } from "./context";
import { Dialog, Row, Section } from "./controls";
import { hide_builtin_patch, import_outcome, removable_pets, restorable_pets, restore_builtin_patch } from "./pets_form";
import {
  catalogue_name,
  code_points,
  cut_code_points,
  NAME_LIMIT,
  NAME_SAVE_DELAY_MS,
  names_after_edit,
  pet_display_name,
  visible_pets,
} from "./settings_form";
import type { PetEntry } from "./settings_types";
import { tr } from "./texts";

export function PetsSection() {
  return (
    <>
      <section class="st-card">
        <PetNameRow />
        <PetSelectorRow />
      </section>
      <GetMorePets />
    </>
  );
}

function PetNameRow() {
  const { settings, pets, lang, pendingName, setPendingName, patch, deps } = useSettings();
  const timer = useRef<TimerId | undefined>(undefined);
  const save = useRef<(() => void) | null>(null);
  // The timer's save must write into the settings of its moment, not of the keystroke.
  const latest = useRef({ settings, patch });
  latest.current = { settings, patch };
  const id = settings.activePetId;
  const shown = pendingName && pendingName.petId === id ? pendingName.text : pet_display_name(settings, pets, id, lang);
  const placeholder = catalogue_name(pets.find((p) => p.id === id), lang) || id;

  // Leaving the tab while a name waits saves it at once rather than losing it.
  useEffect(
    () => () => {
      if (timer.current === undefined) return;
      deps.timers.clearTimeout(timer.current);
      timer.current = undefined;
      save.current?.();
    },
    [],
  );
  // A pending name dropped by a change of the active pet must not be saved later.
  useEffect(() => {
    if (pendingName === null && timer.current !== undefined) {
      deps.timers.clearTimeout(timer.current);
      timer.current = undefined;
    }
  }, [pendingName]);

  const onInput = (value: string) => {
    const text = cut_code_points(value, NAME_LIMIT);
    const petId = id;
    setPendingName({ petId, text });
    if (timer.current !== undefined) deps.timers.clearTimeout(timer.current);
    save.current = () => {
      const { settings: now, patch: write } = latest.current;
      write({ petNames: names_after_edit(now.petNames ?? {}, petId, text) });
      setPendingName(null);
    };
    timer.current = deps.timers.setTimeout(() => {
      timer.current = undefined;
      save.current?.();
    }, NAME_SAVE_DELAY_MS);
  };

  return (
    <Row label={tr("petName", lang)}>
      <span class="st-name-field">
        <input
          type="text"
          aria-label={tr("petName", lang)}
          value={shown}
          placeholder={placeholder}
          onInput={(e) => {
            const input = e.currentTarget as HTMLInputElement;
            const text = cut_code_points(input.value, NAME_LIMIT);
            // Keep the field itself at the limit, also when Preact would not re-render it.
            if (text !== input.value) input.value = text;
            onInput(text);
          }}
        />
        <span class="st-counter">{`${code_points(shown)}/${NAME_LIMIT}`}</span>
      </span>
    </Row>
  );
}

function PetSelectorRow() {
  const { settings, pets, lang, tab, patch } = useSettings();
  const [open, setOpen] = useState(false);
  const [removing, setRemoving] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const active = pets.find((p) => p.id === settings.activePetId);
  const name = (p: PetEntry) => pet_display_name(settings, pets, p.id, lang);

  useEffect(() => setOpen(false), [tab]);
  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      if (box.current && !contains(box.current, e.target as Node | null)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);

  const protectedPet = active ? !active.removable : true;
  return (
    <Row label={tr("currentPet", lang)}>
      <div class="st-pet-select" ref={box}>
        <button type="button" class="st-pet-select-button" aria-haspopup="listbox" onClick={() => setOpen(!open)}>
          {pet_display_name(settings, pets, settings.activePetId, lang)} ▾
        </button>
        {open ? (
          <ul class="st-pet-list" role="listbox">
            {visible_pets(settings, pets).map((p) => (
              <li
                role="option"
                aria-selected={p.id === settings.activePetId ? "true" : "false"}
                class={p.id === settings.activePetId ? "on" : ""}
                onClick={() => {
                  patch({ activePetId: p.id });
                  setOpen(false);
                }}
              >
                {name(p)}
              </li>
            ))}
          </ul>
        ) : null}
      </div>
      <button
        type="button"
        class="st-link"
        disabled={protectedPet}
        title={protectedPet ? tr("removeProtected", lang) : undefined}
        onClick={() => setRemoving(true)}
      >
        {tr("remove", lang)}
      </button>
      {removing ? <RemovePetsDialog onClose={() => setRemoving(false)} /> : null}
    </Row>
  );
}

function contains(root: Node, node: Node | null): boolean {
  for (let n = node; n; n = n.parentNode) if (n === root) return true;
  return false;
}

function RemovePetsDialog(props: { onClose: () => void }) {
  const { settings, pets, lang, patch, refreshPets } = useSettings();
  const [confirming, setConfirming] = useState<PetEntry | null>(null);
  const [busy, setBusy] = useState(false);
  const name = (p: PetEntry) => pet_display_name(settings, pets, p.id, lang);
  const removable = removable_pets(settings, pets);
  const restorable = restorable_pets(settings, pets);

  const confirm = async (pet: PetEntry) => {
    if (busy) return;
    setBusy(true);
    try {
      if (pet.imported) {
        await invoke("remove_imported_pet", { petId: pet.id });
        await refreshPets();
      } else {
        patch(hide_builtin_patch(settings, pet.id));
      }
    } catch (error) {
      console.warn("remove pet failed", error);
    }
    setBusy(false);
    setConfirming(null);
  };

  const kind = (p: PetEntry) => (
    <span class={`st-kind ${p.imported ? "imported" : "builtin"}`}>{tr(p.imported ? "kindImported" : "kindBuiltin", lang)}</span>
  );

  return (
    <Dialog title={tr("removeTitle", lang)} width={380} onClose={props.onClose}>
      {removable.length === 0 && restorable.length === 0 ? <p class="st-empty">{tr("removeEmpty", lang)}</p> : null}
      <ul class="st-remove-list">
        {removable.map((p) => (
          <li>
            {kind(p)}
            <span class="st-remove-name">{name(p)}</span>
            <button type="button" class="st-link danger" onClick={() => setConfirming(p)}>
              {tr("remove", lang)}
            </button>
          </li>
        ))}
      </ul>
      {restorable.length > 0 ? (
        <div class="st-restore">
          <div class="st-restore-title">{tr("restoreArea", lang)}</div>
          <ul class="st-remove-list">
            {restorable.map((p) => (
              <li>
                {kind(p)}
                <span class="st-remove-name">{name(p)}</span>
                <button type="button" class="st-link" onClick={() => patch(restore_builtin_patch(settings, p.id))}>
                  {tr("restore", lang)}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {confirming ? (
        <Dialog title={tr("confirmTitle", lang)} width={320} onClose={() => setConfirming(null)}>
          <p>{tr(confirming.imported ? "confirmImported" : "confirmBuiltin", lang, { name: name(confirming) })}</p>
          <div class="st-dialog-buttons">
            <button type="button" onClick={() => setConfirming(null)}>
              {tr("cancel", lang)}
            </button>
            <button type="button" class="st-danger" disabled={busy} onClick={() => void confirm(confirming)}>
              {tr("confirm", lang)}
            </button>
          </div>
        </Dialog>
      ) : null}
    </Dialog>
  );
}

function GetMorePets() {
  const { lang, toast, refreshPets } = useSettings();
  const [askOverwrite, setAskOverwrite] = useState<string | null>(null);

  const runImport = async (path: string, overwrite: boolean) => {
    let error: string | null = null;
    try {
      await invoke("import_pet_package", { path, overwrite });
    } catch (e) {
      error = String(e);
    }
    const outcome = import_outcome(error, overwrite);
    if (outcome.kind === "ok") {
      await refreshPets();
      toast(tr("importSuccess", lang));
    } else if (outcome.kind === "ask_overwrite") {
      setAskOverwrite(path);
    } else {
      toast(tr("importFailed", lang, { e: outcome.error }));
    }
  };

  const chooseFile = async () => {
    let path: unknown;
    try {
      path = await dialog.open({ multiple: false, filters: [{ name: "Tovik Skin", extensions: ["tovik-skin"] }] });
    } catch (error) {
      console.warn("import dialog failed", error);
      return;
    }
    if (typeof path !== "string") return;
    await runImport(path, false);
  };

  return (
    <Section title={tr("getMorePets", lang)}>
      <div class="st-more-pets">
        <button
          type="button"
          class="st-more-card"
          onClick={() => invoke("open_official_site").catch((error) => console.warn("open site failed", error))}
        >
          {tr("goSite", lang)}
        </button>
        <button type="button" class="st-more-card" onClick={() => void chooseFile()}>
          <span>{tr("importLocal", lang)}</span>
          <small>{tr("importLocalHint", lang)}</small>
        </button>
      </div>
      {askOverwrite !== null ? (
        <Dialog title={tr("duplicateTitle", lang)} onClose={() => setAskOverwrite(null)}>
          <p>{tr("duplicateBody", lang)}</p>
          <div class="st-dialog-buttons">
            <button type="button" onClick={() => setAskOverwrite(null)}>
              {tr("cancel", lang)}
            </button>
            <button
              type="button"
              class="st-danger"
              onClick={() => {
                const path = askOverwrite;
                setAskOverwrite(null);
                void runImport(path, true);
              }}
            >
              {tr("overwrite", lang)}
            </button>
          </div>
        </Dialog>
      ) : null}
    </Section>
  );
}
