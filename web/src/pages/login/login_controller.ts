// The login window's behaviour: the four forms, the captcha and SMS code, the
// sign-in requests and the WeChat QR ticket with its poll.

import { currentWindow, invoke, listen, type Unlisten } from "../../shell";
import { printed, report_frontend_error } from "../../lib/errors";
import { Store } from "../../lib/page_store";
import { service_origin, PRIMARY_HOST } from "../../lib/service_hosts";
import { system_timers, type TimerId, type Timers } from "../../lib/timers";
import {
  bind_failure,
  check_bind,
  check_new_password_form,
  check_password_login,
  check_send_code,
  login_language,
  login_text,
  message,
  password_login_failure,
  QR_DEFAULT_LIFETIME_S,
  QR_POLL_MS,
  register_failure,
  RESEND_SECONDS,
  reset_failure,
  send_code_failure,
  type LoginLanguage,
  type Message,
} from "./login_flow";

export type LoginView = "login" | "register" | "reset" | "bind";
export type QrStatus = "loading" | "ready" | "expired" | "not_configured";

export interface LoginSettings {
  language?: string;
  /** The settings as the pages get them say only whether a token is stored. */
  accountToken?: boolean;
  [key: string]: unknown;
}

export interface CaptchaChallenge {
  captchaId: string;
  svg: string;
}

export interface AccountSummary {
  name: string;
  phoneBound: boolean;
}

export interface WechatQrTicket {
  state: string;
  qrDataUrl: string;
  expiresIn?: number | null;
}

export interface WechatPollResult {
  pending: boolean;
  scanned: boolean;
  account: AccountSummary | null;
}

export interface LoginState {
  settings: LoginSettings | null;
  entry: string;
  view: LoginView;
  phone: string;
  password: string;
  code: string;
  captchaText: string;
  captcha: CaptchaChallenge | null;
  devCode: string;
  error: Message | null;
  success: Message | null;
  busy: boolean;
  countdown: number;
  codeSent: boolean;
  wrongCaptcha: boolean;
  qr: WechatQrTicket | null;
  qrStatus: QrStatus;
  scanned: boolean;
}

export type FormField = "phone" | "password" | "code" | "captchaText";

interface FormRequest<T> {
  /** What the form's own check refuses before anything is sent (null: nothing). */
  refused: Message | null;
  send: () => Promise<T>;
  done: (reply: T) => void;
  failure: (error: string) => Message;
}

export const WINDOW_SIZE = { width: 400, height: 680 };

function initial_state(): LoginState {
  return {
    settings: null,
    entry: "",
    view: "login",
    phone: "",
    password: "",
    code: "",
    captchaText: "",
    captcha: null,
    devCode: "",
    error: null,
    success: null,
    busy: false,
    countdown: 0,
    codeSent: false,
    wrongCaptcha: false,
    qr: null,
    qrStatus: "loading",
    scanned: false,
  };
}

export class LoginController {
  readonly store = new Store<LoginState>(initial_state());
  private expiry = 0;
  private poll_timer: TimerId | null = null;
  private qr_generation = 0;
  private poll_in_flight: number | null = null;
  private load_in_flight = false;
  private load_again = false;
  private load_force = false;
  private countdown_timer: TimerId | null = null;
  private captcha_generation = 0;
  /** Raised when the user moves to another form or the window starts afresh. */
  private form_generation = 0;
  private account: AccountSummary | null = null;
  private unlisten: Unlisten[] = [];

  constructor(
    private readonly timers: Timers = system_timers,
    private readonly now: () => number = () => Date.now(),
  ) {}

  get state(): LoginState {
    return this.store.get();
  }

  get language(): LoginLanguage {
    return login_language(this.state.settings?.language);
  }

  text(key: Parameters<typeof login_text>[0], params?: Record<string, string>): string {
    return login_text(key, this.language, params);
  }

  get polling(): boolean {
    return this.poll_timer !== null;
  }

