/*
 * Turns the interface's own values into Qt ones: colours, fonts, paths, shapes, icons and control
 * sizes. The painting functions build on these conversions: `paintSymbol` gets its picture from
 * `symbolImage`, and `paintDrawing` runs each command through `path` and `color`. The size helpers
 * at the end work from a font and a title, so a control has to be drawn with the font it was
 * measured in. The cache of symbol pictures lasts between calls and has no lock, so symbols are to
 * be painted from one thread.
 */
#include "platform/ui/qt/QtStyle.hpp"

#include "platform/ui/SymbolCatalog.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace zentrova::ui::qt {

namespace {

// Maps by name, not by lightness: Qt's ExtraLight (200) is heavier than its Thin (100). A value
// outside the enum falls through to Normal.
QFont::Weight weightOf(FontWeight w) {
    switch (w) {
    case FontWeight::ultraLight:
        return QFont::ExtraLight;
    case FontWeight::thin:
        return QFont::Thin;
    case FontWeight::light:
        return QFont::Light;
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::heavy:
        return QFont::ExtraBold;
    case FontWeight::black:
        return QFont::Black;
    }
    return QFont::Normal;
}

// Without a primary screen there is no density to ask for, and 96 is used, so that `font` still
// gets a divisor above zero.
double logicalDpi() {
    if (auto* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96;
}

} // namespace

// Components are clamped because `QColor` takes only 0 to 1 for plain RGB: a red of 1.2 becomes 1.
QColor QtStyle::color(const Color& c, ColorScheme scheme) {
    RGBA v = c.resolve(scheme);
    return QColor::fromRgbF(
        static_cast<float>(std::clamp(v.red, 0.0, 1.0)), static_cast<float>(std::clamp(v.green, 0.0, 1.0)),
        static_cast<float>(std::clamp(v.blue, 0.0, 1.0)), static_cast<float>(std::clamp(v.alpha, 0.0, 1.0)));
}

QFont QtStyle::font(const Font& f, double scale) {
    QFont out;
    // Chinese text takes the simplified-Chinese cut of the CJK font the install script installs.
    switch (f.design) {
    case FontDesign::monospaced:
        out.setFamilies(
            {QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), "Noto Sans Mono CJK SC"});
        break;
    case FontDesign::serif:
        out.setFamilies({"serif", "Noto Serif CJK SC"});
        break;
    default:
        out.setFamilies({QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), "Noto Sans CJK SC"});
        break;
    }
    // Sizes are in logical pixels and Qt wants points: 13 at 96 dots per inch gives 9.75 points.
    // The lower bound of 1 comes after scaling, as a point size must be above zero.
    out.setPointSizeF(std::max(1.0, f.size * scale) * 72.0 / logicalDpi());
    out.setWeight(weightOf(f.weight));
    out.setStyleStrategy(QFont::PreferAntialias);
    return out;
}

void QtStyle::styleAlert(QMessageBox& box) {
    const ColorScheme scheme = QApplication::palette().color(QPalette::Window).lightnessF() < 0.5
                                   ? ColorScheme::dark
                                   : ColorScheme::light;
    QPalette pal = QApplication::palette();
    const QColor window = color(Color::role(ColorRole::windowBackground), scheme);
    const QColor text = color(Color::role(ColorRole::label), scheme);
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    box.setPalette(pal);
    box.setAutoFillBackground(true);
    const QFont body = font(Font::body());
    box.setFont(body);
    // Labels are found by the object names Qt gives them inside a message box; where one is not
    // found, its styling is skipped. The texts must be set before this call, since the width below
    // is measured from them once.
    if (auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = font(Font{Font::body().size, FontWeight::semibold});
        title->setFont(bold);
    }
    if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        // As wide as its one line (in its own font and margins), up to the alert's text width: it
        // breaks between words only where a line of that width cannot hold it.
        message->setWordWrap(false);
        // Measured with wrapping off, as the hint of a wrapping label is not the width of its
        // single line.
        const int line = message->sizeHint().width();
        message->setWordWrap(true);
        message->setMinimumWidth(std::min(line, static_cast<int>(alertTextWidth)));
    }
}

