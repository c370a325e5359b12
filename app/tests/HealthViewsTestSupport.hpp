#pragma once
// A central model for the tests of the health and permission screens: the model world of the model
// tests (virtual time, a data home of its own) with a permission probe that answers what the test
// set, a recording terminal opener, desktop opener and relaunch, and a fixed system line. Helpers
// build the snapshots and dependency states the screens read.

#include "ZentrovaModelTestSupport.hpp"
#include "app/Account/LoginViewModel.hpp"
#include "app/System/PermissionModel.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "testing/FakeDesktopOpener.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zentrova::app::healthviews {

class AnsweringPermissionProbe final : public PermissionProbing {
public:
    platform::Async<PermissionSnapshot> snapshot() override {
        ++calls;
        co_return answer;
    }
    PermissionSnapshot answer;
    int calls = 0;
};

class RecordingTerminalOpener final : public TerminalCommandOpening {
public:
    void open(const std::string& command) override { opened.push_back(command); }
    std::vector<std::string> opened;
};

inline PermissionItem healthItem(const char* id, PermissionState state, bool required = false,
                                 std::vector<PermissionSubitem> subitems = {},
                                 std::optional<PermissionDiagnosis> diagnosis = std::nullopt) {
    PermissionItem item;
    item.id = id;
    item.title = id;
    item.state = state;
    item.required = required;
    item.subitems = std::move(subitems);
    item.diagnosis = diagnosis;
    return item;
}

inline PermissionSubitem healthTarget(const char* id, PermissionState state) {
    PermissionSubitem sub;
    sub.id = id;
    sub.title = id;
    sub.state = state;
    return sub;
}

/// The snapshot of this platform: the three privacy items not needed, the login item and
/// notifications as given.
inline PermissionSnapshot linuxSnapshot(PermissionState loginItem = PermissionState::granted,
                                        PermissionState notifications = PermissionState::granted) {
    using S = PermissionState;
    return {{healthItem("fullDiskAccess", S::notNeeded), healthItem("automation", S::notNeeded),
             healthItem("loginItem", loginItem), healthItem("accessibility", S::notNeeded),
             healthItem("notifications", notifications)}};
}

/// Every component and agent available.
inline DependencySnapshot everythingInstalled() {
    DependencySnapshot d;
    for (auto* s : {&d.pelto, &d.codex, &d.claude, &d.dsh, &d.opencode, &d.hermes, &d.openclaw, &d.git,
                    &d.commandLineTools})
        *s = InstallationState::available("1.0.0");
    for (const auto& a : d.agents())
        if (!AgentCLIs::isPrimary(a.agent))
            d.others[a.agent] = InstallationState::available("1.0.0");
    return d;
}

/// Nothing installed, nothing still being probed.
inline DependencySnapshot nothingInstalled() {
    DependencySnapshot d;
    for (auto* s : {&d.pelto, &d.codex, &d.claude, &d.dsh, &d.opencode, &d.hermes, &d.openclaw, &d.git,
                    &d.commandLineTools})
        *s = InstallationState::missing();
    return d;
}

struct HealthViewWorld {
    HealthViewWorld()
        : world(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [this](ZentrovaModelParts& parts) {
            parts.permissionProbe = probe;
            parts.terminalCommandOpener = terminal;
            parts.desktopOpener = opener;
            parts.systemVersionProvider = [] { return std::string("Debian GNU/Linux 12 · 6.1.0-test"); };
            parts.executablePathProvider = [] { return std::optional<std::string>("/usr/bin/true"); };
            parts.relaunchSpawner = [this](const std::string& executable, const std::vector<std::string>&) {
                relaunches.push_back(executable);
                return std::optional<std::int32_t>(4242);
            };
            parts.terminationRequester = [this] { ++terminations; };
            parts.loginViewModelFactory = [this](LoginViewModelPreparation preparation,
                                                 LoginViewModel::OnSuccess onSuccess) {
                ++loginModelsMade;
                return LoginViewModel::make(std::move(preparation), std::move(onSuccess));
            };
        }) {}

    std::shared_ptr<ZentrovaModel> model() const { return world.model; }
    void onMain(const std::function<void()>& body) const { world.onMain(body); }

    /// Publishes `snapshot` and makes the probe answer it from now on.
    void setPermissions(const PermissionSnapshot& snapshot) {
        probe->answer = snapshot;
        onMain([&] { ZentrovaModelTestPeer::permissions(*world.model).set(snapshot); });
    }

    std::shared_ptr<AnsweringPermissionProbe> probe = std::make_shared<AnsweringPermissionProbe>();
    std::shared_ptr<RecordingTerminalOpener> terminal = std::make_shared<RecordingTerminalOpener>();
    std::shared_ptr<zentrova::testing::FakeDesktopOpener> opener =
        std::make_shared<zentrova::testing::FakeDesktopOpener>();
    std::vector<std::string> relaunches;
    int terminations = 0;
    int loginModelsMade = 0;
    testsupport::ModelWorld world;
};

/// The texts of the node with `id`, joined by "|".
inline std::string textsOf(const ui::ViewInspector& inspector, std::string_view id) {
    std::string out;
    for (const auto& t : inspector.get(id).texts())
        out += (out.empty() ? "" : "|") + t;
    return out;
}

} // namespace zentrova::app::healthviews
