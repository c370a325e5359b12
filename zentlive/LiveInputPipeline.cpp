/*
 * Queues input events, thins out pointer moves and encodes what is left in order. Events enter
 * through append, which marks button changes, and leave through drain, which records what the desk
 * now believes is held. releaseAll turns that record into the messages that undo it. Two button
 * states are kept apart: one for the newest queued event, one for the last drained.
 */
#include "zentlive/LiveInputPipeline.hpp"

#include "zentlive/LiveKeyboard.hpp"
#include "zentlive/RFBMessage.hpp"

namespace zentrova::zentlive {

namespace {

// A drag counts as a plain move too: its buttons are held but equal those of the pointer event
// queued before it.
bool isPlainMove(const LiveInputPipeline::Pending& p) {
    return !p.transition && std::holds_alternative<LiveInputEvent::Pointer>(p.event.value);
}

} // namespace

void LiveInputPipeline::append(const std::vector<LiveInputEvent>& events) {
    for (const LiveInputEvent& e : events) {
        Pending p{e, false};
        if (const auto* ptr = std::get_if<LiveInputEvent::Pointer>(&e.value)) {
            // Compared with the last queued buttons, not the drained ones, since earlier changes
            // may still be waiting in the queue.
            p.transition = ptr->buttons != lastQueuedButtons_;
            lastQueuedButtons_ = ptr->buttons;
        }
        pending_.push_back(std::move(p));
    }
}

LiveInputPipeline::Drained LiveInputPipeline::drain(std::size_t maxEvents) {
    std::vector<Pending> merged;
    merged.reserve(pending_.size());
    for (Pending& p : pending_) {
        // Only neighbours merge, so a move never crosses a click or key. For example move A, move
        // B, press, move C becomes B, press, C. Neighbouring plain moves share the same buttons,
        // so replacing one loses only a position.
        if (isPlainMove(p) && !merged.empty() && isPlainMove(merged.back()))
            merged.back() = std::move(p);
        else
            merged.push_back(std::move(p));
    }
    // The limit counts events after merging, so a long run of moves uses up one place in the
    // batch.
    const std::size_t count = std::min(maxEvents, merged.size());
    Drained out;
    for (std::size_t i = 0; i < count; ++i) {
        const LiveInputEvent& e = merged[i].event;
        if (const auto* ptr = std::get_if<LiveInputEvent::Pointer>(&e.value)) {
            buttons_ = ptr->buttons;
            lastPointer_ = {ptr->x, ptr->y};
        } else if (const auto* key = std::get_if<LiveInputEvent::Key>(&e.value)) {
            if (key->down)
                pressedKeys_.insert(key->keysym);
            else
                pressedKeys_.erase(key->keysym);
        } else {
            // An empty cut text clears the remote clipboard, so nothing is left to undo after it.
            clipboardDirty_ = !std::get<LiveInputEvent::CutText>(e.value).bytes.empty();
        }
        const auto bytes = RFBMessage::encode(e);
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    }
    // The rest stays queued in merged form, flags included, and can still merge with moves
    // appended later.
    pending_.assign(std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(count)),
                    std::make_move_iterator(merged.end()));
    out.more = !pending_.empty();
    return out;
}

std::vector<std::uint8_t> LiveInputPipeline::releaseAll() {
    // Undrained events never changed the held state, so they can be dropped without a matching
    // release.
    pending_.clear();
    lastQueuedButtons_ = 0;
    std::vector<std::uint8_t> out;
    auto add = [&out](const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
    for (std::uint32_t keysym : pressedKeys_)
        add(RFBMessage::keyEvent(keysym, false));
    if (buttons_ != 0)
        add(RFBMessage::pointerEvent(lastPointer_.first, lastPointer_.second, 0));
    if (clipboardDirty_)
        add(RFBMessage::clientCutText({}));
    pressedKeys_.clear();
    buttons_ = 0;
    clipboardDirty_ = false;
    return out;
}

std::vector<LiveInputEvent> LiveInputPipeline::pasteEvents(std::string_view text, bool terminalStyle) {
    if (text.empty())
        throw LiveInputError::empty;
    // Measured in UTF-8 bytes before converting; the Latin-1 form is never longer.
    if (text.size() > RFBMessage::maxCutTextBytes)
        throw LiveInputError::tooLarge;
    if (auto bytes = RFBMessage::latin1(text)) {
        std::vector<LiveInputEvent> out;
        // The clipboard text must go before the chord, or the desk would paste its previous
        // contents.
        out.push_back(LiveInputEvent::cutText(std::move(*bytes)));
        out.push_back(LiveInputEvent::key(0xFFE3, true));
        if (terminalStyle)
            out.push_back(LiveInputEvent::key(0xFFE1, true));
        out.push_back(LiveInputEvent::key(0x76, true));
        out.push_back(LiveInputEvent::key(0x76, false));
        if (terminalStyle)
            out.push_back(LiveInputEvent::key(0xFFE1, false));
        out.push_back(LiveInputEvent::key(0xFFE3, false));
        return out;
    }
    const std::u32string scalars = liveScalarsOfUTF8(text);
    if (scalars.size() > maxTypedFallbackScalars)
        throw LiveInputError::tooLarge;
    // A fresh keyboard has no sticky or locked modifiers, so each character is typed bare.
    LiveKeyboard keyboard;
    return keyboard.type(std::u32string_view(scalars));
}

} // namespace zentrova::zentlive