QPainterPath QtStyle::shapePath(const ShapeContent& shape, const QRectF& rect) {
    QPainterPath p;
    const double shortSide = std::min(rect.width(), rect.height());
    switch (shape.shape) {
    case ShapeKind::rectangle:
        p.addRect(rect);
        break;
    case ShapeKind::roundedRectangle: {
        // At most half the short side, where the corners meet: a 100 × 40 rectangle with a radius
        // of 30 gets 20. A negative radius gives square corners.
        double r = std::clamp(shape.cornerRadius, 0.0, shortSide / 2);
        p.addRoundedRect(rect, r, r);
        break;
    }
    case ShapeKind::capsule:
        p.addRoundedRect(rect, shortSide / 2, shortSide / 2);
        break;
    case ShapeKind::circle: {
        QRectF square(0, 0, shortSide, shortSide);
        square.moveCenter(rect.center());
        p.addEllipse(square);
        break;
    }
    case ShapeKind::ellipse:
        p.addEllipse(rect);
        break;
    }
    return p;
}

QImage QtStyle::symbolImage(const std::string& symbol, double side, const QColor& color,
                            double devicePixelRatio) {
    auto file = SymbolCatalog::iconFile(symbol);
    if (!file)
        return {};
    const int px = std::max(1, static_cast<int>(std::lround(side * devicePixelRatio)));
    // The key holds all that the pixels depend on; the colour goes in with its alpha. Side 16 at a
    // ratio of 2 is kept under 32 pixels.
    const QString key =
        QString::fromStdString(symbol) + "/" + QString::number(px) + "/" + color.name(QColor::HexArgb);
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QSvgRenderer renderer(QString::fromStdString(file->string()));
    if (!renderer.isValid())
        return {};
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
        // Symbolic icons are single-colour shapes: keep their coverage, paint it in the foreground colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Set after painting, as a painter would otherwise count in logical units: 32 pixels at a
    // ratio of 2 would be just 16 wide, and the picture would be cut off.
    image.setDevicePixelRatio(devicePixelRatio);
    // Emptied as a whole once more than 512 pictures are held, so sizes and colours that change a
    // lot cannot grow it without end. Images handed out earlier share their data and stay valid.
    if (cache.size() > 512)
        cache.clear();
    cache.insert(key, image);
    return image;
}

QIcon QtStyle::fileIcon(const std::string& path) {
    static const bool themesFound = [] {
        // Without a platform theme (the offscreen platform, a bare window manager) Qt searches no
        // folder of the desktop's icon themes and names no theme: add the XDG data folders' icons and
        // let Adwaita answer where the current theme has no file-type icons.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        for (const QString& folder : data)
            if (const QString icons = folder + "/icons"; !paths.contains(icons))
                paths.append(icons);
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName("Adwaita");
        if (const QString fallback = QIcon::fallbackThemeName(); fallback.isEmpty() || fallback == "hicolor")
            QIcon::setFallbackThemeName("Adwaita");
        return true;
    }();
    (void)themesFound;
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    // The exact type is tried before its family: "notes.txt" asks for text-plain, then
    // text-x-generic. With neither in the theme the result is a null icon.
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (name.isEmpty())
            continue;
        if (QIcon icon = QIcon::fromTheme(name); !icon.isNull())
            return icon;
    }
    return {};
}

