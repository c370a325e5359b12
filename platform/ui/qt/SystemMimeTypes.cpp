#include "platform/ui/qt/SystemMimeTypes.hpp"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

namespace zentrova::ui::qt {

std::optional<std::string> SystemMimeTypes::forExtension(std::string_view extension) {
    if (extension.empty())
        return std::nullopt;
    // A name made of the extension alone, matched by its glob patterns only.
    const auto name =
        QStringLiteral("file.") + QString::fromUtf8(extension.data(), qsizetype(extension.size()));
    const QMimeDatabase database;
    const auto type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    const auto text = type.name().toStdString();
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace zentrova::ui::qt
