import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  avatar_output_rect,
  clamp_avatar_offset,
  hide_builtin_patch,
  idle_frame_cells,
  import_outcome,
  profile_draft,
  profiles_after_save,
  remove_tag,
  removable_pets,
  restorable_pets,
} from "../../src/pages/settings/pets_form";
import { shell_op } from "../../src/shell/transport";
import { click, elements, has_text, MiniEvent, text, type_into } from "../support/mini_dom";
import {
  API,
  BUILTIN_PETS,
  button,
  control,
  default_settings,
  dialogs,
  imported_pet,
  MANIFEST,
  mount_settings,
  open_tab,
  saves,
  settle,
  toast_text,
  top_dialog,
  wait,
} from "./harness";

const MOCHI = imported_pet("mochi", "麻薯", "Mochi");
const DIALOG_OPEN = shell_op("dialog", "open");

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("remove and restore rules", () => {
  const pets = [...BUILTIN_PETS, MOCHI];

  it("lists removable pets apart from hidden built-in ones", () => {
    const s = { ...default_settings(), hiddenBundledPetIds: ["nene"] };
    expect(removable_pets(s, pets).map((p) => p.id)).toEqual(["xiaojue", "mochi"]);
    expect(restorable_pets(s, pets).map((p) => p.id)).toEqual(["nene"]);
  });

  it.each([
    ["another pet", "viza", ["nene"], { hiddenBundledPetIds: ["nene", "xiaojue"] }],
    ["the active pet hands over to the default pet", "xiaojue", ["zestimor"], { hiddenBundledPetIds: ["xiaojue"], activePetId: "zestimor" }],
    ["no duplicates", "viza", ["xiaojue"], { hiddenBundledPetIds: ["xiaojue"] }],
  ])("hiding xiaojue while %s is active", (_name, active, hidden, expected) => {
    const s = { ...default_settings(), activePetId: active, hiddenBundledPetIds: hidden };
    expect(hide_builtin_patch(s, "xiaojue")).toEqual(expected);
  });

  it.each([
    [null, false, { kind: "ok" }],
    ["DUPLICATE_PET", false, { kind: "ask_overwrite" }],
    ["import: DUPLICATE_PET", true, { kind: "failed", error: "import: DUPLICATE_PET" }],
    ["read package: not a zip archive", false, { kind: "failed", error: "read package: not a zip archive" }],
  ])("import error %j (overwrite %s)", (error, overwrite, expected) => {
    expect(import_outcome(error, overwrite)).toEqual(expected);
  });
});

describe("avatar geometry", () => {
  it.each([
    ["wider image at 100 % moves only sideways", 100, { x: 500, y: 500 }, { x: 111, y: 0 }],
    ["at 200 % both ways", 200, { x: -1000, y: 500 }, { x: -333, y: 111 }],
    ["at 50 % not at all", 50, { x: 40, y: -40 }, { x: 0, y: 0 }],
  ])("%s", (_name, zoom, offset, expected) => {
    const got = clamp_avatar_offset({ width: 200, height: 100 }, zoom, offset);
    expect(got.x).toBeCloseTo(expected.x, 6);
    expect(got.y).toBeCloseTo(expected.y, 6);
  });

  it("the output rectangle follows the preview on the 128 px canvas", () => {
    const rect = avatar_output_rect({ width: 200, height: 100 }, 100, { x: 111, y: 0 });
    expect(rect.width).toBeCloseTo(256);
    expect(rect.height).toBeCloseTo(128);
    expect(rect.left).toBeCloseTo(0);
    expect(rect.top).toBeCloseTo(0);
  });

  it("the frame library takes the idle row's cells", () => {
    expect(idle_frame_cells(MANIFEST)).toEqual([0, 1, 2].map((i) => ({ x: i * 512, y: 0, width: 512, height: 512 })));
    expect(idle_frame_cells({ frame: { width: 64, height: 64 }, animations: {} })).toEqual([]);
  });
});

describe("profile rules", () => {
  it("saving trims, drops empty pairs and clears English tags once tags changed", () => {
    const shown = { quote: { zh: "q", en: "Q" }, tags: ["a", "b"], tagsEn: ["A", "B"] };
    const draft = { ...profile_draft(shown), storyZh: "  ", quoteEn: " Q! " };
    const kept = profiles_after_save(default_settings(), "zestimor", draft, shown);
    expect(kept.zestimor).toEqual({ quote: { zh: "q", en: "Q!" }, story: null, tags: ["a", "b"], tagsEn: ["A", "B"] });
    const edited = profiles_after_save(default_settings(), "zestimor", remove_tag(draft, 0), shown);
    expect(edited.zestimor).toMatchObject({ tags: ["b"], tagsEn: [] });
  });
});

