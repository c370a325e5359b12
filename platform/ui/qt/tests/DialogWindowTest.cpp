// Sheets, alerts and file dialogs as the desktop shows them: Qt's own texts in the interface
// language, dialogs of the window they belong to (titled, without minimise or maximise buttons,
// centred on it and following it), the tray's panel held open under its sheet, the confirmation
// asked outside any view over the window the user works in, and Qt's file dialogs over theirs.

#include "platform/ui/qt/DialogWindow.hpp"

#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/KeyboardFocus.hpp"
#include "platform/ui/qt/ModalAlert.hpp"
#include "platform/ui/qt/PopupPanel.hpp"
#include "platform/ui/qt/QtFileOpenPanel.hpp"
#include "platform/ui/qt/QtFileSavePanel.hpp"
#include "platform/ui/qt/WindowPlacement.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

class DialogWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OffscreenDesktop::use(); }
    void TearDown() override {
        DesktopApplication::useInterfaceLanguage("en_US");
        DesktopApplication::processEvents();
    }
};

/// The one visible dialog of type T, or nullptr.
template <typename T>
T* shownDialog() {
    T* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d != nullptr && d->isVisible()) {
            if (found != nullptr)
                return nullptr;
            found = d;
        }
    return found;
}

/// Runs `inspect` on the modal dialog once the modal loop that `run` starts is turning, then `run`.
void whileModal(const std::function<void()>& inspect, const std::function<void()>& run) {
    QTimer::singleShot(0, inspect);
    run();
}

/// What a file dialog says: its labels, its buttons, its type filter and its list's column titles.
struct FileDialogTexts {
    std::string lookIn, fileName, fileType, filter, nameColumn;
    std::vector<std::string> buttons;
};

