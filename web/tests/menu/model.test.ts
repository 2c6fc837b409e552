import { describe, expect, it } from "vitest";
import type { CursorHitContext } from "../../src/lib/hit_context";
import type { PetEntry } from "../../src/lib/pet_display_name";
import { flyout_entries, flyout_top, hearts, menu_geometry, type MenuSettings } from "../../src/pages/menu/menu_model";

const work = { workX: 0, workY: 0, workWidth: 1920, workHeight: 1040 };
function ctx(cursorX: number, cursorY: number, scaleFactor = 1, extra: Partial<CursorHitContext> = {}): CursorHitContext {
  return {
    cursorX,
    cursorY,
    windowX: 0,
    windowY: 0,
    windowWidth: 320,
    windowHeight: 320,
    gatePressed: false,
    leftButtonDown: false,
    overDesktop: true,
    hooksBlind: false,
    petOverDesktop: true,
    ...work,
    scaleFactor,
    ...extra,
  };
}

describe("menu window placement", () => {
  it.each([
    // name, context, content height, flyout open, expected {x, y, width, height}
    ["upper-left quarter: card starts at the cursor", ctx(300, 200), 400, false, { x: 280, y: 180, width: 216, height: 440 }],
    ["lower-right quarter: card ends at the cursor", ctx(1500, 900), 400, false, { x: 1304, y: 480, width: 216, height: 440 }],
    ["a flyout widens the window, not the card's place", ctx(1500, 900), 400, true, { x: 1304, y: 480, width: 390, height: 440 }],
    ["50 px from the right edge: room for the widest window is kept", ctx(1870, 200), 400, false, { x: 1520, y: 180, width: 216, height: 440 }],
    ["near the top-left corner: 10 px inside", ctx(5, 5), 400, false, { x: 10, y: 10, width: 216, height: 440 }],
    ["scale 1.5 scales margin, card and window", ctx(1500, 900, 1.5), 400, false, { x: 1206, y: 270, width: 324, height: 660 }],
    ["a zero scale counts as 1", ctx(300, 200, 0), 400, false, { x: 280, y: 180, width: 216, height: 440 }],
  ])("%s", (_name, context, content, flyout, expected) => {
    const g = menu_geometry(context, content, flyout);
    expect({ x: g.x, y: g.y, width: g.width, height: g.height }).toEqual(expected);
    expect(g.scrollable).toBe(false);
  });

  it.each([
    // work height, content: limit and whether the card scrolls
    [1040, 2000, 980, true],
    [1040, 980, 980, false],
    [150, 400, 160, true],
  ])("work area %i px, content %i px: limit %i, scrollable %s", (workHeight, content, limit, scrollable) => {
    const g = menu_geometry(ctx(300, 100, 1, { workHeight }), content, false);
    expect(g.limit).toBe(limit);
    expect(g.scrollable).toBe(scrollable);
    expect(g.height).toBe(Math.min(content, limit) + 40);
  });
});

describe("flyout top", () => {
  it.each([
    [100, 500, 172, 100, "fits at its row"],
    [400, 500, 172, 324, "moved up to end 4 px above the strip's bottom"],
    [400, 100, 300, 4, "never above 4 px from the top"],
  ])("row %i in a %i px strip, flyout %i px -> %i (%s)", (row, strip, height, top) => {
    expect(flyout_top(row, strip, height)).toBe(top);
  });
});

describe("hearts", () => {
  it.each([
    [null, "♥", "♡♡♡♡", "0/500"],
    [{ petId: "viza", score: 123.6, stars: 3 }, "♥♥♥", "♡♡", "124/500"],
    [{ petId: "viza", score: 500, stars: 5 }, "♥♥♥♥♥", "", "500/500"],
    [{ petId: "viza", score: 0, stars: 0 }, "", "♡♡♡♡♡", "0/500"],
    [{ petId: "viza", score: 900, stars: 7 }, "♥♥♥♥♥", "", "900/500"],
  ])("%j", (intimacy, filled, empty, score) => {
    expect(hearts(intimacy)).toEqual({ filled, empty, score });
  });
});

describe("flyout entries", () => {
  const pets: PetEntry[] = [
    { id: "zestimor", nameZh: "泽斯", nameEn: "Zest", imported: false, dance: false },
    { id: "viza", nameZh: "维扎", nameEn: "Viza", imported: false, dance: false },
    { id: "capybara", nameZh: "卡皮", nameEn: "Capy", imported: false, dance: true },
    { id: "my-cat", nameZh: "", nameEn: "", imported: true, dance: false },
  ];
  const settings: MenuSettings = {
    activePetId: "capybara",
    roamMode: "tease",
    mouthMode: "simp",
    hiddenBundledPetIds: ["viza", "my-cat"],
    petNames: { capybara: "Bubbles" },
  };

  it("pets: hidden built-ins left out, imported always offered, own names first, the active one checked", () => {
    expect(flyout_entries("pet", settings, pets, "en")).toEqual([
      { id: "zestimor", label: "Zest", checked: false },
      { id: "capybara", label: "Bubbles", checked: true },
      { id: "my-cat", label: "my-cat", checked: false },
    ]);
    expect(flyout_entries("pet", settings, pets, "zh")[0]!.label).toBe("泽斯");
  });

  it.each([
    ["roam", "en", ["Bottom Stroll", "Fixed Position", "Random Roam", "Window Top", "Follow Mouse"], "tease"],
    ["roam", "zh", ["底部散步", "固定位置", "随机漫步", "窗口顶部", "跟随鼠标"], "tease"],
    ["mouth", "en", ["Coasting", "Salty", "Awkward", "Hype", "Simp"], "simp"],
    ["mouth", "zh", ["摆烂", "吐槽", "社恐", "打气", "恋爱脑"], "simp"],
  ] as const)("%s in %s", (kind, lang, labels, checked) => {
    const entries = flyout_entries(kind, settings, pets, lang);
    expect(entries.map((e) => e.label)).toEqual(labels);
    expect(entries.filter((e) => e.checked).map((e) => e.id)).toEqual([checked]);
  });
});
