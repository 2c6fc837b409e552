// Other programs' windows and the monitors as the model records them, and the
// keys and modifiers of hotkeys in X terms.
#include "platform/x11/x11_window_model.hpp"

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include "platform/x11/x11_keys.hpp"

namespace tovik::platform::x11 {
namespace {

// The baseline window the window tests copy and then vary. Its client rectangle holds edges, not a
// size: left 100, top 130, right 900, bottom 730.
ForeignWindow editor() {
  ForeignWindow w;
  w.process_id = 4321;
  w.types = {"_NET_WM_WINDOW_TYPE_NORMAL"};
  w.desktop = 0;
  w.title = "notes.txt — Editor";
  w.wm_class = "Editor";
  w.client = {100, 130, 900, 730};
  w.extents = {2, 28, 2, 2};  // left, top, right, bottom
  return w;
}

TEST(X11WindowModel, AnOrdinaryWindowWithItsFrame) {
  // The second argument is the current workspace. It equals the window's own desktop, 0, so the
  // window is not cloaked.
  const auto spec = model_window(editor(), 0);
  EXPECT_EQ(spec.process_id, 4321u);
  EXPECT_EQ(spec.class_name, u"Editor");
  EXPECT_EQ(spec.title, u"notes.txt — Editor");
  // The frame extents widen the client area on each side: 100 - 2 = 98, 130 - 28 = 102, 900 + 2 =
  // 902, 730 + 2 = 732.
  EXPECT_EQ(spec.rect, (Rect{98, 102, 902, 732}));
  EXPECT_FALSE(spec.frame.has_value());  // the frame is the rectangle
  EXPECT_TRUE(spec.visible);
  EXPECT_FALSE(spec.minimized);
  EXPECT_FALSE(spec.cloaked);
  EXPECT_EQ(spec.extended_style, 0u);
}

TEST(X11WindowModel, KindsAndStatesStandForTheirCounterparts) {
  struct Case {
    const char* what;
    std::vector<std::string> types, states;
    // Empty when the window names no workspace, which counts as being on the current one and not
    // as cloaked.
    std::optional<std::uint32_t> desktop;
    std::u16string class_name;
    std::uint32_t style;
    bool minimized, cloaked;
  };
  // Desktop and dock types replace the class name, the utility type and the above state become
  // style bits, and a hidden state means minimised, not cloaked. Only a named workspace other than
  // the current one, here 1 against 0, cloaks a window.
  const Case cases[] = {
      {"desktop", {"_NET_WM_WINDOW_TYPE_DESKTOP"}, {}, 0, u"Progman", 0, false, false},
      {"panel", {"_NET_WM_WINDOW_TYPE_DOCK"}, {}, kAllDesktops, u"Shell_TrayWnd", 0, false, false},
      {"utility", {"_NET_WM_WINDOW_TYPE_UTILITY"}, {}, 0, u"Editor", exstyle::kToolWindow, false, false},
      {"minimised", {}, {"_NET_WM_STATE_HIDDEN"}, 0, u"Editor", 0, true, false},
      {"always on top", {}, {"_NET_WM_STATE_ABOVE"}, 0, u"Editor", exstyle::kTopmost, false, false},
      {"another workspace", {}, {}, 1, u"Editor", 0, false, true},
      {"every workspace", {}, {}, kAllDesktops, u"Editor", 0, false, false},
      {"no workspace named", {}, {}, std::nullopt, u"Editor", 0, false, false},
  };
  for (const Case& c : cases) {
    ForeignWindow w = editor();
    w.types = c.types;
    w.states = c.states;
    w.desktop = c.desktop;
    const auto spec = model_window(w, 0);
    EXPECT_EQ(spec.class_name, c.class_name) << c.what;
    EXPECT_EQ(spec.extended_style, c.style) << c.what;
    EXPECT_EQ(spec.minimized, c.minimized) << c.what;
    EXPECT_EQ(spec.cloaked, c.cloaked) << c.what;
  }
}

TEST(X11WindowModel, ATitleThatIsNoUtf8IsMendedNotDropped) {
  ForeignWindow w = editor();
  // A lone 0xE9 opens a three-byte UTF-8 sequence that never continues, so that one byte becomes
  // one U+FFFD and the text before it stays.
  w.title = std::string("caf\xE9", 4);
  EXPECT_EQ(model_window(w, 0).title, u"caf\uFFFD");
}

TEST(X11WindowModel, EachMonitorGetsItsShareOfTheWorkArea) {
  const std::vector<Rect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  // A panel along the bottom of the first monitor.
  const auto both = monitors_with_work_area(monitors, Rect{0, 0, 3200, 1040});
  ASSERT_EQ(both.size(), 2u);
  // Each share is the overlap of monitor and work area. The bottom is min(1080, 1040) = 1040 here
  // and min(1024, 1040) = 1024 on the second monitor, which therefore loses nothing.
  EXPECT_EQ(both[0].work_area, (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(both[1].work_area, (Rect{1920, 0, 3200, 1024}));
  // Without a work area, or one that misses a monitor, the monitor keeps its whole rectangle.
  EXPECT_EQ(monitors_with_work_area(monitors, std::nullopt)[1].work_area, monitors[1]);
  // This work area ends at x = 1920, just where the second monitor starts, so the overlap is
  // empty.
  EXPECT_EQ(monitors_with_work_area(monitors, Rect{0, 0, 1920, 1040})[1].work_area, monitors[1]);
}

TEST(X11Keys, KeysymsAndVirtualKeysBothWays) {
  // Each pair has to hold in both directions, so letters appear with their lower-case keysym, the
  // one a virtual key maps back to.
  const std::pair<unsigned long, std::uint32_t> keys[] = {
      {XK_q, 'Q'}, {XK_d, 'D'}, {XK_0, '0'}, {XK_Control_L, vk::kLeftControl}, {XK_Control_R, vk::kRightControl},
      {XK_Alt_R, vk::kRightAlt}, {XK_Super_L, vk::kLeftWin}, {XK_F1, 0x70}, {XK_KP_5, 0x65}, {XK_Return, 0x0D}};
  for (const auto& [sym, key] : keys) {
    EXPECT_EQ(virtual_key_of_keysym(sym), key) << sym;
    EXPECT_EQ(keysym_of_virtual_key(key), sym) << key;
  }
  // The upper-case keysym leads to the same key, but the way back gives XK_q, so it is checked in
  // one direction.
  EXPECT_EQ(virtual_key_of_keysym(XK_Q), 'Q');
  // AltGr is the right Alt.
  EXPECT_EQ(virtual_key_of_keysym(XK_ISO_Level3_Shift), vk::kRightAlt);
  // Zero is the answer for a keysym with no virtual key.
  EXPECT_EQ(virtual_key_of_keysym(XK_EuroSign), 0u);
}

TEST(X11Keys, AHotkeyIsGrabbedUnderEveryLockState) {
  // The no-repeat flag has no X modifier and must leave no bit in the mask.
  const unsigned int ctrl = modifier_mask(hotkey_mod::kControl | hotkey_mod::kNoRepeat);
  EXPECT_EQ(ctrl, static_cast<unsigned int>(ControlMask));
  // X matches a grab against the exact modifier state, so a grab on Control alone would miss the
  // key while Caps Lock is on. Three locks give 2 * 2 * 2 = 8 masks.
  const auto states = lock_combinations(ctrl, LockMask, Mod2Mask, Mod5Mask);
  const std::vector<unsigned int> expected = {
      ctrl, ctrl | LockMask, ctrl | Mod2Mask, ctrl | LockMask | Mod2Mask, ctrl | Mod5Mask, ctrl | LockMask | Mod5Mask,
      ctrl | Mod2Mask | Mod5Mask, ctrl | LockMask | Mod2Mask | Mod5Mask};
  // The masks must come back in ascending order: with Control 4, Lock 2, Mod2 16 and Mod5 128 that
  // is 4, 6, 20, 22, 132, 134, 148, 150.
  EXPECT_EQ(states, [&] {
    auto sorted = expected;
    std::ranges::sort(sorted);
    return sorted;
  }());
  // A lock on no modifier (no Scroll Lock key) adds nothing.
  EXPECT_EQ(lock_combinations(ctrl, LockMask, Mod2Mask, 0).size(), 4u);
}

}  // namespace
}  // namespace tovik::platform::x11