FileDialogTexts textsOf(const QFileDialog& dialog) {
    FileDialogTexts texts;
    const auto label = [&](const char* name) {
        const auto* l = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        return l != nullptr ? l->text().toStdString() : std::string("(none)");
    };
    texts.lookIn = label("lookInLabel");
    texts.fileName = label("fileNameLabel");
    texts.fileType = label("fileTypeLabel");
    if (const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        texts.filter = types->currentText().toStdString();
    if (const auto* list = dialog.findChild<QTreeView*>())
        texts.nameColumn = list->model()->headerData(0, Qt::Horizontal).toString().toStdString();
    if (const auto* box = dialog.findChild<QDialogButtonBox*>())
        for (const QAbstractButton* b : box->buttons())
            texts.buttons.push_back(b->text().toStdString());
    return texts;
}

QPoint centre(const QRect& r) {
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

/// Asks `title` with `action` (of `role`) and Cancel over the window that presents, `answered` taking
/// the answer; the box Qt shows for it once the loop has run, or null.
QMessageBox* ask(const std::string& title, const std::string& action, ButtonRole role,
                 std::function<void(std::optional<std::size_t>)> answered) {
    Alert alert;
    alert.title = title;
    alert.buttons = {AlertButton{action, role, {}, std::nullopt},
                     AlertButton{"Cancel", ButtonRole::cancel, {}, std::nullopt}};
    ModalAlert::begin(alert, std::move(answered));
    DesktopApplication::processEvents();
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

} // namespace

TEST_F(DialogWindowTest, QtsFileDialogsSpeakTheInterfaceLanguage) {
    struct Case {
        const char* locale;
        FileDialogTexts open;
        std::string save;
    };
    const Case cases[] = {
        {"zh_CN",
         {"查找范围：", "文件名称(&N)：", "文件类型：", "所有文件 (*)", "名称", {"打开(&O)", "取消"}},
         "保存(&S)"},
        {"en_US",
         {"Look in:", "File &name:", "Files of type:", "All Files (*)", "Name", {"&Open", "Cancel"}},
         "&Save"},
        // Back to Chinese after English: the choice replaces the one before.
        {"zh_CN",
         {"查找范围：", "文件名称(&N)：", "文件类型：", "所有文件 (*)", "名称", {"打开(&O)", "取消"}},
         "保存(&S)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(DesktopApplication::useInterfaceLanguage(c.locale));
        // The open panel as Send Files runs it (its accept button keeps Qt's own title: no prompt).
        FileDialogTexts open;
        whileModal(
            [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                open = textsOf(*dialog);
                dialog->reject();
            },
            [] {
                QtFileOpenPanel panel;
                EXPECT_EQ(panel.run({}), std::nullopt);
            });
        EXPECT_EQ(open.lookIn, c.open.lookIn);
        EXPECT_EQ(open.fileName, c.open.fileName);
        EXPECT_EQ(open.fileType, c.open.fileType);
        EXPECT_EQ(open.filter, c.open.filter);
        EXPECT_EQ(open.nameColumn, c.open.nameColumn);
        EXPECT_EQ(open.buttons, c.open.buttons);

        // The save panel as the usage export begins it.
        QtFileSavePanel save;
        QtFileSavePanel::Options options;
        options.proposedName = "usage";
        options.directory = "/tmp";
        bool answered = false;
        save.begin(options, [&](std::optional<std::filesystem::path>) { answered = true; });
        auto* dialog = shownDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        const FileDialogTexts saved = textsOf(*dialog);
        EXPECT_EQ(saved.lookIn, c.open.lookIn);
        EXPECT_EQ(saved.buttons, (std::vector<std::string>{c.save, c.open.buttons.back()}));
        dialog->reject();
        DesktopApplication::processEvents();
        EXPECT_TRUE(answered);
    }
}

TEST_F(DialogWindowTest, SheetsAndAlertsAreTitledDialogsOfTheirWindowThatStayOnIt) {
    bool sheetDismissed = false;
    Alert question;
    question.title = "Delete?";
    question.buttons = {AlertButton{"Cancel", ButtonRole::cancel, {}, std::nullopt}};
    DesktopWindow window(
        "Owner",
        [&](const Environment&) {
            return Text("window")
                .frame(400, 300)
                .sheet(Text("sheet").frame(240, 120), [&] { sheetDismissed = true; })
                .alert(question);
        },
        DesktopWindow::Style{});
    window.front();
    DesktopApplication::processEvents();
    auto* owner = static_cast<QWidget*>(window.nativeWidget());
    const auto presented = owner->findChildren<QDialog*>();
    ASSERT_EQ(presented.size(), 2);
    for (QDialog* dialog : presented) {
        const bool alert = qobject_cast<QMessageBox*>(dialog) != nullptr;
        SCOPED_TRACE(alert ? "alert" : "sheet");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowType(), Qt::Dialog);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Zentrova");
        EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
        ASSERT_NE(dialog->parentWidget(), nullptr);
        EXPECT_EQ(dialog->parentWidget()->window(), owner);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable, so not maximisable";
        EXPECT_LE((centre(dialog->frameGeometry()) - centre(owner->frameGeometry())).manhattanLength(), 1);
    }
    EXPECT_EQ(owner->property(dialogs::presentingProperty).toInt(), 2);

    // The window moves: its sheet and alert go with it.
    owner->move(owner->pos() + QPoint(-120, 60));
    DesktopApplication::processEvents();
    for (QDialog* dialog : presented)
        EXPECT_LE((centre(dialog->frameGeometry()) - centre(owner->frameGeometry())).manhattanLength(), 1);

    // The window closes: its sheet closes as cancelled rather than stand alone.
    window.close();
    DesktopApplication::processEvents();
    EXPECT_TRUE(sheetDismissed);
    for (QDialog* dialog : owner->findChildren<QDialog*>())
        EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(owner->property(dialogs::presentingProperty).toInt(), 0);
}

TEST_F(DialogWindowTest, TheTrayPanelStaysOpenUnderItsSheetAndIsTransientAgainAfterIt) {
    bool showing = false;
    PopupPanel panel([&](const Environment&) {
        std::optional<Node> sheet;
        if (showing)
            sheet = Text("sign in").frame(300, 200);
        return Text("panel").frame(320, 480).sheet(std::move(sheet), [&] { showing = false; });
    });
    panel.setAnimates(false);
    int closed = 0;
    panel.setOnClose([&] { ++closed; });
    panel.show(Rect{900, 0, 24, 24});
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    ASSERT_EQ(frame->windowType(), Qt::Popup);
    const QRect where = frame->frameGeometry();

    showing = true;
    panel.view().update();
    DesktopApplication::processEvents();
    auto* sheet = shownDialog<QDialog>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), frame);
    EXPECT_TRUE(panel.isShown()) << "the sheet's panel stays under it";
    EXPECT_EQ(frame->windowType(), Qt::Tool) << "held: a click on the sheet does not close it";
    EXPECT_EQ(frame->frameGeometry(), where);
    EXPECT_LE((centre(sheet->frameGeometry()) - centre(where)).manhattanLength(), 1);
    // The behaviour asked for meanwhile takes effect once the sheet is gone.
    panel.setBehavior(PopupPanel::Behavior::applicationDefined);
    panel.setBehavior(PopupPanel::Behavior::transient);
    EXPECT_EQ(frame->windowType(), Qt::Tool);

    sheet->reject(); // as Escape does
    EXPECT_EQ(frame->windowType(), Qt::Tool) << "the panel's window changes once the dialog's hide is over";
    DesktopApplication::processEvents();
    EXPECT_FALSE(showing);
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(frame->windowType(), Qt::Popup);
    EXPECT_EQ(frame->frameGeometry(), where);
    EXPECT_EQ(closed, 0);
}

