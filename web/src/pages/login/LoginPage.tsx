// Signing in, signing up, resetting the password and linking a phone, in the "login" window.

import "./login.css";
import { useEffect, useState } from "preact/hooks";
import appIcon from "../../assets/app-icon.png";
import { DRAG_REGION_ATTRIBUTE } from "../../shell";
import { use_store } from "../../lib/page_store";
import { LoginController, type FormField } from "./login_controller";
import { message_text, svg_data_url } from "./login_flow";
import type { LoginTextKey } from "./login_texts";

export function LoginPage() {
  const [ctl] = useState(() => new LoginController());
  return <LoginView controller={ctl} />;
}

export function LoginView({ controller: ctl }: { controller: LoginController }) {
  const s = use_store(ctl.store);

  useEffect(() => {
    void ctl.mount();
    const doc = document;
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") ctl.close_window();
    };
    const on_visible = () => {
      if (doc.visibilityState === "visible") ctl.poll_now();
    };
    doc.addEventListener("keydown", on_key);
    doc.addEventListener("visibilitychange", on_visible);
    return () => {
      doc.removeEventListener("keydown", on_key);
      doc.removeEventListener("visibilitychange", on_visible);
      ctl.unmount();
    };
  }, [ctl]);

  if (!s.settings) return null;
  const lang = ctl.language;
  const t = (key: LoginTextKey, params?: Record<string, string>) => ctl.text(key, params);
  const bar_title = s.view === "register" ? t("registerWinTitle") : s.view === "bind" ? t("bindTitle") : t("windowTitle");

  const input = (field: FormField, placeholder: LoginTextKey, extra: Record<string, unknown> = {}) => (
    <input
      class="lg-input"
      data-field={field}
      value={s[field]}
      placeholder={t(placeholder)}
      onInput={(event) => ctl.set_field(field, (event.currentTarget as HTMLInputElement).value)}
      {...extra}
    />
  );
  const phone = (
    <div class="lg-field">
      <span class="lg-prefix">+86</span>
      {input("phone", "phonePlaceholder", { type: "tel", inputMode: "tel", autocomplete: "tel" })}
    </div>
  );
  const error = s.error && <div class="lg-error">{message_text(s.error, lang)}</div>;
  const success = s.success && <div class="lg-success">{message_text(s.success, lang)}</div>;
  const link = (key: LoginTextKey, action: () => void, name: string) => (
    <button type="button" class="lg-link" data-link={name} onClick={action}>
      {t(key)}
    </button>
  );
  const agreement = (pre: LoginTextKey) => (
    <div class="lg-agreement">
      {t(pre)}
      {link("termsLink", () => ctl.open_terms(), "terms")}
      {t("agreementMid")}
      {link("privacyLink", () => ctl.open_privacy(), "privacy")}
      {t("agreementPost")}
    </div>
  );
  const submit = (idle: LoginTextKey, busy: LoginTextKey) => (
    <button type="button" class="lg-submit" disabled={s.busy} onClick={() => void ctl.submit()}>
      {s.busy ? t(busy) : t(idle)}
    </button>
  );
  const code_rows = (
    <>
      {s.countdown > 0 ? (
        <div class="lg-note" data-note="code-sent">
          {t("codeSentInfo")}
        </div>
      ) : (
        <>
          <div class="lg-field">
            {input("captchaText", "captchaPlaceholder")}
            <button type="button" class="lg-captcha" title={t("captchaRefresh")} onClick={() => void ctl.load_captcha()}>
              {s.captcha && <img src={svg_data_url(s.captcha.svg)} alt="" />}
            </button>
          </div>
          {s.wrongCaptcha && <div class="lg-captcha-hint">{t("captchaRefreshedHint")}</div>}
        </>
      )}
      <div class="lg-field">
        {input("code", "codePlaceholder", { inputMode: "numeric", autocomplete: "one-time-code" })}
        <button type="button" class="lg-send" disabled={s.busy || s.countdown > 0} onClick={() => void ctl.send_code()}>
          {s.countdown > 0 ? t("resendIn", { s: String(s.countdown) }) : s.codeSent ? t("resendAfter") : t("sendCode")}
        </button>
      </div>
      {s.devCode !== "" && <div class="lg-dev">{t("devCodeHint", { c: s.devCode })}</div>}
    </>
  );

  let body;
  if (s.view === "login") {
    body = (
      <>
        {phone}
        <div class="lg-field">{input("password", "pwdPlaceholder", { type: "password", autocomplete: "current-password" })}</div>
        <div class="lg-links">
          {link("forgotPassword", () => ctl.switch_to("reset"), "reset")}
          {link("registerAccount", () => ctl.switch_to("register"), "register")}
        </div>
        {agreement("agreementPre")}
        {success}
        {error}
        {submit("login", "loggingIn")}
        <div class="lg-wechat">
          <div class="lg-wechat-title">
            <span class="lg-wechat-icon">💬</span>
            {t("wechatLoginTitle")}
          </div>
          {s.qrStatus === "not_configured" ? (
            <div class="lg-note" data-note="qr-off">
              {t("wechatNotConfigured")}
            </div>
          ) : (
            <div class="lg-qr">
              {s.qr && <img src={s.qr.qrDataUrl} alt="" />}
              {s.qrStatus === "expired" && (
                <div class="lg-qr-over">
                  <span>{t("qrExpired")}</span>
                  <button type="button" class="lg-submit" data-action="qr-refresh" onClick={() => void ctl.load_qr(true)}>
                    {t("qrRefresh")}
                  </button>
                </div>
              )}
            </div>
          )}
          {s.qrStatus === "ready" && s.scanned && <div class="lg-scanned">{t("qrScanned")}</div>}
          <div class="lg-foot">{t("quickLogin")}</div>
        </div>
      </>
    );
  } else if (s.view === "bind") {
    body = (
      <>
        <div class="lg-heading">{t("bindTitle")}</div>
        <div class="lg-note">{t("bindDesc")}</div>
        {phone}
        {code_rows}
        {error}
        {submit("bindSubmit", "binding")}
        <div class="lg-links">{link("bindSkip", () => ctl.skip_bind(), "skip")}</div>
      </>
    );
  } else {
    const register = s.view === "register";
    body = (
      <>
        <div class="lg-heading">{t(register ? "registerTitle" : "resetTitle")}</div>
        {phone}
        {code_rows}
        <div class="lg-field">
          {input("password", register ? "setPwdPlaceholder" : "newPwdPlaceholder", { type: "password", autocomplete: "new-password" })}
        </div>
        <div class="lg-note">{t("pwdHint")}</div>
        {error}
        {register && agreement("agreementRegPre")}
        {register ? submit("register", "registering") : submit("resetPassword", "resetting")}
        <div class="lg-links">{link("backToLogin", () => ctl.switch_to("login"), "login")}</div>
      </>
    );
  }

  return (
    <div class="lg-page" data-view={s.view}>
      <div class="lg-titlebar" {...{ [DRAG_REGION_ATTRIBUTE]: "" }}>
        <img src={appIcon} alt="" draggable={false} />
        <span class="lg-wintitle">{bar_title}</span>
        <button type="button" class="lg-close" aria-label="close" onClick={() => ctl.close_window()}>
          ×
        </button>
      </div>
      <div class={`lg-content${s.view === "login" ? "" : " lower"}`}>{body}</div>
    </div>
  );
}
