/*
 * Turns viewer input into RFB message bytes. encode picks the builder for the kind of event held,
 * and the builders append their integers through put16 and put32, high byte first. latin1 prepares
 * text separately and refuses it instead of replacing characters.
 */
#include "zentlive/RFBMessage.hpp"

#include "zentlive/LiveKeyboard.hpp"

#include <algorithm>

namespace zentrova::zentlive::RFBMessage {

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> s));
}

} // namespace

std::vector<std::uint8_t> keyEvent(std::uint32_t keysym, bool down) {
    std::vector<std::uint8_t> out{4, static_cast<std::uint8_t>(down ? 1 : 0), 0, 0};
    put32(out, keysym);
    return out;
}

std::vector<std::uint8_t> pointerEvent(int x, int y, std::uint8_t buttons) {
    std::vector<std::uint8_t> out{5, buttons};
    // Clamping keeps put16 from cutting off high bits: 70000 is sent as 65535, where plain
    // truncation would send 4464, and -5 becomes 0.
    put16(out, static_cast<unsigned>(std::clamp(x, 0, 65535)));
    put16(out, static_cast<unsigned>(std::clamp(y, 0, 65535)));
    return out;
}

std::vector<std::uint8_t> clientCutText(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out{6, 0, 0, 0};
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<std::uint8_t> encode(const LiveInputEvent& event) {
    if (const auto* p = std::get_if<LiveInputEvent::Pointer>(&event.value))
        return pointerEvent(p->x, p->y, p->buttons);
    if (const auto* k = std::get_if<LiveInputEvent::Key>(&event.value))
        return keyEvent(k->keysym, k->down);
    return clientCutText(std::get<LiveInputEvent::CutText>(event.value).bytes);
}

std::optional<std::vector<std::uint8_t>> latin1(std::string_view text) {
    const std::u32string scalars = liveScalarsOfUTF8(text);
    std::vector<std::uint8_t> out;
    out.reserve(scalars.size());
    std::size_t utf8Length = 0;
    for (char32_t c : scalars) {
        if (c > 0xFF)
            return std::nullopt;
        // Counts the bytes each scalar takes in valid UTF-8. "é" is one scalar, 0xE9, but two
        // input bytes, so it adds 2; a stray byte dropped by the reader adds nothing and leaves
        // the sum short of text.size().
        utf8Length += c < 0x80 ? 1 : 2;
        out.push_back(static_cast<std::uint8_t>(c));
    }
    // Invalid bytes were dropped while reading the scalars: such text has no exact Latin-1 form.
    if (utf8Length != text.size())
        return std::nullopt;
    return out;
}

} // namespace zentrova::zentlive::RFBMessage