TEST_F(DialogWindowTest, AConfirmationAskedOutsideAnyViewOpensOverTheWindowTheUserWorksIn) {
    DesktopWindow other(
        "Other", [](const Environment&) { return Text("other").frame(300, 300); }, DesktopWindow::Style{});
    other.front();
    DesktopWindow switches(
        "Switches", [](const Environment&) { return Text("switch").frame(360, 500); },
        DesktopWindow::Style{});
    switches.front();
    DesktopApplication::processEvents();
    auto* worked = static_cast<QWidget*>(switches.nativeWidget());
    ASSERT_EQ(dialogs::presentingWindow(), worked);

    std::optional<std::optional<std::size_t>> chosen;
    auto* box = ask("Let the phone type into terminals?", "Turn On", ButtonRole::none,
                    [&](std::optional<std::size_t> c) { chosen = c; });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), worked);
    EXPECT_EQ(box->windowTitle().toStdString(), "Zentrova");
    const QRect frame = box->frameGeometry();
    EXPECT_TRUE(frame.intersects(worked->frameGeometry()));
    EXPECT_LE((centre(frame) - centre(worked->frameGeometry())).manhattanLength(), 1);
    EXPECT_FALSE(chosen.has_value()) << "nothing waits for the answer";
    box->buttons().front()->click();
    DesktopApplication::processEvents();
    EXPECT_EQ(chosen, std::optional<std::optional<std::size_t>>(std::optional<std::size_t>(0)));
    EXPECT_EQ(worked->property(dialogs::presentingProperty).toInt(), 0);
}

// A question opens on its default button without the focus ring the keyboard shows (the window's
// keyboard mode, which the desktop style's focus frames follow), in either language, until a key
// moves the focus in it.
TEST_F(DialogWindowTest, AQuestionOpensWithoutAFocusRingUntilAKeyIsPressed) {
    for (const char* language : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(DesktopApplication::useInterfaceLanguage(language));
        DesktopWindow window(
            "Devices", [](const Environment&) { return Text("devices").frame(360, 500); },
            DesktopWindow::Style{});
        window.front();
        DesktopApplication::processEvents();
        std::optional<std::optional<std::size_t>> chosen;
        auto* box = ask("Sign out \"Pixel\"?", "Sign Out", ButtonRole::destructive,
                        [&](std::optional<std::size_t> c) { chosen = c; });
        ASSERT_NE(box, nullptr);
        box->activateWindow();
        DesktopApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->window(), box);
        EXPECT_FALSE(box->testAttribute(Qt::WA_KeyboardFocusChange)) << "the question opened with a ring";
        EXPECT_FALSE(KeyboardFocus::shown(box));
        // Nor with the style's outline of the default button, which looks the same as its ring.
        auto* answer = qobject_cast<QPushButton*>(focused);
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE(answer->isDefault());
        const QImage asOpened = answer->grab().toImage();
        answer->setDefault(false);
        const QImage plain = answer->grab().toImage();
        answer->setDefault(true);
        EXPECT_TRUE(asOpened == plain) << "the default button opened outlined as the focus ring is";
        QTest::keyClick(focused, Qt::Key_Tab);
        DesktopApplication::processEvents();
        EXPECT_TRUE(box->testAttribute(Qt::WA_KeyboardFocusChange)) << "Tab showed no ring";
        box->reject();
        DesktopApplication::processEvents();
        EXPECT_TRUE(chosen.has_value());
    }
}

TEST_F(DialogWindowTest, AConfirmationAskedFromTheTrayPanelStandsOnItWhileThePanelStays) {
    PopupPanel panel([](const Environment&) { return Text("switch").frame(320, 480); });
    panel.setAnimates(false);
    panel.show(Rect{900, 0, 24, 24});
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    ASSERT_EQ(dialogs::presentingWindow(), frame);

    auto* box = ask("Let the phone type into terminals?", "Allow", ButtonRole::none,
                    [](std::optional<std::size_t>) {});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), frame);
    EXPECT_TRUE(panel.isShown());
    EXPECT_EQ(frame->windowType(), Qt::Tool);
    box->buttons().front()->click();
    DesktopApplication::processEvents();
    EXPECT_TRUE(panel.isShown()) << "the panel stays after the answer";
    EXPECT_EQ(frame->windowType(), Qt::Popup);
}

