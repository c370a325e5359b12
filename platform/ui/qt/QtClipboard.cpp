/*
 * Replaces the desktop clipboard's content with the given text through Qt.
 */
#include "platform/ui/qt/QtClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace zentrova::ui::qt {

void QtClipboard::setString(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    clipboard->clear();
    // `fromStdString` decodes the bytes as UTF-8, so `text` must be UTF-8.
    clipboard->setText(QString::fromStdString(text));
}

} // namespace zentrova::ui::qt
