import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { can_submit_feedback, cut_feedback } from "../../src/pages/settings/about_form";
import { click, fire, text, type_into, type MiniElement } from "../support/mini_dom";
import { button, control, default_settings, dialogs, mount_settings, settle, top_dialog } from "./harness";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function title_bar(root: MiniElement): MiniElement {
  return root.childNodes[0]!.childNodes[0] as MiniElement;
}

describe("account button", () => {
  it.each([
    [{ accountToken: false, accountName: "" }, "zh-CN", "👤 登录"],
    [{ accountToken: false, accountName: "" }, "en", "👤 Sign in"],
    [{ accountToken: true, accountName: "Ann" }, "en", "Ann"],
    [{ accountToken: true, accountName: "" }, "zh-CN", "👤 登录"],
  ])("%j in %s shows %j", async (account, language, label) => {
    const { root } = await mount_settings({ settings: { ...account, language } });
    expect(text(title_bar(root))).toContain(label);
  });

  it("signed out: the button opens the login window; its menu asks for the guide", async () => {
    const { root, shell } = await mount_settings({
      prepare: (s) => void s.handle("open_login", () => null),
    });
    click(button(title_bar(root), "👤 登录"));
    await settle();
    expect(shell.args_of("open_login")).toEqual([{ entry: null }]);
    fire(button(title_bar(root), "👤 登录").parentNode!, "mouseenter");
    await settle();
    click(button(title_bar(root), "❓ 操作帮助"));
    await settle();
    expect(shell.emitted).toEqual([{ event: "menu-show-onboarding", payload: null }]);
  });

  it("signed in: the dialog signs out, and the event that follows turns the button back", async () => {
    const { root, shell } = await mount_settings({
      settings: { accountToken: true, accountName: "Ann", language: "en" },
      prepare: (s) =>
        void s.handle("auth_logout", () => {
          s.deliver("settings-changed", { ...default_settings(), language: "en" });
        }),
    });
    click(button(title_bar(root), "Ann"));
    await settle();
    expect(text(top_dialog(root))).toContain("Signed in: Ann");
    click(button(top_dialog(root), /Sign out/));
    await settle();
    expect(shell.args_of("auth_logout")).toEqual([{}]);
    expect(dialogs(root)).toHaveLength(0);
    expect(text(title_bar(root))).toContain("👤 Sign in");
  });

  it("a sign-out made elsewhere closes the open account dialog", async () => {
    const { root, shell } = await mount_settings({ settings: { accountToken: true, accountName: "Ann" } });
    click(button(title_bar(root), "Ann"));
    await settle();
    expect(dialogs(root)).toHaveLength(1);
    shell.deliver("settings-changed", default_settings());
    await settle();
    expect(dialogs(root)).toHaveLength(0);
  });

  it("the guide row closes the dialog and asks for the guide", async () => {
    const { root, shell } = await mount_settings({ settings: { accountToken: true, accountName: "Ann" } });
    click(button(title_bar(root), "Ann"));
    await settle();
    click(button(top_dialog(root), /操作帮助/));
    await settle();
    expect(dialogs(root)).toHaveLength(0);
    expect(shell.emitted.map((e) => e.event)).toEqual(["menu-show-onboarding"]);
  });
});

describe("feedback", () => {
  it.each([
    ["", "idle", false],
    [" \n\t ", "idle", false],
    ["bug here", "idle", true],
    ["bug here", "sending", false],
    ["bug here", "error", true],
  ] as const)("%j in state %s can be submitted: %s", (content, state, allowed) => {
    expect(can_submit_feedback(content, state)).toBe(allowed);
  });

  it("the text stops at 1000 UTF-16 units", () => {
    expect(cut_feedback("😀".repeat(600))).toHaveLength(1000);
  });

  async function open_feedback(language: string, answer: () => unknown) {
    const m = await mount_settings({
      settings: { accountToken: true, accountName: "Ann", language },
      prepare: (s) => void s.handle("submit_feedback", answer),
    });
    click(button(title_bar(m.root), "Ann"));
    await settle();
    click(button(top_dialog(m.root), /💬/));
    await settle();
    return m;
  }

  it("sends the chosen type with the trimmed text and thanks the user", async () => {
    const { root, shell } = await open_feedback("zh-CN", () => null);
    const dialog = top_dialog(root);
    expect(button(dialog, "提交").hasAttribute("disabled")).toBe(true);
    click(button(dialog, "功能建议"));
    type_into(control(dialog, "用户反馈"), "  多一点皮肤  ");
    await settle();
    click(button(top_dialog(root), "提交"));
    await settle();
    expect(shell.args_of("submit_feedback")).toEqual([{ fbType: "suggest", content: "多一点皮肤" }]);
    expect(text(top_dialog(root))).toContain("已收到，感谢你的反馈！");
    click(button(top_dialog(root), "完成"));
    await settle();
    expect(dialogs(root)).toHaveLength(0);
  });

  it.each([
    ["zh-CN", "提交失败，请稍后再试"],
    ["en", "Submit failed, please try again later"],
  ])("a failure in %s keeps the text for another try", async (language, fail) => {
    const { root, shell } = await open_feedback(language, () => {
      throw "http:429:submit failed";
    });
    type_into(control(top_dialog(root), language === "en" ? "Feedback" : "用户反馈"), "crash on start");
    await settle();
    click(button(top_dialog(root), language === "en" ? "Submit" : "提交"));
    await settle();
    expect(text(top_dialog(root))).toContain(fail);
    expect(control(top_dialog(root), language === "en" ? "Feedback" : "用户反馈").value).toBe("crash on start");
    expect(shell.args_of("submit_feedback")[0]).toEqual({ fbType: "bug", content: "crash on start" });
  });

  it("shows Sending… while the answer is out", async () => {
    let answer: () => void = () => {};
    const { root } = await open_feedback("en", () => new Promise<void>((r) => (answer = r)));
    type_into(control(top_dialog(root), "Feedback"), "x");
    await settle();
    click(button(top_dialog(root), "Submit"));
    await settle();
    expect(button(top_dialog(root), "Sending…").hasAttribute("disabled")).toBe(true);
    answer();
    await settle();
    expect(text(top_dialog(root))).toContain("Got it — thanks for your feedback!");
  });
});
