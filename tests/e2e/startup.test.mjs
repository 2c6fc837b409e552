// The program's start-up lines as a user sees them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { start_program } from "./harness.mjs";

test("the start-up line names the address the local API is bound to", async () => {
  const program = await start_program({ env: { TOVIKFELBA_RUNTIME_HOST: "::1" } });
  try {
    const line = program.output().match(/^\[tovik\] local HTTP API on (\S+):(\d+)$/m);
    assert.ok(line, program.output());
    assert.equal(line[1], "[::1]");
    const status = await fetch(`http://[::1]:${line[2]}/api/status`);
    assert.equal(status.status, 200);
    assert.equal((await status.json()).ok, true);
  } finally {
    await program.stop();
  }
});