  async mount(): Promise<void> {
    const subscribe = async (event: string, handler: (payload: unknown) => void) => {
      try {
        this.unlisten.push(await listen(event, handler));
      } catch (error) {
        report_frontend_error(`listen ${event} failed`, error);
      }
    };
    await subscribe("settings-changed", (p) => {
      if (p && typeof p === "object") {
        this.store.set({ settings: p as LoginSettings });
        this.apply_title();
      }
    });
    await subscribe("login-open", () => void this.start());
    try {
      this.unlisten.push(await currentWindow().onFocusChanged((focused) => focused && this.poll_now()));
    } catch {
      // Without focus notices the poll's own timer still runs.
    }
    await this.start();
  }

  unmount(): void {
    for (const stop of this.unlisten.splice(0)) stop();
    this.stop_polling();
    this.stop_countdown();
  }

  /** On mount and on every showing of the window. */
  async start(): Promise<void> {
    this.form_generation++;
    try {
      const [settings, entry] = await Promise.all([
        invoke<LoginSettings>("get_settings"),
        invoke<string>("get_login_entry"),
      ]);
      this.store.set({
        settings,
        entry: typeof entry === "string" ? entry : "",
        error: null,
        success: null,
        password: "",
        captcha: null,
        captchaText: "",
        wrongCaptcha: false,
        code: "",
        devCode: "",
      });
      this.apply_title();
      if (!this.ticket_fresh()) this.drop_ticket();
      if (!settings?.accountToken) {
        this.set_view("login");
        await this.load_qr(false);
      } else if (this.state.view !== "login") {
        // A phone link still open from this sign-in: it needs its captcha again.
        void this.load_captcha();
      }
    } catch (error) {
      console.warn("login window init failed", error);
      invoke("log_frontend_error", { msg: `[login] initView failed: ${printed(error)}` }).catch(() => {});
    }
  }

  set_field(field: FormField, value: string): void {
    if (field === "captchaText") this.store.set({ captchaText: value, wrongCaptcha: false });
    else this.store.set({ [field]: value } as Partial<LoginState>);
  }

  /** The links between the forms. */
  switch_to(view: LoginView): void {
    this.form_generation++;
    this.stop_polling();
    this.store.set({
      error: null,
      success: null,
      password: "",
      code: "",
      devCode: "",
      captchaText: "",
      wrongCaptcha: false,
    });
    this.set_view(view);
    if (view !== "login") {
      if (!this.state.captcha) void this.load_captcha();
      return;
    }
    const { qr, qrStatus } = this.state;
    if ((qrStatus === "loading" && !qr) || (qrStatus === "ready" && !this.polling)) void this.load_qr(false);
  }

  async load_captcha(): Promise<void> {
    const generation = ++this.captcha_generation;
    try {
      const captcha = await invoke<CaptchaChallenge>("auth_sms_captcha");
      if (generation === this.captcha_generation) this.store.set({ captcha });
    } catch (error) {
      if (generation !== this.captcha_generation) return;
      console.warn("captcha failed", error);
      this.store.set({ error: message("errNetwork") });
    }
  }

  async send_code(): Promise<void> {
    const s = this.state;
    if (s.busy || s.countdown > 0) return;
    this.store.set({ error: null });
    const refused = check_send_code(s.phone, s.captcha !== null, s.captchaText);
    if (refused) return this.store.set({ error: refused });
    this.store.set({ busy: true });
    const generation = this.form_generation;
    try {
      const dev = await invoke<string>("auth_sms_send_code", {
        phone: s.phone,
        captchaId: s.captcha!.captchaId,
        captchaText: s.captchaText.trim(),
      });
      if (generation !== this.form_generation) return;
      this.store.set({ devCode: typeof dev === "string" ? dev : "", codeSent: true, wrongCaptcha: false });
      this.start_countdown();
    } catch (error) {
      if (generation !== this.form_generation) return;
      const failure = send_code_failure(printed(error));
      if (failure === "wrong_captcha") this.store.set({ wrongCaptcha: true });
      else this.store.set({ error: failure });
    } finally {
      // The service spends the captcha on every code request.
      this.store.set(generation === this.form_generation ? { busy: false, captchaText: "" } : { busy: false });
      void this.load_captcha();
    }
  }

