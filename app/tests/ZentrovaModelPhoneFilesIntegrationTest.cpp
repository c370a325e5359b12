// The central model's phone files as the send-files page follows them, on the local relay and the
// stand-in daemon: every step of a send (queued, the upload's report, delivered) reaches the model's
// observers as it happens, so the page redraws then; before, the controller's changes reached nobody
// and a 7-byte file read "Sending 0%" until something else in the model changed.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/Transfers/PhoneFileSendService.hpp"
#include "app/Transfers/PhoneInboxController.hpp"
#include "app/UI/SendFiles/MenuBarSendData.hpp"
#include "app/UI/SendFiles/PhoneSendStatusText.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrova::app {
namespace {

using platform::Json;
using testsupport::ModelWorld;

/// A signed-in computer on the local relay, its daemon the stand-in, with the phone files built.
struct SignedInComputer {
    zentrova::testing::LocalRelay relay;
    platform::Url server = *platform::Url::parse(relay.baseURL());
    platform::Bytes secret = platform::Bytes(32, 0x41);
    kit::AccountKeys keys{secret};
    ModelWorld world{nullptr, server,
                     [](ZentrovaModelParts& parts) { parts.services.terminalServices = true; }};
    std::unique_ptr<zentrova::testing::StandInDaemon> daemon;
    zentrova::testing::TempDir files{"zv-send"};

    SignedInComputer() {
        world.secrets->stored = secret;
        world.put("access.key", Json{{"token", "token-1"},
                                     {"encryption",
                                      {{"publicKey", kit::Base64Coding::encode(keys.contentPublicKey())},
                                       {"machineKey", kit::Base64Coding::encode(platform::Bytes(32, 0x07))},
                                       {"sessionRoot", kit::Base64Coding::encode(platform::Bytes(32, 0x09))},
                                       {"kver", 1}}}}
                                    .dump());
        world.put("settings.json", Json{{"serverUrl", server.string()}, {"machineId", "mac-1"}}.dump());
        zentrova::testing::StandInDaemon::Options options;
        options.home = world.data();
        daemon = std::make_unique<zentrova::testing::StandInDaemon>(options);
    }

    std::size_t registrations() const {
        std::size_t n = 0;
        std::ifstream in(world.data() / "daemon-journal.jsonl");
        for (std::string line; std::getline(in, line);)
            if (auto entry = platform::json::tryParse(line);
                entry && entry->value("path", "") == "/notify-phone")
                ++n;
        return n;
    }
};

TEST(ZentrovaModelPhoneFilesIntegrationTest, EachStepOfASendReachesThePageAsItHappens) {
    SignedInComputer f;
    auto& w = f.world;
    std::shared_ptr<PhoneFileSendController> sender;
    w.onMain([&] { sender = w.model->phoneSender().peek(); });
    ASSERT_TRUE(sender);

    // What the page would draw for the one send row at each notification of the model's observers.
    std::vector<std::string> drawn;
    std::optional<ObservationRegistrar::Token> token;
    w.onMain([&] {
        token = w.model->observation().observe([&] {
            const auto data = MenuBarSendData::live(w.model->phoneSender().peek(), nullptr);
            if (!data.rows.empty() && (drawn.empty() || drawn.back() != data.rows.front().status.text))
                drawn.push_back(data.rows.front().status.text);
        });
    });

    const auto path = f.files.write("seven.txt", "7 bytes");
    w.onMain([&] {
        sender->stage({PhoneFileSendService::fileURL(path)});
        sender->sendStaged();
    });
    ASSERT_TRUE(zentrova::testing::eventually(
        w.queue(), [&] { return !sender->jobs().empty() && sender->jobs().front().state.isFinished(); }));
    w.onMain([&] { w.model->observation().cancel(*token); });

    using State = PhoneFileSendController::JobState;
    const auto line = [](const State& state) { return PhoneSendStatusText::line(state).text; };
    ASSERT_EQ(sender->jobs().front().state, State::sent(true)) << sender->jobs().front().state.message;
    EXPECT_EQ(f.registrations(), 1u);
    // The staged and queued rows, the whole upload (one report for a small file) and the delivery,
    // each seen by the observers when it happened, in this order.
    EXPECT_EQ(drawn, (std::vector<std::string>{line(State::staged()), line(State::queued()),
                                               line(State::uploading(0)), line(State::uploading(1)),
                                               line(State::sent(true))}));
}

} // namespace
} // namespace zentrova::app
