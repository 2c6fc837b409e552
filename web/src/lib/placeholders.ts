// Texts carry their variable parts as "{name}" placeholders, so one text serves
// every value and both languages keep their own word order.

/** Puts each {name} value in; a placeholder without a value stays as it is, so a missing value shows instead of vanishing. */
export function fill_placeholders(text: string, values: Readonly<Record<string, unknown>> = {}): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}