void QtStyle::paintSymbol(QPainter& painter, const std::string& symbol, const QRectF& rect,
                          const QColor& color) {
    const double side = std::min(rect.width(), rect.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(rect.center());
    // Asked for at the target device's pixel ratio, so it is sharp on dense screens; the square
    // keeps the drawn size in logical units.
    QImage image =
        symbolImage(symbol, side, color, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (!image.isNull()) {
        painter.drawImage(square, image);
        return;
    }
    // A symbol without an icon stays visible, so the gap is seen and fixed.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), side * 0.2, side * 0.2);
    QFont f;
    f.setPixelSize(std::max(6, static_cast<int>(side * 0.7)));
    f.setBold(true);
    painter.setFont(f);
    painter.drawText(square, Qt::AlignCenter, "?");
    painter.restore();
}

// Replays the elements in order; the values of an element are read by its kind, coordinates first
// and then sizes or the radius. The fill rule is left at Qt's default, so callers that fill set
// their own.
QPainterPath QtStyle::path(const Path& path) {
    QPainterPath out;
    using Kind = Path::Element::Kind;
    for (const auto& e : path.elements()) {
        const auto& v = e.values;
        switch (e.kind) {
        case Kind::move:
            out.moveTo(v[0], v[1]);
            break;
        case Kind::line:
            out.lineTo(v[0], v[1]);
            break;
        case Kind::quad:
            out.quadTo(v[0], v[1], v[2], v[3]);
            break;
        case Kind::cubic:
            out.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case Kind::close:
            out.closeSubpath();
            break;
        case Kind::rect:
            out.addRect(v[0], v[1], v[2], v[3]);
            break;
        case Kind::ellipse:
            out.addEllipse(v[0], v[1], v[2], v[3]);
            break;
        case Kind::roundedRect:
            out.addRoundedRect(v[0], v[1], v[2], v[3], v[4], v[4]);
            break;
        }
    }
    return out;
}

void QtStyle::paintDrawing(QPainter& painter, const Drawing& drawing, const QRectF& rect,
                           ColorScheme scheme) {
    if (drawing.size.width <= 0 || drawing.size.height <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Each axis scales by itself, so the drawing fills `rect` and may be stretched: 24 × 24 in 48
    // × 24 is doubled across only. Line widths scale along.
    painter.scale(rect.width() / drawing.size.width, rect.height() / drawing.size.height);
    for (const auto& c : drawing.commands) {
        QPainterPath p = path(c.path);
        p.setFillRule(c.fillRule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        if (c.fill)
            painter.fillPath(p, color(*c.fill, scheme));
        if (c.stroke) {
            QPen pen(color(*c.stroke, scheme), c.lineWidth);
            painter.strokePath(p, pen);
        }
    }
    painter.restore();
}

// Small and mini controls cap the font and never enlarge it: 13 becomes 11 or 9, while 8 stays 8
// in both.
QFont QtStyle::controlFont(const Environment& env) {
    Font f = env.font;
    if (env.controlSize == ControlSize::small)
        f.size = std::min(f.size, 11.0);
    else if (env.controlSize == ControlSize::mini)
        f.size = std::min(f.size, 9.0);
    return font(f);
}

double QtStyle::buttonPadding(ControlSize size) {
    switch (size) {
    case ControlSize::mini:
        return 6;
    case ControlSize::small:
        return 8;
    default:
        return 12;
    }
}

// Only widens Qt's own hint. A title of 40.3 in a small button with a frame of 1 needs 40.3 + 2 ×
// (8 + 1) = 58.3, so 59: a hint of 50 becomes 59, one of 80 stays. The height is Qt's.
QSize QtStyle::pushButtonSize(const QPushButton& button, ControlSize size) {
    QSize hint = button.sizeHint();
    const int frame = button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    const double title = QFontMetricsF(button.font()).horizontalAdvance(button.text());
    hint.setWidth(
        std::max(hint.width(), static_cast<int>(std::ceil(title + 2 * (buttonPadding(size) + frame)))));
    return hint;
}

// Rounded up before the padding is added, so fractions of a title are not cut; the measurer adds
// these widths up for a whole segmented picker.
double QtStyle::segmentWidth(const QString& title, const QFont& font) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(title)) + 2 * segmentPadding;
}

} // namespace zentrova::ui::qt
