// The target desktop's virtual keys and hotkey modifiers in X terms: key symbols
// and modifier masks. Virtual keys follow the keyboard layout, as they do there.
#pragma once

#include <cstdint>
#include <vector>

namespace tovik::platform::x11 {

// The virtual key of a key symbol (as the first level of the first group gives
// it); 0 for a key the program has no code for.
std::uint32_t virtual_key_of_keysym(unsigned long keysym);

// The key symbol that carries a virtual key (a letter's lower-case one); 0 for none.
unsigned long keysym_of_virtual_key(std::uint32_t virtual_key);

// The X modifier mask of hotkey modifiers (hotkey_mod::kNoRepeat has none).
unsigned int modifier_mask(std::uint32_t hotkey_modifiers);

// A grab matches one exact modifier state, so a hotkey is grabbed once for every
// combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock) that can be on.
// A lock mask of 0 (the key is on no modifier) adds no combinations.
std::vector<unsigned int> lock_combinations(unsigned int modifiers, unsigned int caps_lock,
                                            unsigned int num_lock, unsigned int scroll_lock);

}  // namespace tovik::platform::x11
