import { describe, expect, it } from "vitest";
import { DesktopTransport, RECEIVE_FUNCTION, type DesktopHost } from "../../src/shell/desktop_transport";
import type { ShellMessage } from "../../src/shell/transport";

// A view's reply-capable message handler: each post gives a promise that the
// test settles as the back end would, with the reply's JSON text.
function fake_host() {
  const posted: { message: string; answer: (reply: unknown) => void; fail: (error: Error) => void }[] = [];
  const host: DesktopHost = {
    webkit: {
      messageHandlers: {
        tovik: {
          postMessage: (m) =>
            new Promise((resolve, reject) => posted.push({ message: m as string, answer: resolve, fail: reject })),
        },
      },
    },
  };
  const sent = () => posted.map((p) => JSON.parse(p.message) as { cmd: string; args: unknown });
  const back = (message: unknown) => host[RECEIVE_FUNCTION]!(message);
  return { host, posted, sent, back };
}

describe("DesktopTransport", () => {
  it("posts each call as JSON text and settles it by the reply to that message, in any order", async () => {
    const { host, posted, sent } = fake_host();
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, host);
    const first = t.call("get_settings", { a: 1 });
    const second = t.call("delete_pet", {});
    expect(sent()).toEqual([
      { cmd: "get_settings", args: { a: 1 } },
      { cmd: "delete_pet", args: {} },
    ]);
    posted[1]!.answer(JSON.stringify({ ok: false, error: "DUPLICATE_PET" }));
    posted[0]!.answer(JSON.stringify({ ok: true, value: { theme: "dark" } }));
    await expect(first).resolves.toEqual({ theme: "dark" });
    await expect(second).rejects.toBe("DUPLICATE_PET");
    expect(t.label).toBe("pet");
  });

  it.each([
    ["a reply without a value", JSON.stringify({ ok: true }), { value: null }],
    ["a failure without its text", JSON.stringify({ ok: false }), { error: "x: bad reply" }],
    ["a reply that is not JSON text", "{not json", { error: "x: bad reply" }],
    ["a reply that is no text at all", 42, { error: "x: bad reply" }],
  ])("%s", async (_what, reply, outcome) => {
    const { host, posted } = fake_host();
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, host);
    const call = t.call("x", {});
    posted[0]!.answer(reply);
    if ("value" in outcome) await expect(call).resolves.toBe(outcome.value);
    else await expect(call).rejects.toBe(outcome.error);
  });

  it("rejects outside the program's view, when posting throws and when the handler refuses", async () => {
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, {});
    await expect(t.call("get_settings", {})).rejects.toBe("get_settings: ipc unreachable: no message handler");
    const throwing: DesktopHost = {
      webkit: {
        messageHandlers: {
          tovik: {
            postMessage: () => {
              throw new Error("cannot clone");
            },
          },
        },
      },
    };
    const u = new DesktopTransport({ transport: "desktop", label: "pet" }, throwing);
    await expect(u.call("get_settings", {})).rejects.toBe("get_settings: ipc unreachable: cannot clone");
    const { host, posted } = fake_host();
    const v = new DesktopTransport({ transport: "desktop", label: "pet" }, host);
    const refused = v.call("get_settings", {});
    posted[0]!.fail(new Error("forbidden"));
    await expect(refused).rejects.toBe("get_settings: ipc unreachable: forbidden");
  });

  it("hands events to the sink once connected, targeted ones included, and drops malformed ones and old-style replies", async () => {
    const { host, back } = fake_host();
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, host);
    const got: ShellMessage[] = [];
    back({ kind: "message", event: "before-connect", payload: 1 });
    await t.connect((m) => got.push(m));
    back({ kind: "message", event: "settings-changed", payload: { a: 1 } });
    back({ kind: "message", event: "shell:focus-changed", payload: true, target: "settings" });
    back({ kind: "message", event: "", payload: 1 });
    back({ kind: "message", event: "x", target: 5 });
    back({ kind: "reply", id: 1, ok: true, value: 1 });
    back("junk");
    expect(got).toEqual([
      { event: "settings-changed", payload: { a: 1 } },
      { event: "shell:focus-changed", payload: true, target: "settings" },
    ]);
  });
});
