// The pet window's page. Not built yet: the window shows an empty root.

export function PetPage() {
  return null;
}
