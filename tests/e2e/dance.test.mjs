// The capybara dances in the real pet page: its clip comes from the running
// program's local API and the pet page cuts the dancer out onto its layer.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { eventually, open_browser, shell_bundle, start_program } from "./harness.mjs";

let program;
let context;

before(async () => {
  program = await start_program();
  context = await open_browser(program.root);
});

after(async () => {
  await context?.close();
  await program?.stop();
});

test("the capybara dances: its clip plays from the local API and the dance layer draws", async () => {
  const page = await context.newPage();
  const clips = [];
  page.on("response", (response) => {
    // The video element asks for the clip itself, whole or by range.
    if (/\/api\/dance\/capybara\/[^/]+\.webm$/.test(new URL(response.url()).pathname)) clips.push(response.status());
  });
  await page.goto(program.pages.get("pet").url, { waitUntil: "load" });
  await page.evaluate(await shell_bundle());
  // The menu's dance item, as the menu page sends it; again until the page,
  // still starting, has begun to listen.
  const requested = () => clips.length > 0;
  for (let attempt = 0; attempt < 15 && !requested(); attempt += 1) {
    await page.evaluate(() => window.TovikShell.emit("menu-start-dance", null));
    await eventually(requested, { timeout_ms: 1_000 }).catch(() => {});
  }
  await eventually(() => clips.some((status) => status === 200 || status === 206), {
    timeout_ms: 20_000,
    what: `a dance clip served by the local API (answers so far: ${clips.join(", ") || "none"})`,
  });
  // The video plays and the layer shows opaque pixels of the cut-out dancer.
  const drawn = await eventually(
    () =>
      page.evaluate(() => {
        const video = document.querySelector("video");
        const layer = document.querySelector("canvas.pet-dance-layer");
        if (!video || !layer || video.paused || layer.style.visibility !== "visible" || layer.width === 0) return null;
        const pixels = layer.getContext("2d").getImageData(0, 0, layer.width, layer.height).data;
        let opaque = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) opaque += 1;
        return opaque > 0 ? { opaque, total: pixels.length / 4, src: video.currentSrc } : null;
      }),
    { timeout_ms: 20_000, what: "the dance layer drawing the dancer" },
  );
  assert.match(drawn.src, /\/api\/dance\/capybara\/dance-\d+\.webm$/);
  // A cut-out, not the whole frame: the mask leaves the background clear.
  assert.ok(drawn.opaque < drawn.total, `${drawn.opaque} of ${drawn.total} pixels drawn`);
  await page.close();
});
