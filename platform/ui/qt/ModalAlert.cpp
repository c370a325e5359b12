#include "platform/ui/qt/ModalAlert.hpp"

#include "platform/ui/qt/DialogWindow.hpp"
#include "platform/ui/qt/KeyboardFocus.hpp"
#include "platform/ui/qt/QtStyle.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace zentrova::ui::qt {

namespace {

constexpr const char* indexProperty = "zvIndex";

/// A question's button. The desktop style outlines the default button as it outlines the focused one
/// in the keyboard mode, so a question would open with what reads as a focus ring on its default
/// button before any key: the default is drawn as a plain button until the keyboard mode is on.
/// Return still presses it.
class QuestionButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        if (!KeyboardFocus::shown(this))
            option.features &= ~QStyleOptionButton::DefaultButton;
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

QPushButton* addButton(QMessageBox& box, const std::string& title, QMessageBox::ButtonRole role) {
    auto* button = new QuestionButton(QString::fromStdString(title));
    box.addButton(button, role);
    return button;
}

} // namespace

std::vector<QPushButton*> ModalAlert::fill(QMessageBox& box, const Alert& alert) {
    box.setText(QString::fromStdString(alert.title));
    if (alert.message)
        box.setInformativeText(QString::fromStdString(*alert.message));
    std::vector<QPushButton*> buttons;
    if (alert.buttons.empty()) {
        QPushButton* dismiss = addButton(box, alertDismissTitle(), QMessageBox::AcceptRole);
        dismiss->setProperty(indexProperty, -1);
        buttons.push_back(dismiss);
    }
    const bool destructive =
        std::any_of(alert.buttons.begin(), alert.buttons.end(),
                    [](const AlertButton& b) { return b.role == ButtonRole::destructive; });
    QPushButton* cancel = nullptr;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        const auto& b = alert.buttons[i];
        const auto role = b.role == ButtonRole::cancel        ? QMessageBox::RejectRole
                          : b.role == ButtonRole::destructive ? QMessageBox::DestructiveRole
                                                              : QMessageBox::AcceptRole;
        QPushButton* button = addButton(box, b.title, role);
        button->setProperty(indexProperty, static_cast<int>(i));
        if (b.accessibilityIdentifier)
            button->setObjectName(QString::fromStdString(*b.accessibilityIdentifier));
        if (b.role == ButtonRole::cancel) {
            box.setEscapeButton(button);
            if (cancel == nullptr)
                cancel = button;
        }
        // What cannot be undone is never pressed by Return, neither as the default nor as the
        // button the focus rests on.
        if (destructive && b.role != ButtonRole::cancel)
            button->setAutoDefault(false);
        buttons.push_back(button);
    }
    if (destructive && cancel != nullptr)
        box.setDefaultButton(cancel);
    return buttons;
}

std::optional<std::size_t> ModalAlert::indexOf(const QObject* button) {
    if (button == nullptr)
        return std::nullopt;
    bool ok = false;
    const int index = button->property(indexProperty).toInt(&ok);
    if (!ok || index < 0)
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

void ModalAlert::begin(const Alert& alert, Completion completion) {
    // Over the window the user works in (where the switch that asked was pressed), as its dialog, on
    // the heap: a window destroyed while its alert shows takes the alert with it, which then counts
    // as closed without a choice.
    auto* box = new QMessageBox(dialogs::presentingWindow());
    box->setWindowModality(Qt::ApplicationModal); // a message box's modality sets its window kind: first
    dialogs::makeDialog(*box, {});
    const std::vector<QPushButton*> buttons = fill(*box, alert);
    if (!buttons.empty() && box->defaultButton() == nullptr &&
        std::none_of(alert.buttons.begin(), alert.buttons.end(),
                     [](const AlertButton& b) { return b.role == ButtonRole::destructive; }))
        box->setDefaultButton(buttons.front());
    // Answered once: by its button, by closing, or by going with its window.
    dialogs::answerOnce(*box, [completion = std::move(completion)](QDialog* from, int) -> Action {
        std::optional<std::size_t> chosen;
        if (auto* answered = qobject_cast<QMessageBox*>(from))
            chosen = indexOf(answered->clickedButton());
        return [completion, chosen] {
            if (completion)
                completion(chosen);
        };
    });
    QtStyle::styleAlert(*box);
    dialogs::keepOnOwner(*box);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace zentrova::ui::qt
