#include "platform/ui/qt/ModalAlert.hpp"

#include "platform/ui/qt/DialogWindow.hpp"
#include "platform/ui/qt/QtStyle.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace zentrova::ui::qt {

std::optional<std::size_t> ModalAlert::run(const Alert& alert) {
    // Over the window the user works in (where the switch that asked was pressed), as its dialog.
    QMessageBox box(dialogs::presentingWindow());
    box.setWindowModality(Qt::ApplicationModal); // a message box's modality sets its window kind: first
    dialogs::makeDialog(box, {});
    box.setText(QString::fromStdString(alert.title));
    if (alert.message)
        box.setInformativeText(QString::fromStdString(*alert.message));
    std::vector<QAbstractButton*> buttons;
    if (alert.buttons.empty())
        buttons.push_back(
            box.addButton(QString::fromStdString(alertDismissTitle()), QMessageBox::AcceptRole));
    for (const auto& b : alert.buttons) {
        const auto role = b.role == ButtonRole::cancel        ? QMessageBox::RejectRole
                          : b.role == ButtonRole::destructive ? QMessageBox::DestructiveRole
                                                              : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(QString::fromStdString(b.title), role);
        if (b.accessibilityIdentifier)
            button->setObjectName(QString::fromStdString(*b.accessibilityIdentifier));
        if (b.role == ButtonRole::cancel)
            box.setEscapeButton(button);
        buttons.push_back(button);
    }
    if (!buttons.empty())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    QtStyle::styleAlert(box);
    dialogs::keepOnOwner(box);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    QAbstractButton* chosen = box.clickedButton();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == chosen)
            return alert.buttons.empty() ? std::nullopt : std::optional<std::size_t>(i);
    return std::nullopt;
}

} // namespace zentrova::ui::qt
