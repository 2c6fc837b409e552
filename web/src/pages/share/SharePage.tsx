// The share window's page. Not built yet: the window shows an empty root.

export function SharePage() {
  return null;
}
