import { describe, expect, it } from "vitest";
import { fill_placeholders } from "../../src/lib/placeholders";
import {
  bind_failure,
  check_bind,
  check_new_password_form,
  check_password_login,
  check_send_code,
  login_language,
  message_text,
  password_login_failure,
  phone_ok,
  register_failure,
  reset_failure,
  send_code_failure,
  svg_data_url,
  type Message,
} from "../../src/pages/login/login_flow";

const both = (m: Message | null) => (m ? [message_text(m, "zh"), message_text(m, "en")] : null);

describe("phone check", () => {
  it.each([
    ["138 0013-8000", true],
    ["138-0013-8000 ", true],
    ["123456", true],
    ["12345", false],
    ["+8613800138000", false],
    ["138a0013800", false],
    ["１３８００１３８０００", false],
    ["", false],
  ])("%j passes: %s", (phone, ok) => {
    expect(phone_ok(phone)).toBe(ok);
  });
});

describe("input checks before any request", () => {
  const BAD_PHONE = ["请输入正确的手机号", "Please enter a valid phone number"];
  const SMS_REQUIRED = ["请输入短信验证码", "Please enter the SMS code"];
  const TOO_SHORT = ["密码至少 8 位，请重新设置", "Password must be at least 8 characters — please set it again"];
  it.each([
    ["sign-in: bad phone", check_password_login("12345", "secret"), BAD_PHONE],
    ["sign-in: empty password", check_password_login("13800138000", ""), ["请输入密码", "Please enter your password"]],
    ["sign-in: any non-empty password goes", check_password_login("13800138000", "x"), null],
    ["register/reset: bad phone first", check_new_password_form("+86138", "", ""), BAD_PHONE],
    ["register/reset: blank code", check_new_password_form("13800138000", "  ", "password1"), SMS_REQUIRED],
    ["register/reset: 7 characters", check_new_password_form("13800138000", "1234", "passwor"), TOO_SHORT],
    ["register/reset: 8 characters go", check_new_password_form("13800138000", "1234", "password"), null],
    ["register/reset: 8 emoji are 8 characters", check_new_password_form("13800138000", "1234", "😀".repeat(8)), null],
    ["bind: bad phone", check_bind("1380", "1234"), BAD_PHONE],
    ["bind: blank code", check_bind("13800138000", " "), SMS_REQUIRED],
    ["send code: bad phone", check_send_code("abc", true, "x7k2"), BAD_PHONE],
    ["send code: no captcha yet", check_send_code("13800138000", false, "x7k2"), ["请输入图形验证码", "Please enter the captcha"]],
    ["send code: blank captcha text", check_send_code("13800138000", true, "   "), ["请输入图形验证码", "Please enter the captcha"]],
  ])("%s", (_name, result, texts) => {
    expect(both(result)).toEqual(texts);
  });
});

