// The menu window's page. Not built yet: the window shows an empty root.

export function MenuPage() {
  return null;
}
