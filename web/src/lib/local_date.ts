// Local calendar dates as the pages keep them in browser storage: "YYYY-MM-DD".

function two(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

export function local_date_string(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The local date of the Monday that begins the week holding `ms`. */
export function week_key(ms: number): string {
  const d = new Date(ms);
  const back = (d.getDay() + 6) % 7;
  // Calendar arithmetic rather than subtracting milliseconds, so a daylight-saving
  // change inside the week cannot land on the wrong day.
  return local_date_string(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back, 12).getTime());
}