  /** The submit button of the current form. */
  async submit(): Promise<void> {
    switch (this.state.view) {
      case "login":
        return this.password_login();
      case "register":
        return this.register();
      case "reset":
        return this.reset_password();
      case "bind":
        return this.bind_phone();
    }
  }

  private async password_login(): Promise<void> {
    const s = this.state;
    // A sign-in attempt replaces the note a finished password reset left on this form.
    await this.send_form(
      {
        refused: check_password_login(s.phone, s.password),
        send: () => invoke<AccountSummary>("auth_password_login", { phone: s.phone, password: s.password }),
        done: (account) => this.finish_sign_in(account),
        failure: password_login_failure,
      },
      { error: null, success: null },
    );
  }

  private async register(): Promise<void> {
    const s = this.state;
    await this.send_form({
      refused: check_new_password_form(s.phone, s.code, s.password),
      send: () => invoke<AccountSummary>("auth_register", { phone: s.phone, code: s.code.trim(), password: s.password }),
      done: (account) => this.finish_sign_in(account),
      failure: register_failure,
    });
  }

  private async reset_password(): Promise<void> {
    const s = this.state;
    await this.send_form({
      refused: check_new_password_form(s.phone, s.code, s.password),
      send: () => invoke("auth_reset_password", { phone: s.phone, code: s.code.trim(), password: s.password }),
      done: () => {
        this.switch_to("login");
        this.store.set({ success: message("resetSuccess") });
      },
      failure: reset_failure,
    });
  }

  private async bind_phone(): Promise<void> {
    const s = this.state;
    await this.send_form({
      refused: check_bind(s.phone, s.code),
      send: () => invoke<AccountSummary>("auth_bind_phone", { phone: s.phone, code: s.code.trim() }),
      done: () => this.close_window(),
      failure: bind_failure,
    });
  }

  /**
   * One form request at a time: a press while one is out does nothing, the form's
   * own check speaks before anything is sent, and every failure shows exactly one message.
   */
  private async send_form<T>(form: FormRequest<T>, cleared: Partial<LoginState> = { error: null }): Promise<void> {
    if (this.state.busy) return;
    this.store.set(cleared);
    if (form.refused) return this.store.set({ error: form.refused });
    this.store.set({ busy: true });
    const generation = this.form_generation;
    let reply: T;
    try {
      reply = await form.send();
    } catch (error) {
      if (generation !== this.form_generation) return this.store.set({ busy: false });
      this.store.set({ busy: false, error: form.failure(printed(error)) });
      return;
    }
    this.store.set({ busy: false });
    // The user left the form meanwhile: its answer must not act on the one shown now.
    if (generation !== this.form_generation) return;
    form.done(reply);
  }

  /** Signed in: link a phone when the account has none, else the window has done its job. */
  private finish_sign_in(account: AccountSummary): void {
    this.drop_ticket();
    this.account = account;
    if (account?.phoneBound === false) {
      this.store.set({
        error: null,
        phone: "",
        code: "",
        devCode: "",
        captchaText: "",
        wrongCaptcha: false,
        captcha: null,
      });
      this.set_view("bind");
      void this.load_captcha();
      return;
    }
    this.close_window();
  }

  /** The account that waits for its phone link ("bind"). */
  get pending_account(): AccountSummary | null {
    return this.account;
  }

  skip_bind(): void {
    this.close_window();
  }

  close_window(): void {
    currentWindow()
      .close()
      .catch(() => {});
  }

  open_terms(): void {
    this.open_page("/terms");
  }

  open_privacy(): void {
    this.open_page("/privacy");
  }

  private open_page(path: string): void {
    invoke("open_external_url", { url: `${service_origin(PRIMARY_HOST)}${path}` }).catch(() => {});
  }

  /** Forgets the QR ticket, so the next showing of the login form asks for a new one. */
  private drop_ticket(): void {
    this.stop_polling();
    this.expiry = 0;
    this.store.set({ qr: null, qrStatus: "loading" });
  }

  private ticket_fresh(): boolean {
    const { qr, qrStatus } = this.state;
    return qr !== null && qrStatus === "ready" && this.expiry > this.now();
  }

