#pragma once
// How the view layer's values look in Qt: colours, fonts, shape outlines, symbols of the icon set
// (tinted to the foreground colour, or a visible placeholder when a symbol has no icon) and vector
// drawings. Used by the host's widgets only.

#include "platform/ui/Drawing.hpp"
#include "platform/ui/Node.hpp"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QMessageBox;
class QPainter;
class QPushButton;

namespace zentrova::ui::qt {

struct QtStyle {
    static QColor color(const Color& color, ColorScheme scheme);
    /// The system font at `font.size` points (one point is one logical pixel), scaled by `scale`.
    static QFont font(const Font& font, double scale = 1);
    /// The outline of `shape` in `rect`; a capsule's and circle's corners follow the short side.
    static QPainterPath shapePath(const ShapeContent& shape, const QRectF& rect);
    /// The icon of `symbol` at `side` logical pixels in `color`, for a display of `devicePixelRatio`;
    /// a null image when the symbol has no icon in the installed set.
    static QImage symbolImage(const std::string& symbol, double side, const QColor& color,
                              double devicePixelRatio);
    /// Draws `symbol` in `rect`, or a dashed square with a question mark when it has no icon.
    static void paintSymbol(QPainter& painter, const std::string& symbol, const QRectF& rect,
                            const QColor& color);
    /// The desktop theme's icon for the type of the file at `path`, judged by its name (the file is
    /// not opened); a null icon when the theme has none. Without a desktop theme, Adwaita's icons are
    /// looked up.
    static QIcon fileIcon(const std::string& path);
    /// Draws `drawing` scaled from its design size to `rect`.
    static void paintDrawing(QPainter& painter, const Drawing& drawing, const QRectF& rect,
                             ColorScheme scheme);
    static QPainterPath path(const Path& path);

    /// Gives an alert the look of the application's views: their font (with its Chinese cut) and the
    /// window and text colours of their appearance. Its message runs in lines as wide as the box
    /// allows (up to `alertTextWidth`), not in the narrow column Qt's own layout gives a short title.
    static void styleAlert(QMessageBox& box);
    static constexpr double alertTextWidth = 340;

    /// The font of a native push button or pop-up button: the views' font, at most the small (11) or
    /// mini (9) control font where the controls are of those sizes.
    static QFont controlFont(const Environment& env);
    /// The room between a push button's title and its border: 12 at the regular size, 8 small, 6 mini.
    static double buttonPadding(ControlSize size);
    /// The size of `button` with its title and font: the style's own, and at least as wide as the
    /// title with `buttonPadding` on either side inside the frame (a style's least margins leave a
    /// long title touching the border).
    static QSize pushButtonSize(const QPushButton& button, ControlSize size);

    /// The space on either side of a segment's title in a segmented picker.
    static constexpr double segmentPadding = 10;
    /// The width of a segment titled `title` in `font`: the title and the padding on either side, as a
    /// segmented control's segments hug their titles (a push button's own least width would make a
    /// short title's segment wide).
    static double segmentWidth(const QString& title, const QFont& font);
};

} // namespace zentrova::ui::qt