describe("package import", () => {
  function answers(replies: (string | null)[]) {
    return (shell: import("../../src/shell/fake").FakeShell, backend: import("./harness").Backend) => {
      shell.handle(DIALOG_OPEN, () => "C:\\pets\\mochi.tovik-skin");
      shell.handle("import_pet_package", () => {
        const reply = replies.shift();
        if (reply) throw reply;
        backend.pets = [...BUILTIN_PETS, MOCHI];
        return { petId: "mochi", nameZh: "麻薯", nameEn: "Mochi" };
      });
    };
  }

  it.each([
    ["zh-CN", "新伙伴已置入桌面"],
    ["en", "A new buddy has landed on your desktop"],
  ])("success in %s reads the pets again and says so", async (language, toast) => {
    const { root, shell } = await mount_settings({ settings: { language }, prepare: answers([null]) });
    click(button(root, /📦/));
    await settle();
    expect(shell.args_of(DIALOG_OPEN)[0]).toEqual({
      multiple: false,
      filters: [{ name: "Tovik Skin", extensions: ["tovik-skin"] }],
    });
    expect(shell.args_of("import_pet_package")).toEqual([{ path: "C:\\pets\\mochi.tovik-skin", overwrite: false }]);
    expect(shell.args_of("get_all_pets")).toHaveLength(2);
    expect(toast_text(root)).toBe(toast);
  });

  it.each([
    ["zh-CN", "导入失败：read package: not a zip archive"],
    ["en", "Import failed: read package: not a zip archive"],
  ])("another failure in %s shows its text", async (language, toast) => {
    const { root } = await mount_settings({ settings: { language }, prepare: answers(["read package: not a zip archive"]) });
    click(button(root, /📦/));
    await settle();
    expect(toast_text(root)).toBe(toast);
    expect(dialogs(root)).toHaveLength(0);
  });

  it("a duplicate asks, and Overwrite imports again with overwrite", async () => {
    const { root, shell } = await mount_settings({ prepare: answers(["DUPLICATE_PET", null]) });
    click(button(root, /📦/));
    await settle();
    const ask = top_dialog(root);
    expect(text(ask)).toContain("已存在内容完全相同的精灵包。要覆盖重新导入吗？（原名保留）");
    click(button(ask, "覆盖导入"));
    await settle();
    expect(shell.args_of("import_pet_package").map((a) => a.overwrite)).toEqual([false, true]);
    expect(dialogs(root)).toHaveLength(0);
    expect(toast_text(root)).toBe("新伙伴已置入桌面");
  });

  it("Cancel imports nothing more; a duplicate after overwrite is an error", async () => {
    const cancel = await mount_settings({ prepare: answers(["DUPLICATE_PET"]) });
    click(button(cancel.root, /📦/));
    await settle();
    click(button(top_dialog(cancel.root), "取消"));
    await settle();
    expect(cancel.shell.args_of("import_pet_package")).toHaveLength(1);
    expect(dialogs(cancel.root)).toHaveLength(0);

    const again = await mount_settings({ settings: { language: "en" }, prepare: answers(["DUPLICATE_PET", "DUPLICATE_PET"]) });
    click(button(again.root, /📦/));
    await settle();
    click(button(top_dialog(again.root), "Overwrite"));
    await settle();
    expect(toast_text(again.root)).toBe("Import failed: DUPLICATE_PET");
  });

  it("a cancelled file dialog imports nothing", async () => {
    const { root, shell } = await mount_settings({ prepare: (s) => void s.handle(DIALOG_OPEN, () => null) });
    click(button(root, /📦/));
    await settle();
    expect(shell.args_of("import_pet_package")).toEqual([]);
  });

  it("Import from Site opens the maker's site", async () => {
    const { root, shell } = await mount_settings({ prepare: (s) => void s.handle("open_official_site", () => null) });
    click(button(root, /🛍️/));
    await settle();
    expect(shell.args_of("open_official_site")).toEqual([{}]);
  });
});