  /** Loads a QR ticket; `force` for the refresh button. Overlapping calls fold into one more round. */
  async load_qr(force: boolean): Promise<void> {
    if (!force && this.ticket_fresh()) {
      if (!this.polling) this.start_polling();
      return;
    }
    if (this.load_in_flight) {
      this.load_again = true;
      if (force) this.load_force = true;
      return;
    }
    this.load_in_flight = true;
    this.load_force = force;
    try {
      do {
        this.load_again = false;
        const forced = this.load_force;
        this.load_force = false;
        if (!forced && this.ticket_fresh()) {
          if (!this.polling) this.start_polling();
          break;
        }
        this.stop_polling();
        const generation = this.qr_generation;
        this.store.set({ qrStatus: "loading", qr: null });
        try {
          const ticket = await invoke<WechatQrTicket>("auth_wechat_qr");
          if (generation !== this.qr_generation) continue;
          const lifetime = typeof ticket?.expiresIn === "number" && ticket.expiresIn > 0 ? ticket.expiresIn : QR_DEFAULT_LIFETIME_S;
          this.expiry = this.now() + lifetime * 1000;
          this.store.set({ qr: ticket, scanned: false, qrStatus: "ready" });
          this.start_polling();
        } catch (error) {
          if (generation !== this.qr_generation) continue;
          if (printed(error).includes("not_configured")) this.store.set({ qrStatus: "not_configured" });
          else this.store.set({ qrStatus: "expired", error: message("errNetwork") });
        }
      } while (this.load_again);
    } finally {
      this.load_in_flight = false;
    }
  }

  /** The page became visible or its window gained focus: ask at once instead of at the next tick. */
  poll_now(): void {
    if (this.polling) void this.poll_once(this.qr_generation);
  }

  private start_polling(): void {
    this.stop_polling();
    const generation = this.qr_generation;
    this.poll_timer = this.timers.setInterval(() => void this.poll_once(generation), QR_POLL_MS);
  }

  private stop_polling(): void {
    if (this.poll_timer !== null) this.timers.clearInterval(this.poll_timer);
    this.poll_timer = null;
    this.qr_generation++;
  }

  private async poll_once(generation: number): Promise<void> {
    if (generation !== this.qr_generation || this.poll_in_flight === generation) return;
    const ticket = this.state.qr;
    if (!ticket || this.now() >= this.expiry) {
      this.stop_polling();
      this.store.set({ qrStatus: "expired" });
      return;
    }
    this.poll_in_flight = generation;
    try {
      const reply = await invoke<WechatPollResult>("auth_wechat_poll", { stateParam: ticket.state });
      if (generation !== this.qr_generation || !reply) return;
      if (reply.pending) {
        if (reply.scanned) this.store.set({ scanned: true });
      } else if (reply.account) {
        this.finish_sign_in(reply.account);
      }
    } catch (error) {
      if (generation !== this.qr_generation) return;
      const text = printed(error);
      const status: QrStatus | null = text.includes("expired") ? "expired" : text.includes("not_configured") ? "not_configured" : null;
      // Anything else is passing trouble: the next tick asks again.
      if (status) {
        this.stop_polling();
        this.store.set({ qrStatus: status });
      }
    } finally {
      if (this.poll_in_flight === generation) this.poll_in_flight = null;
    }
  }

  private start_countdown(): void {
    this.stop_countdown();
    this.store.set({ countdown: RESEND_SECONDS });
    this.countdown_timer = this.timers.setInterval(() => {
      const left = this.state.countdown - 1;
      this.store.set({ countdown: Math.max(0, left) });
      if (left <= 0) this.stop_countdown();
    }, 1000);
  }

  private stop_countdown(): void {
    if (this.countdown_timer !== null) this.timers.clearInterval(this.countdown_timer);
    this.countdown_timer = null;
  }

  private set_view(view: LoginView): void {
    if (this.state.view === view) return;
    this.store.set({ view });
    const win = currentWindow();
    win
      .setSize(WINDOW_SIZE)
      .then(() => win.center())
      .catch(() => {});
  }

  private apply_title(): void {
    currentWindow()
      .setTitle(this.text("windowTitle"))
      .catch(() => {});
  }
}
