#pragma once
// The queue of input events while the phone holds the desk: drained in bounded batches each input
// tick and encoded as RFB messages. Pointer moves that later moves overtake are merged; button changes
// and keys never are. What was sent as held (keys, buttons, clipboard) can be released in one call.

#include "zentlive/LiveInputEvent.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::zentlive {

enum class LiveInputError { notHolding, tooLarge, empty };

class LiveInputPipeline {
public:
    static constexpr std::size_t maxEventsPerTick = 6;
    static constexpr std::size_t maxTypedFallbackScalars = 2000;

    struct Pending {
        LiveInputEvent event;
        bool transition = false; ///< a pointer event whose buttons differ from the one queued before
    };

    struct Drained {
        std::vector<std::uint8_t> bytes;
        bool more = false;
    };

    bool hasPending() const { return !pending_.empty(); }
    bool holdsSomething() const { return !pressedKeys_.empty() || buttons_ != 0 || clipboardDirty_; }
    /// The last pointer position and buttons drained (sent).
    std::pair<int, int> lastPointer() const { return lastPointer_; }
    std::uint8_t buttons() const { return buttons_; }

    void append(const std::vector<LiveInputEvent>& events);
    Drained drain(std::size_t maxEvents);
    /// Key-ups for every held key (ascending keysyms), a button release at the last position, and an
    /// empty clipboard when a text was sent; forgets the queue.
    std::vector<std::uint8_t> releaseAll();

    /// The events that paste the UTF-8 `text`: the clipboard and the paste chord (Ctrl+V, or
    /// Ctrl+Shift+V in a terminal) when it has a Latin-1 form, else typing it key by key. Throws
    /// LiveInputError::empty or tooLarge.
    static std::vector<LiveInputEvent> pasteEvents(std::string_view text, bool terminalStyle);

private:
    std::vector<Pending> pending_;
    std::uint8_t lastQueuedButtons_ = 0;
    std::set<std::uint32_t> pressedKeys_;
    std::uint8_t buttons_ = 0;
    std::pair<int, int> lastPointer_{0, 0};
    bool clipboardDirty_ = false;
};

} // namespace zentrova::zentlive
