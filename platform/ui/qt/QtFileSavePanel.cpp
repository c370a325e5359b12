#include "platform/ui/qt/QtFileSavePanel.hpp"

#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>

namespace zentrova::ui::qt {

namespace {

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

std::filesystem::path QtFileSavePanel::withAllowedExtension(const std::filesystem::path& chosen,
                                                            const std::vector<std::string>& allowed) {
    if (allowed.empty() || chosen.filename().empty())
        return chosen;
    const std::string ext = lowered(chosen.extension().string());
    for (const auto& a : allowed)
        if (ext == "." + lowered(a))
            return chosen;
    std::filesystem::path out = chosen;
    out += "." + allowed.front();
    return out;
}

std::optional<std::filesystem::path> QtFileSavePanel::run(const Options& options) {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(QString::fromStdString(options.message));
    if (!options.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(options.prompt));
    if (!options.allowedExtensions.empty()) {
        QStringList patterns;
        for (const auto& e : options.allowedExtensions)
            patterns << QStringLiteral("*.") + QString::fromStdString(e);
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
        dialog.setDefaultSuffix(QString::fromStdString(options.allowedExtensions.front()));
    }
    dialog.setDirectory(options.directory.empty() ? QDir::home()
                                                  : QDir(QString::fromStdString(options.directory.string())));
    dialog.selectFile(QString::fromStdString(options.proposedName));
    dialog.setWindowModality(Qt::ApplicationModal);
    // In front of every other application's windows, as the panel asked for it.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return withAllowedExtension(std::filesystem::path(dialog.selectedFiles().front().toStdString()),
                                options.allowedExtensions);
}

} // namespace zentrova::ui::qt
