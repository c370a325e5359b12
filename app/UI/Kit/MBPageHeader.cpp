/*
 * Lays out the top line of a page: a chevron button that runs the caller's back action, then the
 * title, with a spacer holding both at the leading edge.
 */
#include "app/UI/Kit/MBPageHeader.hpp"

#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBPageHeader::body(const Environment&) const {
    // The shortcut sits on the button itself, so Escape and a click run the same action. The
    // chevron has no text to announce, hence the explicit label.
    Node back = Button(onBack, Symbol("chevron.left")
                                   .font(12, FontWeight::semibold)
                                   .foreground(MBKitColors::accent(palette))
                                   .frame(28, 28))
                    .keyboardShortcut(KeyboardShortcut::cancelAction())
                    .accessibilityLabel("返回")
                    .accessibilityIdentifier(backIdentifier);
    return HStack(VerticalAlignment::center, 6,
                  {
                      std::move(back),
                      Text(title)
                          .font(13, FontWeight::semibold)
                          .foreground(MBKitColors::primaryText(palette))
                          .accessibilityHeader(),
                      Spacer(0),
                  });
}

} // namespace zentrova::app
