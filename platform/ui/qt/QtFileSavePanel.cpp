#include "platform/ui/qt/QtFileSavePanel.hpp"

#include "platform/ui/qt/DialogWindow.hpp"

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

namespace {

/// A save dialog set up from `options`, application-modal, where it covers none of the application's
/// windows while the screen has room, and in front of every other window.
void prepare(QFileDialog& dialog, const FileSavePanel::Options& options) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialogs::makeDialog(dialog, QString::fromStdString(options.message));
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
    dialogs::placeClearOfWindows(dialog);
}

/// The dialog's answer: the chosen path with its extension, or nothing.
std::optional<std::filesystem::path> answer(const QFileDialog& dialog, int result,
                                            const FileSavePanel::Options& options) {
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QtFileSavePanel::withAllowedExtension(
        std::filesystem::path(dialog.selectedFiles().front().toStdString()), options.allowedExtensions);
}

void bringToFront(QFileDialog& dialog) {
    // In front of every other application's windows, as the panel asked for it.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace

std::optional<std::filesystem::path> QtFileSavePanel::run(const Options& options) {
    QFileDialog dialog;
    prepare(dialog, options);
    bringToFront(dialog);
    const int result = dialog.exec();
    return answer(dialog, result, options);
}

void QtFileSavePanel::begin(const Options& options, Completion completion) {
    // No loop of its own: the dialog answers through its signal while the main loop goes on.
    auto* dialog = new QFileDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    prepare(*dialog, options);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, options, completion = std::move(completion)](int result) {
                         if (completion)
                             completion(answer(*dialog, result, options));
                     });
    bringToFront(*dialog);
}

} // namespace zentrova::ui::qt
