// The page of each route.

import type { ComponentType } from "preact";
import type { Route } from "./route";
import { PetPage } from "../pages/pet/PetPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { SharePage } from "../pages/share/SharePage";
import { MenuPage } from "../pages/menu/MenuPage";
import { OnboardingPage } from "../pages/onboarding/OnboardingPage";
import { LoginPage } from "../pages/login/LoginPage";

export const PAGES: Readonly<Record<Route, ComponentType>> = {
  pet: PetPage,
  settings: SettingsPage,
  share: SharePage,
  menu: MenuPage,
  onboarding: OnboardingPage,
  login: LoginPage,
};
