#include "platform/ui/qt/QtFileSavePanel.hpp"

#include "platform/ui/qt/DialogWindow.hpp"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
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

/// A save dialog set up from `options` on the heap, application-modal, held over the window the user
/// works in (the window that asked for it), and in front of every other window.
QFileDialog* opened(const FileSavePanel::Options& options) {
    auto* dialog = new QFileDialog(dialogs::presentingWindow());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialogs::makeDialog(*dialog, QString::fromStdString(options.message));
    if (!options.prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(options.prompt));
    if (!options.allowedExtensions.empty()) {
        QStringList patterns;
        for (const auto& e : options.allowedExtensions)
            patterns << QStringLiteral("*.") + QString::fromStdString(e);
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
        dialog->setDefaultSuffix(QString::fromStdString(options.allowedExtensions.front()));
    }
    dialog->setDirectory(
        options.directory.empty() ? QDir::home() : QDir(QString::fromStdString(options.directory.string())));
    dialog->selectFile(QString::fromStdString(options.proposedName));
    dialogs::showFileDialog(*dialog);
    return dialog;
}

/// The dialog's answer: the chosen path with its extension, or nothing.
std::optional<std::filesystem::path> answer(const QFileDialog* dialog, int result,
                                            const FileSavePanel::Options& options) {
    if (dialog == nullptr || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return QtFileSavePanel::withAllowedExtension(
        std::filesystem::path(dialog->selectedFiles().front().toStdString()), options.allowedExtensions);
}

} // namespace

std::optional<std::filesystem::path> QtFileSavePanel::run(const Options& options) {
    // Its loop may see the window it belongs to destroyed, and the dialog with it.
    QPointer<QFileDialog> dialog = opened(options);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    auto chosen = answer(dialog, result, options);
    dialog->deleteLater();
    return chosen;
}

void QtFileSavePanel::begin(const Options& options, Completion completion) {
    // No loop of its own: the dialog answers through its signal while the main loop goes on.
    QFileDialog* dialog = opened(options);
    dialogs::answerOnce(*dialog, [options, completion = std::move(completion)](QDialog* from, int result) {
        return [completion, chosen = answer(qobject_cast<QFileDialog*>(from), result, options)] {
            if (completion)
                completion(chosen);
        };
    });
}

} // namespace zentrova::ui::qt
