// Language choice and text pairs: every interface text exists in Chinese and English.

export interface LocalizedText {
  zh: string;
  en: string;
}

export type PageLanguage = "zh" | "en";

/** "en" when the `language` setting begins with "en", otherwise "zh". */
export function page_language(language: string | null | undefined): PageLanguage {
  return typeof language === "string" && language.startsWith("en") ? "en" : "zh";
}

export function pick_text(text: LocalizedText, language: string): string {
  return language === "en" ? text.en : text.zh;
}
