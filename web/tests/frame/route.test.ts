import { describe, expect, it } from "vitest";
import { resolve_window_route } from "../../src/frame/route";

const label = (value: string) => () => value;
const no_label = () => {
  throw new Error("no shell");
};

describe("resolve_window_route", () => {
  it.each([
    // the query key wins over the label
    ["?window=share", label("pet"), "share"],
    ["?window=login", label("settings"), "login"],
    ["?window=menu&x=1", label("pet-onboarding"), "menu"],
    // labels that differ from their routes, and the ones that do not
    ["", label("pet-menu"), "menu"],
    ["", label("pet-onboarding"), "onboarding"],
    ["", label("pet"), "pet"],
    ["", label("share"), "share"],
    ["", label("login"), "login"],
    // a query value that is no route falls to the label
    ["?window=pet-menu", label("pet-menu"), "menu"],
    ["?window=PET", label("pet"), "pet"],
    // unknown labels, routes used as labels, and no label at all give the settings page
    ["", label("menu"), "settings"],
    ["", label("toString"), "settings"],
    ["?window=", label("nobody"), "settings"],
    ["", no_label, "settings"],
  ])("%s in window %#", (search, read_label, route) => {
    expect(resolve_window_route(search, read_label)).toBe(route);
  });
});
