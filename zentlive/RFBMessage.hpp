#pragma once
// The byte layouts of the RFB input messages the viewer sends: KeyEvent, PointerEvent, ClientCutText.
// Integers are unsigned big-endian.

#include "zentlive/LiveInputEvent.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::zentlive::RFBMessage {

inline constexpr std::size_t maxCutTextBytes = 65536;

std::vector<std::uint8_t> keyEvent(std::uint32_t keysym, bool down);
/// x and y are clamped to 0 to 65535.
std::vector<std::uint8_t> pointerEvent(int x, int y, std::uint8_t buttons);
std::vector<std::uint8_t> clientCutText(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> encode(const LiveInputEvent& event);
/// The UTF-8 `text` in ISO Latin-1, or nothing when a character has no Latin-1 form or the text is
/// not valid UTF-8 (no lossy conversion).
std::optional<std::vector<std::uint8_t>> latin1(std::string_view text);

} // namespace zentrova::zentlive::RFBMessage
