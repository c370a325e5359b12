#pragma once
// Keys of an attached hardware keyboard, given as USB HID keyboard-page usages, as X keysyms. Letters
// are always lower case: the keyboard sends Shift as a key of its own.

#include <cstdint>
#include <optional>

namespace zentrova::zentlive::LiveHIDKeymap {

std::optional<std::uint32_t> keysym(std::uint32_t usage);

} // namespace zentrova::zentlive::LiveHIDKeymap
