// Key symbols to virtual keys and back, by table.
#include "platform/x11/x11_keys.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/types.hpp"

namespace tovik::platform::x11 {

namespace {

// Keys with one fixed symbol; letters, digits and the function keys are ranges below.
constexpr std::array<std::pair<unsigned long, std::uint32_t>, 45> kKeys{{
    {XK_BackSpace, 0x08},    {XK_Tab, 0x09},          {XK_Return, 0x0D},      {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},    {XK_Escape, 0x1B},       {XK_space, 0x20},       {XK_Prior, 0x21},
    {XK_Next, 0x22},         {XK_End, 0x23},          {XK_Home, 0x24},        {XK_Left, 0x25},
    {XK_Up, 0x26},           {XK_Right, 0x27},        {XK_Down, 0x28},        {XK_Print, 0x2C},
    {XK_Insert, 0x2D},       {XK_Delete, 0x2E},       {XK_Super_L, vk::kLeftWin}, {XK_Super_R, vk::kRightWin},
    {XK_Menu, 0x5D},         {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91}, {XK_Shift_L, vk::kLeftShift},
    {XK_Shift_R, vk::kRightShift}, {XK_Control_L, vk::kLeftControl}, {XK_Control_R, vk::kRightControl},
    {XK_Alt_L, vk::kLeftAlt}, {XK_Alt_R, vk::kRightAlt},
    // AltGr is the right Alt key of the target desktop's keyboards.
    {XK_ISO_Level3_Shift, vk::kRightAlt},
    {XK_semicolon, 0xBA},    {XK_equal, 0xBB},        {XK_comma, 0xBC},       {XK_minus, 0xBD},
    {XK_period, 0xBE},       {XK_slash, 0xBF},        {XK_grave, 0xC0},       {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},    {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE},  {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},       {XK_KP_Subtract, 0x6D},  {XK_KP_Divide, 0x6F},
}};

}  // namespace

std::uint32_t virtual_key_of_keysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint32_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint32_t>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint32_t>('0' + (keysym - XK_0));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<std::uint32_t>(0x60 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint32_t>(0x70 + (keysym - XK_F1));
  for (const auto& [sym, key] : kKeys) {
    if (sym == keysym) return key;
  }
  return 0;
}

unsigned long keysym_of_virtual_key(std::uint32_t virtual_key) {
  if (virtual_key >= 'A' && virtual_key <= 'Z') return XK_a + (virtual_key - 'A');
  if (virtual_key >= '0' && virtual_key <= '9') return XK_0 + (virtual_key - '0');
  if (virtual_key >= 0x60 && virtual_key <= 0x69) return XK_KP_0 + (virtual_key - 0x60);
  if (virtual_key >= 0x70 && virtual_key <= 0x87) return XK_F1 + (virtual_key - 0x70);
  for (const auto& [sym, key] : kKeys) {
    if (key == virtual_key) return sym;
  }
  return 0;
}

unsigned int modifier_mask(std::uint32_t hotkey_modifiers) {
  unsigned int mask = 0;
  if (hotkey_modifiers & hotkey_mod::kAlt) mask |= Mod1Mask;
  if (hotkey_modifiers & hotkey_mod::kControl) mask |= ControlMask;
  if (hotkey_modifiers & hotkey_mod::kShift) mask |= ShiftMask;
  if (hotkey_modifiers & hotkey_mod::kWin) mask |= Mod4Mask;
  return mask;
}

std::vector<unsigned int> lock_combinations(unsigned int modifiers, unsigned int caps_lock,
                                            unsigned int num_lock, unsigned int scroll_lock) {
  std::vector<unsigned int> locks{0};
  for (unsigned int lock : {caps_lock, num_lock, scroll_lock}) {
    if (lock == 0 || std::ranges::find(locks, lock) != locks.end()) continue;
    const std::size_t n = locks.size();
    for (std::size_t i = 0; i < n; ++i) locks.push_back(locks[i] | lock);
  }
  std::vector<unsigned int> out;
  for (unsigned int lock : locks) out.push_back(modifiers | lock);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tovik::platform::x11