describe("error texts to messages", () => {
  const NETWORK = ["网络错误，请稍后再试", "Network error — please try again later"];
  const CHECK = ["校验失败，请检查验证码后重试", "Verification failed — check the code and retry"];
  const BAD_PHONE = ["请输入正确的手机号", "Please enter a valid phone number"];
  const SMS_CODE = ["短信验证码不正确或已失效，请重新输入或重新获取", "Incorrect or expired SMS code — re-enter it or request a new one"];
  const REGISTERED = ["该手机号已注册，可直接返回登录", "This number is already registered — you can sign in directly"];
  it.each([
    ["sign-in", password_login_failure, "account_locked:15", ["密码连续输错 6 次，账号已锁定，请 15 分钟后再试", "Too many failed attempts — account locked, try again in 15 minutes"]],
    ["sign-in", password_login_failure, "account_locked:0", ["密码连续输错 6 次，账号已锁定，请 0 分钟后再试", "Too many failed attempts — account locked, try again in 0 minutes"]],
    ["sign-in", password_login_failure, "invalid_credentials", ["手机号或密码错误", "Incorrect phone number or password"]],
    ["sign-in", password_login_failure, "http:403", CHECK],
    ["sign-in", password_login_failure, "Error: http:429", CHECK],
    ["sign-in", password_login_failure, "bad_phone", BAD_PHONE],
    ["sign-in", password_login_failure, "server: HTTP 500", NETWORK],
    ["sign-in", password_login_failure, "network: connection refused", NETWORK],
    ["sign-in", password_login_failure, "bad_response", NETWORK],
    ["send code", send_code_failure, "sms_too_frequent", ["发送太频繁，请稍后再试", "Too many attempts — please try again later"]],
    ["send code", send_code_failure, "sms_daily_limit", ["今日验证码发送次数额度已用完，请明日再试，或请用微信登录", "Daily SMS limit reached — please try again tomorrow, or sign in with WeChat"]],
    ["send code", send_code_failure, "sms_monthly_limit", ["每月验证码发送次数额度已用完，请下个月再试，或请用微信登录", "Monthly SMS limit reached — please try again next month, or sign in with WeChat"]],
    ["send code", send_code_failure, "http:400", ["验证码发送失败，请稍后重试", "Failed to send the code — please try again later"]],
    ["send code", send_code_failure, "bad_phone", BAD_PHONE],
    ["send code", send_code_failure, "network: timed out", NETWORK],
    ["register", register_failure, "phone_already_registered", REGISTERED],
    ["register", register_failure, "invalid_sms_code", SMS_CODE],
    ["register", register_failure, "password_too_short", ["密码至少 8 位，请重新设置", "Password must be at least 8 characters — please set it again"]],
    ["register", register_failure, "bad_input", BAD_PHONE],
    ["register", register_failure, "http:422", ["注册信息校验未通过，请检查后重试", "Registration info didn't pass validation — please check and retry"]],
    ["register", register_failure, "server: HTTP 502", ["注册未成功，请稍后重试", "Registration didn't go through — please try again later"]],
    ["reset", reset_failure, "phone_not_registered", ["该手机号未注册，请先注册账号", "This phone number is not registered — please sign up first"]],
    ["reset", reset_failure, "phone_already_registered", REGISTERED],
    ["reset", reset_failure, "invalid_sms_code", SMS_CODE],
    ["reset", reset_failure, "http:400", CHECK],
    ["reset", reset_failure, "join: task panicked", NETWORK],
    ["bind", bind_failure, "phone_already_bound", ["当前账号已绑定手机号，无需重复绑定", "This account already has a phone number linked"]],
    ["bind", bind_failure, "phone_bound_other", ["该手机号已绑定其他微信，请联系客服", "This number is linked to another WeChat account — please contact support"]],
    ["bind", bind_failure, "invalid_sms_code", SMS_CODE],
    ["bind", bind_failure, "bad_input", BAD_PHONE],
    ["bind", bind_failure, "not_logged_in", NETWORK],
    ["bind", bind_failure, "http:409", CHECK],
  ])("%s: %j", (_action, mapper, error, texts) => {
    expect(both(mapper(error) as Message)).toEqual(texts);
  });

  it("a wrong captcha is no error text but the hint", () => {
    expect(send_code_failure("invalid_captcha")).toBe("wrong_captcha");
  });
});

describe("texts", () => {
  it.each([
    ["en", "en"],
    ["en-US", "zh"],
    ["zh-CN", "zh"],
    [undefined, "zh"],
  ])("language %j reads as %s", (language, expected) => {
    expect(login_language(language)).toBe(expected);
  });

  it("fills the placeholders it has values for and leaves the others", () => {
    expect(fill_placeholders("Resend ({s}s)", { s: "42" })).toBe("Resend (42s)");
    expect(fill_placeholders("Dev code: {c}")).toBe("Dev code: {c}");
  });

  it("the captcha's SVG becomes a Base64 image address of its UTF-8 bytes", () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"><text>验证</text></svg>';
    const url = svg_data_url(svg);
    expect(url.startsWith("data:image/svg+xml;base64,")).toBe(true);
    expect(Buffer.from(url.slice("data:image/svg+xml;base64,".length), "base64").toString("utf8")).toBe(svg);
  });
});
