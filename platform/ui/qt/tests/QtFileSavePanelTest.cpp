/*
 * Checks the save panel in two parts: the pure rule that completes a chosen file name, and the
 * dialog's asynchronous path. The second drives a real dialog on an offscreen desktop, finding it
 * among the application's windows, answering it as a user would and running the event loop so that
 * the completion can deliver its answer.
 */
#include "platform/ui/qt/QtFileSavePanel.hpp"

#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <QApplication>
#include <QFileDialog>
#include <gtest/gtest.h>

using zentrova::ui::qt::QtFileSavePanel;

TEST(QtFileSavePanelTest, ChosenNameGetsTheFirstAllowedExtensionWhenItHasNone) {
    struct Case {
        const char* chosen;
        std::vector<std::string> allowed;
        const char* saved;
    };
    for (const Case& c : {
             // An extension matches whatever its case, and one outside the list is kept and added
             // to, not replaced: usage.txt becomes usage.txt.csv.
             Case{"/tmp/usage", {"csv"}, "/tmp/usage.csv"},
             Case{"/tmp/usage.csv", {"csv"}, "/tmp/usage.csv"},
             Case{"/tmp/usage.CSV", {"csv"}, "/tmp/usage.CSV"},
             Case{"/tmp/usage.txt", {"csv"}, "/tmp/usage.txt.csv"},
             Case{"/tmp/usage.tsv", {"csv", "tsv"}, "/tmp/usage.tsv"},
             Case{"/tmp/usage", {}, "/tmp/usage"},
         })
        EXPECT_EQ(QtFileSavePanel::withAllowedExtension(c.chosen, c.allowed), std::filesystem::path(c.saved))
            << c.chosen;
}

TEST(QtFileSavePanelTest, BeginShowsTheDialogAndAnswersThroughTheCompletionWithoutWaiting) {
    zentrova::ui::qt::OffscreenDesktop::use();
    QtFileSavePanel panel;
    QtFileSavePanel::Options options;
    options.proposedName = "usage";
    options.allowedExtensions = {"csv"};
    options.directory = "/tmp";
    std::vector<std::optional<std::filesystem::path>> answers;
    // One panel serves both rounds and answers accumulate, so the second round starts with the
    // first answer already there.
    for (const bool accept : {true, false}) {
        panel.begin(options, [&](std::optional<std::filesystem::path> chosen) { answers.push_back(chosen); });
        // begin returned at once, with the dialog on screen and no answer yet.
        QFileDialog* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                shown = d;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(answers.size(), accept ? 0u : 1u);
        if (accept) {
            shown->selectFile(QStringLiteral("/tmp/usage"));
            // QFileDialog makes accept protected; it is public in QDialog, hence the cast.
            static_cast<QDialog*>(shown)->accept(); // as its Save button does
        } else {
            shown->reject();
        }
        zentrova::ui::qt::DesktopApplication::processEvents();
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::optional<std::filesystem::path>("/tmp/usage.csv"));
    EXPECT_EQ(answers[1], std::nullopt);
}
