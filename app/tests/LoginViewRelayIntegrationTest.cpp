// The sign-in card on Qt's offscreen platform against the local relay's account service: typing into
// the card's native fields and clicking the sign-in pill signs in, the password field masks what is
// typed, and the password is emptied afterwards.

#include "app/Account/LoginViewModel.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/TreeView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/LocalRelay.hpp"

#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

namespace login_card_relay_test {

using namespace zentrova;
using namespace zentrova::app;

/// The line edit of the node with `identifier` (the widget itself, or the one inside its frame).
QLineEdit* cardLineEdit(const ui::qt::HostedView& view, const std::string& identifier) {
    // The cast is unchecked and relies on the hosted view's native widget being a TreeView. The
    // result is null both for an unknown identifier and for a widget that neither is a line edit
    // nor contains one, so callers must test it.
    auto* tree = static_cast<ui::qt::TreeView*>(view.nativeWidget());
    auto* found = tree->widgetFor(identifier);
    if (!found)
        return nullptr;
    if (auto* edit = qobject_cast<QLineEdit*>(found))
        return edit;
    return found->findChild<QLineEdit*>();
}

// Setting the text with setText would not emit textEdited, the signal Qt keeps for edits by the
// user. Events are processed before returning, so that the caller can look at the model straight
// away.
void typeInto(QLineEdit* field, const std::string& text) {
    field->setFocus();
    field->insert(QString::fromStdString(text)); // what a user's typing does, then the edit signal
    emit field->textEdited(field->text());
    ui::qt::DesktopApplication::processEvents();
}

TEST(LoginViewRelayIntegrationTest, TypingIntoTheCardsFieldsSignsIn) {
    // Comes before anything that creates a widget, since Qt needs its application to exist first.
    ui::qt::OffscreenDesktop::use();
    zentrova::testing::LocalRelay relay;
    const platform::Url server = *platform::Url::parse(relay.baseURL());
    // The account has to exist before the card can sign in, with the same address and password as
    // are typed below.
    const auto made =
        relay.request("POST", "/__account/accounts",
                      platform::Json{{"email", "alice@example.com"},
                                     {"password", "correct horse battery"},
                                     {"secret", kit::Base64Coding::encode(platform::Bytes(32, 0x42))}}
                          .dump());
    ASSERT_EQ(made.status, 200) << made.body;

    std::vector<std::string> signedIn;
    // The callback refers to signedIn, which is therefore declared first and outlives the model.
    auto model = std::make_shared<LoginViewModel>(
        std::make_shared<kit::AccountClient>(server, kit::PeltoAPI::defaultSession(),
                                             kit::PeltoDiagnostics::shared()),
        server, kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()), "Relay Computer",
        "1.0", [&](const kit::Credentials& c, const std::string& email) {
            EXPECT_FALSE(c.token.empty());
            signedIn.push_back(email);
        });
    LoginView card{model};
    // The card's tasks go to the shared main queue, the one that the wait below runs.
    card.mainExecutor = platform::MainQueue::shared().executor();
    // The lambda holds a copy of the card, but the copy shares the model through its pointer, so
    // typing into the hosted fields shows up in model.
    ui::qt::HostedView view([card](const ui::Environment& e) { return card.body(e); });
    view.resize({360, view.idealSize().height});
    ui::qt::DesktopApplication::processEvents();

    auto* email = cardLineEdit(view, LoginView::emailIdentifier);
    auto* password = cardLineEdit(view, LoginView::passwordIdentifier);
    ASSERT_NE(email, nullptr);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(view.isEnabled("zentrova.menubar.login-submit"));

    // The leading space reaches the model as typed, while the address reported at sign-in must
    // come without it.
    typeInto(email, " alice@example.com");
    typeInto(password, "correct horse battery");
    EXPECT_EQ(model->email.peek(), " alice@example.com");
    EXPECT_TRUE(view.isEnabled("zentrova.menubar.login-submit"));
    ASSERT_TRUE(view.click("zentrova.menubar.login-submit"));

    auto& queue = platform::MainQueue::shared();
    // Either outcome ends the wait, so a refused login fails at once with its message instead of
    // using up the 20 seconds.
    EXPECT_TRUE(queue.runUntil([&] { return !signedIn.empty() || model->errorMessage.peek(); },
                               std::chrono::seconds(20)));
    EXPECT_EQ(signedIn, std::vector<std::string>{"alice@example.com"})
        << model->errorMessage.peek().value_or("");
    EXPECT_EQ(model->password.peek(), "");
    view.update();
    // The field is looked up again after the update, so the check does not depend on the earlier
    // widget still being the one in use.
    EXPECT_EQ(cardLineEdit(view, LoginView::passwordIdentifier)->text().toStdString(), "");
}

} // namespace login_card_relay_test
