// The onboarding window's page. Not built yet: the window shows an empty root.

export function OnboardingPage() {
  return null;
}
