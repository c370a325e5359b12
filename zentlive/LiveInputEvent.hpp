#pragma once
// One input action for the remote desk: a pointer position with its held buttons, a key going down or
// up (an X keysym), or new clipboard contents in ISO Latin-1.

#include <cstdint>
#include <variant>
#include <vector>

namespace zentrova::zentlive {

struct LiveInputEvent {
    struct Pointer {
        int x = 0;
        int y = 0;
        std::uint8_t buttons = 0; ///< 1 left, 4 right, 8/16 wheel up/down, 32/64 wheel left/right
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };
    struct Key {
        std::uint32_t keysym = 0;
        bool down = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct CutText {
        std::vector<std::uint8_t> bytes;
        friend bool operator==(const CutText&, const CutText&) = default;
    };

    std::variant<Pointer, Key, CutText> value;

    static LiveInputEvent pointer(int x, int y, std::uint8_t buttons) { return {Pointer{x, y, buttons}}; }
    static LiveInputEvent key(std::uint32_t keysym, bool down) { return {Key{keysym, down}}; }
    static LiveInputEvent cutText(std::vector<std::uint8_t> bytes) { return {CutText{std::move(bytes)}}; }
    friend bool operator==(const LiveInputEvent&, const LiveInputEvent&) = default;
};

} // namespace zentrova::zentlive
