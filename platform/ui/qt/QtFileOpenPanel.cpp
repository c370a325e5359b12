#include "platform/ui/qt/QtFileOpenPanel.hpp"

#include "platform/ui/qt/DialogWindow.hpp"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace zentrova::ui::qt {

namespace {

/// An open dialog set up from `options` on the heap, application-modal, held over the window the user
/// works in (the tray's panel or the window that asked for it).
QFileDialog* opened(const FileOpenPanel::Options& options) {
    auto* dialog = new QFileDialog(dialogs::presentingWindow());
    dialogs::makeDialog(*dialog, QString::fromStdString(options.message));
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(options.prompt));
    if (options.folders && !options.files)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setDirectory(QDir::home());
    dialogs::showFileDialog(*dialog);
    return dialog;
}

std::optional<std::vector<std::filesystem::path>> answer(const QFileDialog* dialog, int result) {
    if (dialog == nullptr || result != QDialog::Accepted)
        return std::nullopt;
    std::vector<std::filesystem::path> chosen;
    for (const auto& file : dialog->selectedFiles())
        chosen.emplace_back(file.toStdString());
    return chosen;
}

} // namespace

std::optional<std::vector<std::filesystem::path>> QtFileOpenPanel::run(const Options& options) {
    // Its loop may see the window it belongs to destroyed, and the dialog with it.
    QPointer<QFileDialog> dialog = opened(options);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    auto chosen = answer(dialog, result);
    dialog->deleteLater();
    return chosen;
}

void QtFileOpenPanel::begin(const Options& options, Completion completion) {
    QFileDialog* dialog = opened(options);
    dialogs::answerOnce(*dialog, [completion = std::move(completion)](QDialog* from, int result) {
        return [completion, chosen = answer(qobject_cast<QFileDialog*>(from), result)] {
            if (completion)
                completion(chosen);
        };
    });
}

} // namespace zentrova::ui::qt
