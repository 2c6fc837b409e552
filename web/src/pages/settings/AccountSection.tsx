// The account entry of the title bar: sign-in while signed out, and for a
// signed-in account its menu with the quick guide, feedback and sign-out.

import { useEffect, useState } from "preact/hooks";
import { emit, invoke } from "../../shell";
import { can_submit_feedback, cut_feedback, FEEDBACK_LIMIT, FEEDBACK_TYPES, type FeedbackState, type FeedbackType } from "./about_form";
import { useSettings } from "./context";
import { Dialog } from "./controls";
import { tr, type TextKey } from "./texts";

const TYPE_TEXT: Record<FeedbackType, TextKey> = {
  bug: "feedbackBug",
  suggest: "feedbackSuggest",
  question: "feedbackQuestion",
};

function showOnboarding(): void {
  emit("menu-show-onboarding").catch((error) => console.warn("show onboarding failed", error));
}

export function AccountButton() {
  const { settings, lang } = useSettings();
  const [menuOpen, setMenuOpen] = useState(false);
  const [accountOpen, setAccountOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const signedIn = settings.accountToken === true;

  // The account dialog exists only for a signed-in account: a sign-out anywhere closes it.
  useEffect(() => {
    if (!signedIn) setAccountOpen(false);
  }, [signedIn]);

  if (!signedIn) {
    return (
      <div class="st-account" onMouseEnter={() => setMenuOpen(true)} onMouseLeave={() => setMenuOpen(false)}>
        <button
          type="button"
          class="st-account-button"
          onClick={() => invoke("open_login", { entry: null }).catch((error) => console.warn("open_login failed", error))}
        >
          {tr("login", lang)}
        </button>
        {menuOpen ? (
          <div class="st-account-menu">
            <button type="button" onClick={showOnboarding}>{`❓ ${tr("help", lang)}`}</button>
          </div>
        ) : null}
        {feedbackOpen ? <FeedbackDialog onClose={() => setFeedbackOpen(false)} /> : null}
      </div>
    );
  }

  return (
    <div class="st-account">
      <button type="button" class="st-account-button" onClick={() => setAccountOpen(true)}>
        {settings.accountName || tr("login", lang)}
      </button>
      {accountOpen ? (
        <Dialog title={tr("loggedInAs", lang, { n: settings.accountName })} onClose={() => setAccountOpen(false)}>
          <div class="st-account-rows">
            <button
              type="button"
              onClick={() => {
                setAccountOpen(false);
                showOnboarding();
              }}
            >
              <span>❓</span> <span>{tr("help", lang)}</span> <span class="st-chevron">›</span>
            </button>
            <button
              type="button"
              onClick={() => {
                setAccountOpen(false);
                setFeedbackOpen(true);
              }}
            >
              <span>💬</span> <span>{tr("feedback", lang)}</span> <span class="st-chevron">›</span>
            </button>
            <button
              type="button"
              class="st-logout"
              onClick={() => {
                setAccountOpen(false);
                invoke("auth_logout").catch((error) => console.warn("auth_logout failed", error));
              }}
            >
              <span>⏻</span> <span>{tr("logout", lang)}</span>
            </button>
          </div>
        </Dialog>
      ) : null}
      {feedbackOpen ? <FeedbackDialog onClose={() => setFeedbackOpen(false)} /> : null}
    </div>
  );
}

/** Opened fresh each time: type "bug", empty text, state "idle". */
function FeedbackDialog(props: { onClose: () => void }) {
  const { lang } = useSettings();
  const [type, setType] = useState<FeedbackType>("bug");
  const [content, setContent] = useState("");
  const [state, setState] = useState<FeedbackState>("idle");

  const submit = async () => {
    if (!can_submit_feedback(content, state)) return;
    setState("sending");
    try {
      await invoke("submit_feedback", { fbType: type, content: content.trim() });
      setState("ok");
    } catch (error) {
      console.warn("submit_feedback failed", error);
      setState("error");
    }
  };

  return (
    <Dialog title={tr("feedbackTitle", lang)} onClose={props.onClose}>
      {state === "ok" ? (
        <div class="st-feedback-ok">
          <p class="st-ok">{tr("feedbackOk", lang)}</p>
          <button type="button" class="st-primary wide" onClick={props.onClose}>
            {tr("feedbackDone", lang)}
          </button>
        </div>
      ) : (
        <div class="st-feedback">
          <div class="st-feedback-types" role="radiogroup">
            {FEEDBACK_TYPES.map((t) => (
              <button
                type="button"
                role="radio"
                aria-checked={t === type ? "true" : "false"}
                class={t === type ? "on" : ""}
                onClick={() => setType(t)}
              >
                {tr(TYPE_TEXT[t], lang)}
              </button>
            ))}
          </div>
          <textarea
            rows={5}
            aria-label={tr("feedbackTitle", lang)}
            maxLength={FEEDBACK_LIMIT}
            placeholder={tr("feedbackPlaceholder", lang)}
            value={content}
            onInput={(e) => setContent(cut_feedback((e.currentTarget as HTMLTextAreaElement).value))}
          />
          {state === "error" ? <p class="st-fail">{tr("feedbackFail", lang)}</p> : null}
          <button
            type="button"
            class="st-primary wide"
            disabled={!can_submit_feedback(content, state)}
            onClick={() => void submit()}
          >
            {tr(state === "sending" ? "feedbackSending" : "feedbackSubmit", lang)}
          </button>
        </div>
      )}
    </Dialog>
  );
}
