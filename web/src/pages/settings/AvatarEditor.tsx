// The avatar editor: a picture framed in a circle by dragging and zooming,
// saved as the pet's own 128 × 128 avatar.

import { useEffect, useRef, useState } from "preact/hooks";
import { pet_avatar_url } from "../../lib/pet_images";
import { dialog, invoke } from "../../shell";
import type { LoadedImage } from "./avatar_images";
import { useSettings } from "./context";
import { Dialog } from "./controls";
import {
  AVATAR_PREVIEW_PX,
  AVATAR_ZOOM_MAX,
  AVATAR_ZOOM_MIN,
  avatar_output_rect,
  avatar_scale,
  avatars_without,
  clamp_avatar_offset,
  idle_frame_cells,
  type Offset,
} from "./pets_form";
import type { PetManifest } from "./settings_types";
import { tr } from "./texts";

const IMAGE_FILTER = { name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] };

export function AvatarEditor(props: { onClose: () => void }) {
  const { settings, lang, apiBase, patch, deps } = useSettings();
  const petId = settings.activePetId;
  const [image, setImage] = useState<LoadedImage | null>(null);
  const [zoom, setZoom] = useState(100);
  const [offset, setOffset] = useState<Offset>({ x: 0, y: 0 });
  const [library, setLibrary] = useState<string[] | null>(null);
  const [libraryShown, setLibraryShown] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const drag = useRef<{ px: number; py: number; ox: number; oy: number } | null>(null);
  const loads = useRef(0);
  const gone = useRef(false);
  useEffect(() => () => void (gone.current = true), []);

  const load = (url: string) => {
    const generation = ++loads.current;
    deps.images.load(url).then(
      (img) => {
        if (gone.current || generation !== loads.current) return;
        setImage(img);
        setZoom(100);
        setOffset({ x: 0, y: 0 });
        setError(null);
      },
      () => {
        if (gone.current || generation !== loads.current) return;
        setError(tr("imageError", lang));
      },
    );
  };

  const current = pet_avatar_url(settings, petId, apiBase);
  useEffect(() => load(current), [current]);

  const upload = async () => {
    try {
      const path = await dialog.open({ multiple: false, filters: [IMAGE_FILTER] });
      if (typeof path !== "string") return;
      load(await invoke<string>("read_file_data_url", { path }));
    } catch (e) {
      if (!gone.current) setError(String(e));
    }
  };

  const toggleLibrary = () => {
    const show = !libraryShown;
    setLibraryShown(show);
    if (!show || library !== null) return;
    invoke<PetManifest>("get_pet_manifest", { id: petId })
      .then((manifest) => {
        const cells = idle_frame_cells(manifest);
        if (cells.length === 0) return [];
        return deps.images.cut_frames(`${apiBase}/api/pets/${encodeURIComponent(petId)}/spritesheet`, cells);
      })
      .catch((e) => {
        console.warn("avatar library failed", e);
        return [] as string[];
      })
      .then((frames) => {
        if (!gone.current) setLibrary(frames);
      });
  };

  const confirm = () => {
    if (!image) return;
    const url = deps.images.render_avatar(image, avatar_output_rect(image, zoom, offset));
    patch({ petAvatars: { ...(settings.petAvatars ?? {}), [petId]: url } });
    props.onClose();
  };

  const reset = () => {
    patch({ petAvatars: avatars_without(settings, petId) });
    load(`${apiBase}/api/pets/${encodeURIComponent(petId)}/avatar`);
  };

  const s = image ? avatar_scale(image, zoom) : 1;
  const drawn = image
    ? {
        width: `${image.width * s}px`,
        height: `${image.height * s}px`,
        left: `${AVATAR_PREVIEW_PX / 2 - (image.width * s) / 2 + offset.x}px`,
        top: `${AVATAR_PREVIEW_PX / 2 - (image.height * s) / 2 + offset.y}px`,
      }
    : null;

  return (
    <Dialog title={tr("avatarTitle", lang)} width={280} onClose={props.onClose}>
      <div
        class="st-avatar-preview"
        onPointerDown={(e) => {
          if (!image) return;
          (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          drag.current = { px: e.clientX, py: e.clientY, ox: offset.x, oy: offset.y };
        }}
        onPointerMove={(e) => {
          const start = drag.current;
          if (!start || !image) return;
          setOffset(clamp_avatar_offset(image, zoom, { x: start.ox + e.clientX - start.px, y: start.oy + e.clientY - start.py }));
        }}
        onPointerUp={() => void (drag.current = null)}
        onPointerCancel={() => void (drag.current = null)}
      >
        {image && drawn ? <img src={image.url} alt="" draggable={false} style={drawn} /> : null}
      </div>
      <div class="st-avatar-zoom">
        <input
          type="range"
          aria-label="zoom"
          min={AVATAR_ZOOM_MIN}
          max={AVATAR_ZOOM_MAX}
          step={1}
          value={String(zoom)}
          onInput={(e) => {
            const z = Number((e.currentTarget as HTMLInputElement).value);
            setZoom(z);
            if (image) setOffset(clamp_avatar_offset(image, z, offset));
          }}
        />
        <span>{zoom}%</span>
      </div>
      {error !== null ? <div class="st-error">{error}</div> : null}
      {libraryShown ? (
        <div class="st-avatar-library">
          {library === null
            ? tr("loading", lang)
            : library.map((url) => (
                <button type="button" onClick={() => load(url)}>
                  <img src={url} alt="" />
                </button>
              ))}
        </div>
      ) : null}
      <div class="st-avatar-actions">
        <button type="button" onClick={() => void upload()}>
          {`📷 ${tr("avatarUpload", lang)}`}
        </button>
        <button type="button" onClick={toggleLibrary}>
          {`🖼 ${tr("avatarLibrary", lang)}`}
        </button>
        <button type="button" onClick={reset}>
          {`↺ ${tr("avatarReset", lang)}`}
        </button>
      </div>
      <div class="st-dialog-buttons">
        <button type="button" onClick={props.onClose}>
          {tr("avatarCancel", lang)}
        </button>
        <button type="button" class="st-primary" onClick={confirm}>
          {tr("avatarOk", lang)}
        </button>
      </div>
    </Dialog>
  );
}