describe("Remove Pets dialog", () => {
  const pets = [...BUILTIN_PETS, MOCHI];

  it("deletes an imported pet through the back end and reads the list again", async () => {
    const { root, shell, backend } = await mount_settings({
      pets,
      settings: { activePetId: "mochi", language: "en" },
      prepare: (s, b) =>
        void s.handle("remove_imported_pet", () => {
          b.pets = [...BUILTIN_PETS];
        }),
    });
    click(button(root, "Remove"));
    await settle();
    const list = top_dialog(root);
    expect(text(list)).toContain("ImportedMochi");
    click(button(row(list, "Mochi"), "Remove"));
    await settle();
    const confirm = top_dialog(root);
    expect(text(confirm)).toContain('Delete imported pet "Mochi"? Files, bindings and intimacy will be wiped — this cannot be undone.');
    click(button(confirm, "Remove"));
    await settle();
    expect(shell.args_of("remove_imported_pet")).toEqual([{ petId: "mochi" }]);
    expect(shell.args_of("get_all_pets")).toHaveLength(2);
    expect(dialogs(root)).toHaveLength(1);
    expect(has_text(top_dialog(root), "Mochi")).toBe(false);
    expect(saves(shell)).toEqual([]);
    expect(backend.pets).toHaveLength(5);
  });

  it("a failed deletion keeps the pet listed", async () => {
    const { root, shell } = await mount_settings({
      pets,
      settings: { activePetId: "mochi" },
      prepare: (s) => void s.refuse("remove_imported_pet", "remove: access denied"),
    });
    click(button(root, "移除"));
    await settle();
    click(button(row(top_dialog(root), "麻薯"), "移除"));
    await settle();
    click(button(top_dialog(root), "移除"));
    await settle();
    expect(shell.args_of("get_all_pets")).toHaveLength(1);
    expect(text(top_dialog(root))).toContain("麻薯");
  });

  it("hiding the active built-in pet switches to the default pet; restoring does not switch back", async () => {
    const { root, shell } = await mount_settings({ settings: { activePetId: "xiaojue" } });
    click(button(root, "移除"));
    await settle();
    const list = top_dialog(root);
    click(button(list, "移除"));
    await settle();
    expect(text(top_dialog(root))).toContain("把「小觉」从列表中隐藏？数据保留，可随时恢复。");
    click(button(top_dialog(root), "移除"));
    await wait(200);
    expect(saves(shell)[0]).toMatchObject({ hiddenBundledPetIds: ["xiaojue"], activePetId: "zestimor" });
    expect(text(top_dialog(root))).toContain("已隐藏的内置精灵");
    click(button(top_dialog(root), "恢复"));
    await wait(200);
    expect(saves(shell)[1]).toMatchObject({ hiddenBundledPetIds: [], activePetId: "zestimor" });
  });

  it("the Remove link is disabled for a pet that cannot be removed", async () => {
    const { root } = await mount_settings();
    const link = button(root, "移除");
    expect(link.hasAttribute("disabled")).toBe(true);
    expect(link.getAttribute("title")).toBe("默认精灵不可移除");
  });

  it("nothing to remove or restore when only fixed pets are listed", () => {
    const fixed = BUILTIN_PETS.filter((p) => !p.removable);
    expect(removable_pets(default_settings(), fixed)).toEqual([]);
    expect(restorable_pets(default_settings(), fixed)).toEqual([]);
  });
});

describe("avatar editor", () => {
  it("OK stores the framed picture for the active pet", async () => {
    const { root, shell } = await mount_settings();
    click(by_title(root, "点击头像编辑"));
    await settle();
    type_into(control(top_dialog(root), "zoom"), "200");
    await settle();
    click(button(top_dialog(root), "确定"));
    await wait(200);
    expect(saves(shell)[0]?.petAvatars).toEqual({ zestimor: `data:image/png;base64,${`${API}/api/pets/zestimor/avatar`.length}:512x256` });
    expect(dialogs(root)).toHaveLength(0);
  });
});

