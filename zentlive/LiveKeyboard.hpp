#pragma once
// The modifier state of the on-screen key bar and the key events that typing and special keys give.
// A sticky modifier is held around the next key or character only; a locked one around every key
// until it is unlocked.

#include "zentlive/LiveInputEvent.hpp"
#include "zentlive/LiveKeysym.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::zentlive {

struct LiveKeyboard {
    std::set<LiveModifier> sticky; ///< includes every locked modifier
    std::set<LiveModifier> locked;

    void toggleSticky(LiveModifier m);
    void toggleLock(LiveModifier m);
    void clearSticky();
    /// Key events typing the UTF-8 `text`; characters without a keysym (and invalid bytes) are skipped.
    std::vector<LiveInputEvent> type(std::string_view text);
    std::vector<LiveInputEvent> type(std::u32string_view scalars);
    std::vector<LiveInputEvent> press(LiveSpecialKey key);

private:
    void wrap(std::uint32_t keysym, std::vector<LiveInputEvent>& out);
};

/// The Unicode scalars of UTF-8 text; invalid sequences are dropped.
std::u32string liveScalarsOfUTF8(std::string_view text);

} // namespace zentrova::zentlive
