// The settings window's page. Not built yet: the window shows an empty root.

export function SettingsPage() {
  return null;
}
