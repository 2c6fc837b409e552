import { describe, expect, it } from "vitest";
import { DesktopTransport, RECEIVE_FUNCTION, type DesktopHost } from "../../src/shell/desktop_transport";
import type { ShellMessage } from "../../src/shell/transport";

// A view's message handler that records what the page posts; the test answers
// as the back end would, by calling the page's global function.
function fake_host() {
  const posted: unknown[] = [];
  const host: DesktopHost = { webkit: { messageHandlers: { tovik: { postMessage: (m) => posted.push(m) } } } };
  const sent = () => posted.map((m) => JSON.parse(m as string) as { id: number; cmd: string; args: unknown });
  const back = (message: unknown) => host[RECEIVE_FUNCTION]!(message);
  return { host, sent, back };
}

describe("DesktopTransport", () => {
  it("posts each call as JSON text with its own id and settles it by that id", async () => {
    const { host, sent, back } = fake_host();
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, host);
    const first = t.call("get_settings", { a: 1 });
    const second = t.call("delete_pet", {});
    const [a, b] = sent();
    expect(a).toEqual({ id: a!.id, cmd: "get_settings", args: { a: 1 } });
    expect(b!.id).not.toBe(a!.id);
    // Answers may come in any order; unknown ids and junk are dropped.
    back({ kind: "reply", id: 999, ok: true, value: 1 });
    back("junk");
    back({ kind: "reply", id: b!.id, ok: false, error: "DUPLICATE_PET" });
    back({ kind: "reply", id: a!.id, ok: true, value: { theme: "dark" } });
    await expect(first).resolves.toEqual({ theme: "dark" });
    await expect(second).rejects.toBe("DUPLICATE_PET");
    // A second answer for a settled call changes nothing.
    back({ kind: "reply", id: a!.id, ok: false, error: "late" });
    expect(t.label).toBe("pet");
  });

  it("gives null for a reply without a value and a readable error for a malformed failure", async () => {
    const { host, sent, back } = fake_host();
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, host);
    const none = t.call("window_alive", { label: "pet" });
    const bad = t.call("x", {});
    const [a, b] = sent();
    back({ kind: "reply", id: a!.id, ok: true });
    back({ kind: "reply", id: b!.id, ok: false });
    await expect(none).resolves.toBeNull();
    await expect(bad).rejects.toBe("x: bad reply");
  });

  it("rejects at once outside the program's view or when posting throws", async () => {
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, {});
    await expect(t.call("get_settings", {})).rejects.toBe("get_settings: ipc unreachable: no message handler");
    const throwing: DesktopHost = {
      webkit: { messageHandlers: { tovik: { postMessage: () => { throw new Error("cannot clone"); } } } },
    };
    const u = new DesktopTransport({ transport: "desktop", label: "pet" }, throwing);
    await expect(u.call("get_settings", {})).rejects.toBe("get_settings: ipc unreachable: cannot clone");
  });

  it("hands events to the sink once connected, targeted ones included, and drops malformed ones", async () => {
    const { host, back } = fake_host();
    const t = new DesktopTransport({ transport: "desktop", label: "pet" }, host);
    const got: ShellMessage[] = [];
    back({ kind: "message", event: "before-connect", payload: 1 });
    await t.connect((m) => got.push(m));
    back({ kind: "message", event: "settings-changed", payload: { a: 1 } });
    back({ kind: "message", event: "shell:focus-changed", payload: true, target: "settings" });
    back({ kind: "message", event: "", payload: 1 });
    back({ kind: "message", event: "x", target: 5 });
    expect(got).toEqual([
      { event: "settings-changed", payload: { a: 1 } },
      { event: "shell:focus-changed", payload: true, target: "settings" },
    ]);
  });
});
