/*
 * Tells the layout engine how large texts and native controls want to be. Texts go to the shared
 * text block with the proposed width. Controls are sized by putting the node's font and content on
 * a hidden widget of the matching type and reading its size hint, while multi-line editors and
 * progress indicators are computed here. The hidden widgets are shared between calls, and what one
 * call leaves on them is still there at the next, so a branch sets what it needs before it asks.
 */
#include "platform/ui/qt/QtMeasurer.hpp"

#include "platform/ui/qt/QtStyle.hpp"
#include "platform/ui/qt/QtTextBlock.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <cmath>

namespace zentrova::ui::qt {

namespace {

/// Native widgets kept only to ask for their size hints. Owned by one hidden widget, which the
/// application deletes with its other widgets when it ends.
struct Prototypes {
    QPointer<QWidget> holder;
    QLineEdit* lineEdit = nullptr;
    QCheckBox* checkBox = nullptr;
    QPushButton* pushButton = nullptr;
    QComboBox* comboBox = nullptr;

    static Prototypes& shared() {
        static Prototypes p;
        // The pointer turns null by itself when the holder is deleted. The four widgets are its
        // children and go with it, so the raw pointers are good just as long as `holder` is set,
        // and all five are made anew together.
        if (!p.holder) {
            p.holder = new QWidget;
            p.holder->setAttribute(Qt::WA_DontShowOnScreen);
            p.lineEdit = new QLineEdit(p.holder);
            p.checkBox = new QCheckBox(p.holder);
            p.pushButton = new QPushButton(p.holder);
            p.comboBox = new QComboBox(p.holder);
            QObject::connect(qApp, &QObject::destroyed, [&held = p.holder] { delete held.data(); });
        }
        return p;
    }
};

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += " ";
        out += p;
    }
    return out;
}

Size fromHint(QSize s) {
    return {static_cast<double>(s.width()), static_cast<double>(s.height())};
}

} // namespace

Size QtMeasurer::text(const Node& node, Proposal proposal) const {
    const auto* t = node.contentAs<TextContent>();
    return QtTextBlock::shared(t ? t->string : std::string(), node.environment(), proposal.width)->size();
}

Size QtMeasurer::control(const Node& node, Proposal proposal) const {
    auto& p = Prototypes::shared();
    const Environment& env = node.environment();
    const QFont font = QtStyle::font(env.font);
    switch (node.kind()) {
    case NodeKind::textField: {
        const auto* f = node.contentAs<FieldContent>();
        if (f && f->kind == FieldKind::multiLine) {
            if (!env.lineLimit)
                return {proposal.width.value_or(200), proposal.height.value_or(60)};
            // An editor with line bounds grows with its text from the least to the most lines; a
            // trailing line break opens the next line, as the caret stands there.
            const double margins = 2 * editorDocumentMargin;
            std::string text = f->text.get();
            // Text "a\n" is measured as "a\n ", two lines high, and empty text as one line.
            if (text.empty() || text.back() == '\n')
                text += ' ';
            Environment lines = env;
            lines.lineLimit = *env.lineLimit;
            lines.minimumScaleFactor = 1;
            const double width = proposal.width.value_or(200);
            // The text gets what the margins leave: 200 wide with a margin of 4 on each side gives
            // 192, and very narrow proposals still give 1. The margins are added back to the
            // height below.
            QtTextBlock block(text, lines, std::max(1.0, width - margins));
            return {width, block.size().height + margins};
        }
        p.lineEdit->setFont(font);
        p.lineEdit->setFrame(!f || f->bordered);
        Size hint = fromHint(p.lineEdit->sizeHint());
        // A one-line field stretches to the width it is offered but keeps the native height,
        // whatever height is proposed.
        return {proposal.width.value_or(hint.width), hint.height};
    }
    case NodeKind::toggle: {
        p.checkBox->setFont(font);
        p.checkBox->setText(QString::fromStdString(joined(node.texts())));
        return fromHint(p.checkBox->sizeHint());
    }
    case NodeKind::picker: {
        const auto* pk = node.contentAs<PickerContent>();
        if (pk && pk->style == PickerStyle::segmented) {
            p.pushButton->setFont(font);
            // Segments stand side by side: widths add up and the tallest one sets the height.
            // Without options the size is 0 by 0.
            double w = 0, h = 0;
            for (const auto& o : pk->options) {
                const QString title = QString::fromStdString(o.label);
                p.pushButton->setText(title);
                w += QtStyle::segmentWidth(title, font);
                h = std::max<double>(h, p.pushButton->sizeHint().height());
            }
            return {w, h};
        }
        p.comboBox->setFont(font);
        // The items of the picker measured before are still in the shared box and would count in
        // the hint.
        p.comboBox->clear();
        if (pk)
            for (const auto& o : pk->options)
                p.comboBox->addItem(QString::fromStdString(o.label));
        return fromHint(p.comboBox->sizeHint());
    }
    case NodeKind::progress: {
        const auto* pr = node.contentAs<ProgressContent>();
        if (pr && pr->style == ProgressStyle::linear)
            return {proposal.width.value_or(100), 6};
        double side = env.controlSize == ControlSize::mini    ? 10
                      : env.controlSize == ControlSize::small ? 16
                                                              : 32;
        return {side, side};
    }
    default: {
        // A bordered button or menu: a push button with the label's texts.
        p.pushButton->setFont(QtStyle::controlFont(env));
        p.pushButton->setText(QString::fromStdString(joined(node.texts())));
        return fromHint(QtStyle::pushButtonSize(*p.pushButton, env.controlSize));
    }
    }
}

double QtMeasurer::scrollBarThickness() const {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

} // namespace zentrova::ui::qt
