#pragma once
// Measures texts with Qt's fonts and native controls with their own size hints, for the layout
// engine. Main thread only, while the desktop application exists.

#include "platform/ui/LayoutEngine.hpp"

namespace zentrova::ui::qt {

/// The margin around the text of a multi-line editor, on every side; the host sets it on the editor.
inline constexpr double editorDocumentMargin = 4;

class QtMeasurer : public LayoutMeasurer {
public:
    Size text(const Node& node, Proposal proposal) const override;
    Size control(const Node& node, Proposal proposal) const override;
    double scrollBarThickness() const override;
};

} // namespace zentrova::ui::qt
