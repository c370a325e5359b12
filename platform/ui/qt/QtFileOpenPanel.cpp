#include "platform/ui/qt/QtFileOpenPanel.hpp"

#include "platform/ui/qt/DialogWindow.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace zentrova::ui::qt {

std::optional<std::vector<std::filesystem::path>> QtFileOpenPanel::run(const Options& options) {
    QFileDialog dialog;
    dialogs::makeDialog(dialog, QString::fromStdString(options.message));
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(options.prompt));
    if (options.folders && !options.files)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setDirectory(QDir::home());
    dialog.setWindowModality(Qt::ApplicationModal);
    // Beside the tray's panel that asked for it (which stays open behind it) when the screen has room.
    dialogs::placeClearOfWindows(dialog);
    // In front of every other application's windows, as the panel asked for it.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<std::filesystem::path> chosen;
    for (const auto& file : dialog.selectedFiles())
        chosen.emplace_back(file.toStdString());
    return chosen;
}

} // namespace zentrova::ui::qt
