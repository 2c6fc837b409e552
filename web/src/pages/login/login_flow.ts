// The login window's rules: input checks, which message an error text gives,
// and the small conversions the page needs.

import { pick_text, type PageLanguage } from "../../lib/language";
import { fill_placeholders } from "../../lib/placeholders";
import { LOGIN_TEXTS, type LoginTextKey } from "./login_texts";

export type LoginLanguage = PageLanguage;

/** English only for exactly "en"; anything else is Chinese. */
export function login_language(language: unknown): LoginLanguage {
  return language === "en" ? "en" : "zh";
}

export interface Message {
  key: LoginTextKey;
  params?: Record<string, string>;
}

export function message(key: LoginTextKey, params?: Record<string, string>): Message {
  return params ? { key, params } : { key };
}

export function login_text(key: LoginTextKey, language: LoginLanguage, params?: Record<string, string>): string {
  return fill_placeholders(pick_text(LOGIN_TEXTS[key], language), params);
}

export function message_text(m: Message, language: LoginLanguage): string {
  return login_text(m.key, language, m.params);
}

/** At least six digits once blanks and hyphens are taken out; the back end filters the rest itself. */
export function phone_ok(phone: string): boolean {
  return /^[0-9]{6,}$/.test(phone.replace(/[\s-]/g, ""));
}

export const MIN_PASSWORD = 8;
export const RESEND_SECONDS = 60;
export const QR_POLL_MS = 2_000;
export const QR_DEFAULT_LIFETIME_S = 240;

/** Code points, so that a password of non-BMP characters counts as the user typed it. */
function char_count(text: string): number {
  return [...text].length;
}

/** What is wrong with the form before a request may go out, or null. */
export function check_password_login(phone: string, password: string): Message | null {
  if (!phone_ok(phone)) return message("errBadPhone");
  if (password === "") return message("errPwdRequired");
  return null;
}

export function check_new_password_form(phone: string, code: string, password: string): Message | null {
  if (!phone_ok(phone)) return message("errBadPhone");
  if (code.trim() === "") return message("errSmsRequired");
  if (char_count(password) < MIN_PASSWORD) return message("errPwdTooShort");
  return null;
}

export function check_bind(phone: string, code: string): Message | null {
  if (!phone_ok(phone)) return message("errBadPhone");
  if (code.trim() === "") return message("errSmsRequired");
  return null;
}

export function check_send_code(phone: string, has_captcha: boolean, captcha_text: string): Message | null {
  if (!phone_ok(phone)) return message("errBadPhone");
  if (!has_captcha || captcha_text.trim() === "") return message("errCaptchaRequired");
  return null;
}

/** The rule for errors no action names: a refused phone, a refused request, or the network. */
export function common_failure(error: string): Message {
  if (error.includes("bad_phone")) return message("errBadPhone");
  if (error.startsWith("Error: http:4") || error.includes("http:4")) return message("errCheckFailed");
  return message("errNetwork");
}

/** A wrong captcha shows its own hint instead of an error text. */
export function send_code_failure(error: string): Message | "wrong_captcha" {
  if (error.includes("invalid_captcha")) return "wrong_captcha";
  if (error.includes("sms_too_frequent")) return message("errSmsFrequent");
  if (error.includes("sms_daily_limit")) return message("errSmsDailyLimit");
  if (error.includes("sms_monthly_limit")) return message("errSmsMonthlyLimit");
  if (error.includes("http:4")) return message("errSmsSendFailed");
  return common_failure(error);
}

export function password_login_failure(error: string): Message {
  const locked = /account_locked:(\d+)/.exec(error);
  if (locked) return message("errAccountLocked", { n: locked[1]! });
  if (error.includes("invalid_credentials")) return message("errBadCredentials");
  return common_failure(error);
}

export function register_failure(error: string): Message {
  if (error.includes("phone_already_registered")) return message("errPhoneRegistered");
  if (error.includes("invalid_sms_code")) return message("errSmsCode");
  if (error.includes("password_too_short")) return message("errPwdTooShort");
  if (error.includes("bad_phone") || error.includes("bad_input")) return message("errBadPhone");
  if (error.includes("http:4")) return message("errRegisterInvalid");
  return message("errRegisterFailed");
}

export function reset_failure(error: string): Message {
  if (error.includes("phone_already_registered")) return message("errPhoneRegistered");
  if (error.includes("phone_not_registered")) return message("errPhoneNotRegistered");
  if (error.includes("invalid_sms_code")) return message("errSmsCode");
  return common_failure(error);
}

export function bind_failure(error: string): Message {
  if (error.includes("phone_already_bound")) return message("errPhoneAlreadyBound");
  if (error.includes("phone_bound_other")) return message("errPhoneBoundOther");
  if (error.includes("invalid_sms_code")) return message("errSmsCode");
  if (error.includes("bad_phone") || error.includes("bad_input")) return message("errBadPhone");
  return common_failure(error);
}

/** The captcha's SVG text as an image address. */
export function svg_data_url(svg: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(svg)) binary += String.fromCharCode(byte);
  return `data:image/svg+xml;base64,${btoa(binary)}`;
}
