#pragma once
// The one view through which screens show an agent's robot (the rows and header of the sessions
// window, the agent state icon of the menu-bar dashboard). It picks what to draw: the agent's plain
// logo mark, a still robot frame or the animated robot, which only a mark holding one of the
// budget's places may show.

#include "app/UI/Robot/AgentBotArt.hpp"
#include "app/UI/Robot/AgentBotBudget.hpp"
#include "app/UI/Robot/AgentBotLook.hpp"
#include "app/UI/Robot/AgentBotScript.hpp"
#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

enum class AgentBotPlacement { row, header };
struct AgentBotConditions;

struct AgentBotEnvironment {
    static constexpr std::string_view enabledKey = "zentrova.agentBots.enabled";
    /// A stored boolean is used as it is; absent or of another kind counts as on.
    static bool isEnabled(const platform::DefaultsStore& defaults);
    /// The application's standard defaults.
    static bool isEnabled();
    /// The setting, the view's reduce-motion and display scale, and the desktop's low-power mode
    /// (the power-saver profile; asks the system bus, so owners read it on a change, not per frame).
    static AgentBotConditions conditions(const ui::Environment& environment);
};

/// What a mark keeps for as long as it is on screen: its slot, whether the slot holds a place and
/// the one-shot look that arrived while it was shown. Main queue only.
class AgentBotMarkState {
public:
    explicit AgentBotMarkState(AgentBotBudget& budget = AgentBotBudget::shared());

    /// The look the mark shows for `look` in `placement`.
    AgentBotLook effectiveLook(AgentBotLook look, AgentBotPlacement placement) const;

    void appear(AgentBotLook look, AgentBotPlacement placement);
    void disappear();
    /// Remembers a one-shot that arrives from a looping look, then claims.
    void lookChanged(AgentBotLook from, AgentBotLook to, AgentBotPlacement placement);
    /// The budget gave a place back: claims again.
    void generationChanged(AgentBotLook look, AgentBotPlacement placement);

    bool granted() const { return granted_; }
    std::optional<AgentBotLook> arrived() const { return arrived_; }
    const AgentBotSlot& slot() const { return *slot_; }

private:
    void claim(AgentBotLook effective);

    std::unique_ptr<AgentBotSlot> slot_;
    bool granted_ = false;
    std::optional<AgentBotLook> arrived_;
};

/// What a mark's conditions allow, read by its owner from the environment of the process.
struct AgentBotConditions {
    bool enabled = true;
    bool reduceMotion = false;
    bool lowPowerMode = false;
    double displayScale = 2;
};

struct AgentBotMark {
    std::string id;
    std::string name;
    double size = 28;
    AgentBotLook look = AgentBotLook::idle;
    AgentBotGround ground = AgentBotGround::dark;
    AgentBotPlacement placement = AgentBotPlacement::row;
    bool animated = true;
    /// The animated robot's media clock, seconds; empty: the process's monotonic clock.
    std::function<double()> mediaClock{};

    enum class Kind { plainLogo, still, animated };
    struct Content {
        Kind kind = Kind::plainLogo;
        /// The plain logo mark's opacity.
        double opacity = 1;
        std::optional<AgentBotArt> art;
        AgentBotLook look = AgentBotLook::idle;
        AgentBotFrame frame;
        int variant = 0;
    };
    Content content(const AgentBotMarkState& state, const AgentBotConditions& conditions) const;
    /// The mark as a view: the plain logo mark (the logo, or the monogram tile, inset by 12 % of the
    /// size), a still robot, or the animated robot as a layer host (identity "agentBot." + id) whose
    /// layer view the desktop host keeps across updates; its resting frame is what hosts without
    /// layers see.
    ui::Node view(const AgentBotMarkState& state, const AgentBotConditions& conditions) const;

    /// The same agent id and name always give the same motion variant.
    static int variant(std::string_view text);
};

} // namespace zentrova::app