describe("avatar editor sources", () => {
  it.each([
    ["an uploaded picture", (sh: import("../../src/shell/fake").FakeShell) => void sh.handle("read_file_data_url", () => "data:image/png;base64,QQ=="), null],
    ["a refused file shows the back end's text", (sh: import("../../src/shell/fake").FakeShell) => void sh.refuse("read_file_data_url", "not a supported image (png/jpg/webp/gif)"), "not a supported image (png/jpg/webp/gif)"],
    ["a picture that does not load", (sh: import("../../src/shell/fake").FakeShell) => void sh.handle("read_file_data_url", () => "data:broken"), "image load failed"],
  ])("%s", async (_name, answer, error) => {
    const { root, shell } = await mount_settings({
      prepare: (sh) => {
        sh.handle(DIALOG_OPEN, () => "C:\\me.png");
        answer(sh);
      },
    });
    click(by_title(root, "点击头像编辑"));
    await settle();
    click(button(top_dialog(root), "📷 上传头像"));
    await settle();
    expect(shell.args_of(DIALOG_OPEN)[0]).toEqual({
      multiple: false,
      filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }],
    });
    expect(shell.args_of("read_file_data_url")).toEqual([{ path: "C:\\me.png" }]);
    if (error) expect(text(top_dialog(root))).toContain(error);
    else expect(text(top_dialog(root))).not.toMatch(/failed|supported/);
  });

  it("the library offers the idle frames; Reset removes the stored avatar", async () => {
    const { root, shell } = await mount_settings({ settings: { petAvatars: { zestimor: "data:mine", viza: "data:v" } } });
    click(by_title(root, "点击头像编辑"));
    await settle();
    click(button(top_dialog(root), "🖼 头像库"));
    await settle();
    const frames = elements(top_dialog(root)).filter((el) => el.localName === "img" && String(el.getAttribute("src")).startsWith("data:frame"));
    expect(frames.map((f) => f.getAttribute("src"))).toEqual(["data:frame-0-0", "data:frame-512-0", "data:frame-1024-0"]);
    click(button(top_dialog(root), "↺ 恢复默认"));
    await wait(200);
    expect(saves(shell)[0]?.petAvatars).toEqual({ viza: "data:v" });
    expect(dialogs(root)).toHaveLength(1);
  });
});

describe("profile section", () => {
  it("shows the manifest's profile and saves an edited one for the pet", async () => {
    const manifest = { ...MANIFEST, profile: { quote: { zh: "", en: "Nap first" }, story: { zh: "爱睡觉", en: "" }, tags: ["懒", "萌"], tagsEn: ["lazy", "cute"] } };
    const { root, shell } = await mount_settings({ manifest });
    const panel = await open_tab(root, "关于");
    expect(text(panel)).toContain("精灵档案 · 泽斯莫");
    expect(text(panel)).toContain("“Nap first”");
    expect(text(panel)).toContain("爱睡觉");
    expect(text(panel)).toContain("懒萌");
    click(button(panel, "编辑档案"));
    await settle();
    type_into(control(panel, "quoteZh"), "先睡".repeat(20));
    await settle();
    expect(text(panel)).toContain("30/30");
    click(button(panel, "✕"));
    await settle();
    const tags = control(panel, "tags");
    type_into(tags, " 馋 ");
    await settle();
    tags.dispatchEvent(new MiniEvent("keydown", { key: "Enter" }));
    await settle();
    click(button(panel, "保存"));
    await wait(200);
    expect(saves(shell)[0]?.petProfiles).toEqual({
      zestimor: { quote: { zh: "先睡".repeat(15), en: "Nap first" }, story: { zh: "爱睡觉", en: "" }, tags: ["萌", "馋"], tagsEn: [] },
    });
  });

  it("a bundled story longer than the editor's limit opens cut to it and is saved cut", async () => {
    const long = "故".repeat(150);
    const manifest = { ...MANIFEST, profile: { quote: { zh: "睡", en: "Q".repeat(40) }, story: { zh: long, en: "" }, tags: [], tagsEn: [] } };
    const { root, shell } = await mount_settings({ manifest });
    const panel = await open_tab(root, "关于");
    click(button(panel, "编辑档案"));
    await settle();
    expect(text(panel)).toContain("120/120");
    expect(text(panel)).not.toContain("150/120");
    click(button(panel, "保存"));
    await wait(200);
    const saved = saves(shell)[0]?.petProfiles?.zestimor;
    expect(saved?.story).toEqual({ zh: "故".repeat(120), en: "" });
    expect(saved?.quote).toEqual({ zh: "睡", en: "Q".repeat(30) });
  });

  it("a pet without a profile offers to write one", async () => {
    const { root } = await mount_settings({ settings: { language: "en" } });
    const panel = await open_tab(root, "About");
    expect(text(panel)).toContain("This pet has no profile yet");
    expect(button(panel, "Write Profile")).toBeDefined();
  });
});

function by_title(root: import("../support/mini_dom").MiniElement, title: string) {
  const hit = (function find(node: import("../support/mini_dom").MiniNode): import("../support/mini_dom").MiniElement | null {
    for (const child of node.childNodes) {
      const el = child as import("../support/mini_dom").MiniElement;
      if (el.getAttribute?.("title") === title) return el;
      const deeper = find(child);
      if (deeper) return deeper;
    }
    return null;
  })(root);
  if (!hit) throw new Error(`nothing titled ${title}`);
  return hit;
}

/** The list row holding the text. */
function row(scope: import("../support/mini_dom").MiniElement, name: string) {
  const hit = elements(scope).find((el) => el.localName === "li" && text(el).includes(name));
  if (!hit) throw new Error(`no row ${name}`);
  return hit;
}
