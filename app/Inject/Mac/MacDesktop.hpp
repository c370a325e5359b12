#pragma once
// Whether the other platform's desktop terminals and their scripting exist where this build runs:
// never on Linux, so the hosts of this folder answer unavailable and are never tried here.

namespace zentrova::app::MacDesktop {

#if defined(__APPLE__)
inline constexpr bool present = true;
#else
inline constexpr bool present = false;
#endif

} // namespace zentrova::app::MacDesktop
