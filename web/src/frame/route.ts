// Which page a window shows: the address's `window` query key, else the window's label.

export const ROUTES = ["pet", "settings", "share", "menu", "onboarding", "login"] as const;
export type Route = (typeof ROUTES)[number];

const LABEL_ROUTES: Readonly<Record<string, Route>> = {
  pet: "pet",
  settings: "settings",
  share: "share",
  "pet-menu": "menu",
  "pet-onboarding": "onboarding",
  login: "login",
};

function is_route(value: string | null): value is Route {
  return value !== null && (ROUTES as readonly string[]).includes(value);
}

/** `search` is the address's query part ("?window=pet"); `read_label` may throw. */
export function resolve_window_route(search: string, read_label: () => string): Route {
  const query = new URLSearchParams(search).get("window");
  if (is_route(query)) return query;
  try {
    const label = read_label();
    if (Object.hasOwn(LABEL_ROUTES, label)) return LABEL_ROUTES[label]!;
  } catch {
    // No label: the default below.
  }
  return "settings";
}