// A window destroyed while its confirmation shows (its release queues the frame's deletion, which the
// loop then runs) takes the confirmation with it, answered as closed without a choice.
TEST_F(DialogWindowTest, AConfirmationGoesWithTheWindowDestroyedUnderIt) {
    auto window = std::make_unique<DesktopWindow>(
        "Switches", [](const Environment&) { return Text("switch").frame(360, 500); },
        DesktopWindow::Style{});
    window->front();
    DesktopApplication::processEvents();
    auto* worked = static_cast<QWidget*>(window->nativeWidget());
    ASSERT_EQ(dialogs::presentingWindow(), worked);
    int answers = 0;
    std::optional<std::size_t> chosen = 0;
    QPointer<QMessageBox> box = ask("Let the phone type into terminals?", "Allow", ButtonRole::none,
                                    [&](std::optional<std::size_t> c) {
                                        ++answers;
                                        chosen = c;
                                    });
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->parentWidget(), worked);
    window.reset();
    DesktopApplication::processEvents();
    EXPECT_EQ(box, nullptr);
    DesktopApplication::processEvents(); // the answer, once the loop is back from the deletion
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, std::nullopt);
}

// Qt's file chooser (Send Files) and save dialog (the usage export) are dialogs of the window or panel
// that asked for them: children of it (so transient for it), centred on it, and the panel stays
// under them. Neither runs a loop of its own.
TEST_F(DialogWindowTest, TheFileDialogsStandOnTheWindowThatAskedForThem) {
    PopupPanel panel([](const Environment&) { return Text("send files").frame(300, 300); });
    panel.setAnimates(false);
    panel.setBehavior(PopupPanel::Behavior::applicationDefined); // as the panel holds itself for the picker
    panel.show(Rect{900, 0, 24, 24});
    DesktopWindow usage(
        "Usage", [](const Environment&) { return Text("usage").frame(700, 500); }, DesktopWindow::Style{});
    DesktopApplication::processEvents();
    auto* frame = static_cast<QWidget*>(panel.nativeWidget());
    struct Case {
        const char* name;
        QWidget* owner;
        std::function<void(bool& answered)> begin;
    };
    const Case cases[] = {
        {"the chooser over the tray's panel", frame,
         [](bool& answered) {
             QtFileOpenPanel open;
             FileOpenPanel::Options options;
             options.message = "Choose files to send";
             open.begin(options, [&answered](std::optional<std::vector<std::filesystem::path>> chosen) {
                 answered = !chosen.has_value();
             });
         }},
        {"the save dialog over its window", static_cast<QWidget*>(usage.nativeWidget()),
         [](bool& answered) {
             QtFileSavePanel save;
             QtFileSavePanel::Options options;
             options.message = "Choose files to send";
             options.proposedName = "usage.csv";
             save.begin(options, [&answered](std::optional<std::filesystem::path> chosen) {
                 answered = !chosen.has_value();
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != frame)
            usage.front();
        else
            frame->activateWindow();
        DesktopApplication::processEvents();
        ASSERT_EQ(dialogs::presentingWindow(), c.owner);
        bool answered = false;
        c.begin(answered);
        DesktopApplication::processEvents();
        auto* dialog = shownDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), c.owner);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Choose files to send");
        // Centred on its window, moved the least that keeps it on the screen.
        const QRect owner = c.owner->frameGeometry();
        const QRect area = c.owner->screen()->availableGeometry();
        const QRect at = dialog->frameGeometry();
        const Point expected = WindowPlacement::onOwner(
            {static_cast<double>(at.width()), static_cast<double>(at.height())},
            {static_cast<double>(owner.x()), static_cast<double>(owner.y()),
             static_cast<double>(owner.width()), static_cast<double>(owner.height())},
            {static_cast<double>(area.x()), static_cast<double>(area.y()), static_cast<double>(area.width()),
             static_cast<double>(area.height())});
        EXPECT_LE((at.topLeft() - QPoint(static_cast<int>(expected.x), static_cast<int>(expected.y)))
                      .manhattanLength(),
                  1)
            << "at " << at.x() << "," << at.y() << " over " << owner.x() << "," << owner.y() << " "
            << owner.width() << "x" << owner.height();
        EXPECT_TRUE(at.intersects(owner));
        EXPECT_TRUE(panel.isShown());
        // Made wider, it gives the room to the names (long file names are what a user widens it for).
        if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            const int name = list->header()->sectionSize(0);
            dialog->resize(dialog->width() + 300, dialog->height());
            DesktopApplication::processEvents();
            EXPECT_GE(list->header()->sectionSize(0), name + 250) << "the name column stayed " << name;
        } else {
            ADD_FAILURE() << "no file list";
        }
        EXPECT_FALSE(answered);
        dialog->reject();
        DesktopApplication::processEvents();
        EXPECT_TRUE(answered);
    }
}
