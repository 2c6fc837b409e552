// The login window's page. Not built yet: the window shows an empty root.

export function LoginPage() {
  return null;
}
