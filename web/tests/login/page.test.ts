import { h } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { service_origin, PRIMARY_HOST } from "../../src/lib/service_hosts";
import { use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import { LoginController } from "../../src/pages/login/login_controller";
import { LoginView } from "../../src/pages/login/LoginPage";
import { mount, settle, type Mounted } from "../support/mini_dom";

let shell: FakeShell;
let page: Mounted;
let captchas: number;
let warn: ReturnType<typeof vi.spyOn>;

const TICKET = { state: "st-1", qrDataUrl: "data:image/png;base64,AAAA", expiresIn: 120 };
let ticket: Record<string, unknown>;

async function setup(settings: Record<string, unknown> = { language: "zh-CN", accountToken: false }) {
  vi.useFakeTimers();
  captchas = 0;
  shell = new FakeShell("login");
  shell
    .handle("get_settings", () => settings)
    .handle("get_login_entry", () => "")
    .handle("auth_sms_captcha", () => ({ captchaId: `cap-${++captchas}`, svg: `<svg>${captchas}</svg>` }))
    .handle("auth_wechat_qr", () => ticket)
    .handle("auth_wechat_poll", () => ({ pending: true, scanned: false, account: null }))
    .handle("open_external_url", () => null)
    .handle("log_frontend_error", () => null);
  use_transport(shell);
  page = mount(h(LoginView, { controller: new LoginController() }));
  await settle();
}

const field = (name: string) => page.root.get(`[data-field=${name}]`);
const type = (name: string, value: string) => field(name).enter(value);
const text = (selector: string) => page.root.find(selector)?.textContent ?? null;
const auth_calls = () => shell.calls.filter((c) => c.cmd.startsWith("auth_") && !["auth_sms_captcha", "auth_wechat_qr", "auth_wechat_poll"].includes(c.cmd));
const closed = () => shell.args_of("shell.window.close").length > 0;

async function go(link: string) {
  page.root.get(`[data-link=${link}]`).click();
  await settle();
}

async function press(selector: string) {
  page.root.get(selector).click();
  await settle();
}

beforeEach(() => {
  ticket = TICKET;
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  page.unmount();
  vi.useRealTimers();
  warn.mockRestore();
});

describe("start", () => {
  it.each([
    ["zh-CN", "登录 Tovik Felba", "登录"],
    ["en", "Sign in to Tovik Felba", "Sign in"],
    ["en-GB", "登录 Tovik Felba", "登录"],
  ])("language %s: window title %j, submit %j, QR ticket shown", async (language, title, submit) => {
    await setup({ language, accountToken: false });
    expect(shell.window.title).toBe(title);
    expect(text(".lg-wintitle")).toBe(title);
    expect(text(".lg-submit")).toBe(submit);
    expect(page.root.get(".lg-qr img").getAttribute("src")).toBe(TICKET.qrDataUrl);
    expect(shell.args_of("get_login_entry")).toHaveLength(1);
  });

  it("a failed start draws nothing and is logged", async () => {
    vi.useFakeTimers();
    shell = new FakeShell("login");
    shell
      .handle("get_settings", () => {
        throw "no settings";
      })
      .handle("get_login_entry", () => "")
      .handle("log_frontend_error", () => null);
    use_transport(shell);
    page = mount(h(LoginView, { controller: new LoginController() }));
    await settle();
    expect(page.root.childNodes).toHaveLength(0);
    expect(warn).toHaveBeenCalledWith("login window init failed", "no settings");
    expect(shell.args_of("log_frontend_error")).toEqual([{ msg: "[login] initView failed: no settings" }]);
  });

  it("the terms and privacy links open the service's pages; Escape and the cross close the window", async () => {
    await setup();
    await go("terms");
    await go("privacy");
    expect(shell.args_of("open_external_url")).toEqual([
      { url: `${service_origin(PRIMARY_HOST)}/terms` },
      { url: `${service_origin(PRIMARY_HOST)}/privacy` },
    ]);
    page.doc.key("Escape");
    await settle();
    expect(shell.args_of("shell.window.close")).toHaveLength(1);
    await press("[aria-label=close]");
    expect(shell.args_of("shell.window.close")).toHaveLength(2);
  });
});

describe("input checks send nothing", () => {
  it.each([
    // view, fields, expected Chinese text
    ["login", { phone: "12345", password: "pw" }, "请输入正确的手机号"],
    ["login", { phone: "138 0013 8000", password: "" }, "请输入密码"],
    ["register", { phone: "+8613800138000", code: "1234", password: "password1" }, "请输入正确的手机号"],
    ["register", { phone: "13800138000", code: " ", password: "password1" }, "请输入短信验证码"],
    ["register", { phone: "13800138000", code: "1234", password: "passwor" }, "密码至少 8 位，请重新设置"],
    ["reset", { phone: "13800138000", code: "1234", password: "1234567" }, "密码至少 8 位，请重新设置"],
  ])("%s with %j shows %j", async (view, fields, expected) => {
    await setup();
    if (view !== "login") await go(view);
    for (const [name, value] of Object.entries(fields)) type(name, value);
    await press(".lg-submit");
    expect(text(".lg-error")).toBe(expected);
    expect(auth_calls()).toEqual([]);
  });

  it.each([
    [{ phone: "13800", captchaText: "ab12" }, "请输入正确的手机号"],
    [{ phone: "13800138000", captchaText: "  " }, "请输入图形验证码"],
  ])("send code with %j shows %j", async (fields, expected) => {
    await setup();
    await go("register");
    for (const [name, value] of Object.entries(fields)) type(name, value);
    await press(".lg-send");
    expect(text(".lg-error")).toBe(expected);
    expect(auth_calls()).toEqual([]);
  });
});

describe("password sign-in", () => {
  it("with a phone on the account: the window closes", async () => {
    await setup();
    shell.handle("auth_password_login", () => ({ name: "Mei", phoneBound: true }));
    type("phone", "138-0013-8000");
    type("password", "hunter2");
    await press(".lg-submit");
    expect(shell.args_of("auth_password_login")).toEqual([{ phone: "138-0013-8000", password: "hunter2" }]);
    expect(closed()).toBe(true);
  });

  it("busy while the request runs: the button says so and a second press sends nothing", async () => {
    await setup({ language: "en", accountToken: false });
    let answer!: (v: unknown) => void;
    shell.handle("auth_password_login", () => new Promise((resolve) => (answer = resolve)));
    type("phone", "13800138000");
    type("password", "pw");
    await press(".lg-submit");
    expect(text(".lg-submit")).toBe("Signing in…");
    expect(page.root.get(".lg-submit").disabled).toBe(true);
    await press(".lg-submit");
    expect(shell.args_of("auth_password_login")).toHaveLength(1);
    answer({ name: "Mei", phoneBound: true });
    await settle();
    expect(closed()).toBe(true);
  });

  it.each([
    ["account_locked:15", "Too many failed attempts — account locked, try again in 15 minutes"],
    ["invalid_credentials", "Incorrect phone number or password"],
    ["http:401", "Verification failed — check the code and retry"],
    ["server: HTTP 500", "Network error — please try again later"],
  ])("refused with %j shows %j and can be tried again", async (error, expected) => {
    await setup({ language: "en", accountToken: false });
    shell.handle("auth_password_login", () => {
      throw error;
    });
    type("phone", "13800138000");
    type("password", "pw");
    await press(".lg-submit");
    expect(text(".lg-error")).toBe(expected);
    expect(page.root.get(".lg-submit").disabled).toBe(false);
    expect(closed()).toBe(false);
  });

  it("an account without a phone goes on to linking one; skipping closes the window", async () => {
    await setup();
    shell.handle("auth_password_login", () => ({ name: "Mei", phoneBound: false }));
    type("phone", "13800138000");
    type("password", "pw");
    await press(".lg-submit");
    expect(page.root.get(".lg-page").getAttribute("data-view")).toBe("bind");
    expect(text(".lg-wintitle")).toBe("绑定手机号");
    expect(field("phone").value).toBe("");
    expect(captchas).toBe(1);
    const window_ops = shell.calls.map((c) => c.cmd).filter((c) => c === "shell.window.set_size" || c === "shell.window.center");
    expect(window_ops.slice(-2)).toEqual(["shell.window.set_size", "shell.window.center"]);
    expect(shell.args_of("shell.window.set_size").at(-1)).toEqual({ width: 400, height: 680 });
    await go("skip");
    expect(closed()).toBe(true);
  });
});

describe("SMS code", () => {
  async function register_with_captcha() {
    await setup();
    await go("register");
    type("phone", "13800138000");
    type("captchaText", " ab12 ");
  }

  it("a sent code starts a 60 s countdown in place of the captcha, then offers a new code", async () => {
    await register_with_captcha();
    shell.handle("auth_sms_send_code", () => "");
    await press(".lg-send");
    expect(shell.args_of("auth_sms_send_code")).toEqual([{ phone: "13800138000", captchaId: "cap-1", captchaText: "ab12" }]);
    expect(text("[data-note=code-sent]")).toBe("验证码已发送，请查收短信；重新发送时需重新输入图形验证码");
    expect(page.root.find("[data-field=captchaText]")).toBeNull();
    expect(text(".lg-send")).toBe("重新发送（60 秒）");
    expect(page.root.get(".lg-send").disabled).toBe(true);
    await press(".lg-send");
    expect(shell.args_of("auth_sms_send_code")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(text(".lg-send")).toBe("重新发送（1 秒）");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(text(".lg-send")).toBe("重新获取验证码");
    expect(field("captchaText").value).toBe("");
    expect(captchas).toBe(2); // the used captcha was replaced
  });

  it("the development code is shown when the service gives one", async () => {
    await register_with_captcha();
    shell.handle("auth_sms_send_code", () => "824113");
    await press(".lg-send");
    expect(text(".lg-dev")).toBe("开发环境验证码：824113");
  });

  it("a wrong captcha shows the hint and a new image, and no countdown starts; typing clears the hint", async () => {
    await register_with_captcha();
    shell.handle("auth_sms_send_code", () => {
      throw "invalid_captcha";
    });
    await press(".lg-send");
    expect(text(".lg-captcha-hint")).toBe("图形验证码不正确，已为你刷新，请根据新图片重新输入");
    expect(text(".lg-error")).toBeNull();
    expect(text(".lg-send")).toBe("获取短信验证码");
    expect(page.root.get(".lg-captcha img").getAttribute("src")).toBe(`data:image/svg+xml;base64,${btoa("<svg>2</svg>")}`);
    type("captchaText", "x");
    await settle();
    expect(text(".lg-captcha-hint")).toBeNull();
  });

  it.each([
    ["sms_too_frequent", "发送太频繁，请稍后再试"],
    ["sms_daily_limit", "今日验证码发送次数额度已用完，请明日再试，或请用微信登录"],
    ["http:400", "验证码发送失败，请稍后重试"],
    ["network: refused", "网络错误，请稍后再试"],
  ])("refused with %j shows %j", async (error, expected) => {
    await register_with_captcha();
    shell.handle("auth_sms_send_code", () => {
      throw error;
    });
    await press(".lg-send");
    expect(text(".lg-error")).toBe(expected);
    expect(captchas).toBe(2);
  });

  it("a captcha that cannot be loaded shows the network error", async () => {
    await setup();
    shell.handle("auth_sms_captcha", () => {
      throw "network: down";
    });
    await go("reset");
    expect(text(".lg-error")).toBe("网络错误，请稍后再试");
    expect(warn).toHaveBeenCalledWith("captcha failed", "network: down");
  });
});

describe("registration, reset and phone link", () => {
  it.each([
    // view, command, reply, what follows
    ["register", "auth_register", { name: "Mei", phoneBound: true }, "closed"],
    ["reset", "auth_reset_password", null, "login with the success text"],
  ])("%s succeeds: %s, then %s", async (view, command, reply, _after) => {
    await setup();
    await go(view);
    shell.handle(command, () => reply);
    type("phone", "13800138000");
    type("code", " 4321 ");
    type("password", "password1");
    await press(".lg-submit");
    expect(shell.args_of(command)).toEqual([{ phone: "13800138000", code: "4321", password: "password1" }]);
    if (view === "register") expect(closed()).toBe(true);
    else {
      expect(page.root.get(".lg-page").getAttribute("data-view")).toBe("login");
      expect(text(".lg-success")).toBe("密码已重置，请用新密码登录");
      expect(field("phone").value).toBe("13800138000");
      expect(field("password").value).toBe("");
    }
  });

  it.each([
    ["register", "auth_register", "phone_already_registered", "该手机号已注册，可直接返回登录"],
    ["register", "auth_register", "http:400", "注册信息校验未通过，请检查后重试"],
    ["reset", "auth_reset_password", "phone_not_registered", "该手机号未注册，请先注册账号"],
    ["reset", "auth_reset_password", "invalid_sms_code", "短信验证码不正确或已失效，请重新输入或重新获取"],
  ])("%s refused (%s: %j) shows %j", async (view, command, error, expected) => {
    await setup();
    await go(view);
    shell.handle(command, () => {
      throw error;
    });
    type("phone", "13800138000");
    type("code", "4321");
    type("password", "password1");
    await press(".lg-submit");
    expect(text(".lg-error")).toBe(expected);
  });

  it("the phone link sends the trimmed code and closes; its refusals show their texts", async () => {
    await setup({ language: "en", accountToken: false });
    shell.handle("auth_password_login", () => ({ name: "Mei", phoneBound: false }));
    type("phone", "13800138000");
    type("password", "pw");
    await press(".lg-submit");
    shell.handle("auth_bind_phone", () => {
      throw "phone_bound_other";
    });
    type("phone", "13900139000");
    type("code", " 777 ");
    await press(".lg-submit");
    expect(text(".lg-error")).toBe("This number is linked to another WeChat account — please contact support");
    expect(closed()).toBe(false);
    shell.handle("auth_bind_phone", () => ({ name: "Mei", phoneBound: true }));
    await press(".lg-submit");
    expect(shell.args_of("auth_bind_phone").at(-1)).toEqual({ phone: "13900139000", code: "777" });
    expect(closed()).toBe(true);
  });

  it.each([
    ["a refusal", () => Promise.reject("invalid_credentials")],
    ["an account without a phone", () => Promise.resolve({ name: "Mei", phoneBound: false })],
  ])("%s that arrives after the user moved to another form is dropped", async (_name, reply) => {
    await setup();
    let answer!: () => void;
    shell.handle("auth_password_login", () => new Promise((resolve, reject) => (answer = () => reply().then(resolve, reject))));
    type("phone", "13800138000");
    type("password", "pw");
    await press(".lg-submit");
    await go("register");
    answer();
    await settle();
    expect(page.root.get(".lg-page").getAttribute("data-view")).toBe("register");
    expect(text(".lg-error")).toBeNull();
    expect(field("phone").value).toBe("13800138000");
    expect(page.root.get(".lg-submit").disabled).toBe(false);
  });

  it("a sent code's answer after a form switch starts no countdown there", async () => {
    await setup();
    await go("register");
    let answer!: () => void;
    shell.handle("auth_sms_send_code", () => new Promise((resolve) => (answer = () => resolve(""))));
    type("phone", "13800138000");
    type("captchaText", "ab12");
    await press(".lg-send");
    await go("login");
    await go("reset");
    type("captchaText", "cd34");
    answer();
    await settle();
    expect(text("[data-note=code-sent]")).toBeNull();
    expect(field("captchaText").value).toBe("cd34");
    expect(text(".lg-send")).toBe("获取短信验证码");
  });

  it("switching forms keeps the phone and clears the rest", async () => {
    await setup();
    type("phone", "13800138000");
    type("password", "pw");
    await press(".lg-submit"); // no handler: an error text shows
    await go("register");
    expect(text(".lg-heading")).toBe("创建新账号");
    expect(text(".lg-wintitle")).toBe("注册 Tovik Felba");
    expect(field("phone").value).toBe("13800138000");
    expect(field("password").value).toBe("");
    expect(text(".lg-error")).toBeNull();
    await go("login");
    expect(page.root.get(".lg-page").getAttribute("data-view")).toBe("login");
  });
});

describe("WeChat QR", () => {
  const polls = () => shell.args_of("auth_wechat_poll");

  it("polls every 2 s with the ticket's state; a scan shows the note, a confirmation signs in", async () => {
    await setup();
    expect(polls()).toEqual([]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(polls()).toEqual([{ stateParam: "st-1" }]);
    shell.handle("auth_wechat_poll", () => ({ pending: true, scanned: true, account: null }));
    await vi.advanceTimersByTimeAsync(2_000);
    expect(text(".lg-scanned")).toBe("已扫码，请在手机上确认");
    shell.handle("auth_wechat_poll", () => ({ pending: false, scanned: true, account: { name: "Mei", phoneBound: true } }));
    await vi.advanceTimersByTimeAsync(2_000);
    expect(closed()).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(polls()).toHaveLength(3);
  });

  it("a ticket without a lifetime lasts 240 s: the poll after that shows the overlay without asking; refresh gets a new one", async () => {
    ticket = { state: "st-2", qrDataUrl: "data:image/png;base64,BBBB" };
    await setup();
    await vi.advanceTimersByTimeAsync(238_000);
    expect(polls()).toHaveLength(119);
    expect(text(".lg-qr-over span")).toBeNull();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(polls()).toHaveLength(119);
    expect(text(".lg-qr-over span")).toBe("二维码已过期");
    ticket = { ...TICKET, state: "st-3", qrDataUrl: "data:image/png;base64,CCCC" };
    await press("[data-action=qr-refresh]");
    expect(page.root.get(".lg-qr img").getAttribute("src")).toBe("data:image/png;base64,CCCC");
    expect(text(".lg-qr-over span")).toBeNull();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(polls().at(-1)).toEqual({ stateParam: "st-3" });
  });

  it.each([
    ["expired", "二维码已过期", false],
    ["not_configured", "扫码登录暂未开通", false],
    ["network: down", null, true],
  ])("a poll refused with %j: %j, polling goes on: %s", async (error, shown, goes_on) => {
    await setup();
    shell.handle("auth_wechat_poll", () => {
      throw error;
    });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(text(".lg-qr-over span") ?? text("[data-note=qr-off]")).toBe(shown);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(polls()).toHaveLength(goes_on ? 3 : 1);
  });

  it.each([
    ["not_configured", "[data-note=qr-off]", "扫码登录暂未开通", null],
    ["network: down", ".lg-qr-over span", "二维码已过期", "网络错误，请稍后再试"],
  ])("a ticket refused with %j shows %j", async (error, selector, shown, error_text) => {
    await setup();
    shell.handle("auth_wechat_qr", () => {
      throw error;
    });
    await vi.advanceTimersByTimeAsync(120_000); // the first ticket runs out
    await press("[data-action=qr-refresh]");
    expect(text(selector)).toBe(shown);
    expect(text(".lg-error")).toBe(error_text);
  });

  it("hiding and showing the window keeps the same ticket; focus polls at once", async () => {
    await setup();
    shell.deliver("login-open", null);
    await settle();
    expect(shell.args_of("auth_wechat_qr")).toHaveLength(1);
    expect(shell.args_of("get_settings")).toHaveLength(2);
    shell.set_focused(true);
    await settle();
    expect(polls()).toHaveLength(1);
  });

  it("leaving the sign-in form stops the polling; coming back starts it again", async () => {
    await setup();
    await go("register");
    await vi.advanceTimersByTimeAsync(6_000);
    expect(polls()).toEqual([]);
    await go("login");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(polls()).toHaveLength(1);
    expect(shell.args_of("auth_wechat_qr")).toHaveLength(1);
  });

  it("a poll answer for a replaced ticket is ignored", async () => {
    await setup();
    let answer!: (v: unknown) => void;
    shell.handle("auth_wechat_poll", () => new Promise((resolve) => (answer = resolve)));
    await vi.advanceTimersByTimeAsync(2_000);
    ticket = { ...TICKET, state: "st-9" };
    shell.handle("auth_wechat_poll", () => ({ pending: true, scanned: false, account: null }));
    await go("register");
    await go("login");
    answer({ pending: false, scanned: true, account: { name: "Old", phoneBound: true } });
    await settle();
    expect(closed()).toBe(false);
  });
});
