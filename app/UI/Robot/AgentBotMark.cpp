/*
 * Decides how an agent's mark is drawn and builds the view for it. The mark state first reduces
 * the requested look to an effective one and claims or releases a budget place for it. Content
 * then combines that look with the conditions and the granted place to choose plain logo, still
 * frame or animation, and the view turns the choice into nodes. The owner has to report appearing,
 * look changes and disappearing, because drawing only reads the grant and does not claim one.
 */
#include "app/UI/Robot/AgentBotMark.hpp"

#include "app/UI/Robot/AgentBotFrameView.hpp"
#include "app/UI/Robot/AgentBotLayerSource.hpp"
#include "app/UI/Robot/AgentBotVariant.hpp"
#include "kit/Prefs/StandardDefaults.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/power/PowerProfilesSource.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

namespace zentrova::app {

bool AgentBotEnvironment::isEnabled(const platform::DefaultsStore& defaults) {
    const auto value = defaults.value(enabledKey);
    if (!value)
        return true;
    const bool* flag = value->asBool();
    return flag ? *flag : true;
}

bool AgentBotEnvironment::isEnabled() {
    return isEnabled(kit::StandardDefaults::store());
}

AgentBotConditions AgentBotEnvironment::conditions(const ui::Environment& environment) {
    AgentBotConditions out;
    out.enabled = isEnabled();
    out.reduceMotion = environment.reduceMotion;
    out.lowPowerMode = platform::PowerProfilesSource::lowPowerMode();
    out.displayScale = environment.displayScale;
    return out;
}

AgentBotMarkState::AgentBotMarkState(AgentBotBudget& budget)
    : slot_(std::make_unique<AgentBotSlot>(budget)) {}

AgentBotLook AgentBotMarkState::effectiveLook(AgentBotLook look, AgentBotPlacement placement) const {
    // Only the header shows sleep; a row falls back to idle, which content draws as the plain
    // logo.
    if (look == AgentBotLook::asleep)
        return placement == AgentBotPlacement::header ? look : AgentBotLook::idle;
    if (AgentBotLooks::isOneShot(look))
        return arrived_ == look ? look : AgentBotLook::idle;
    return look;
}

void AgentBotMarkState::claim(AgentBotLook effective) {
    auto& budget = slot_->budget();
    // Looks without motion hand their place back, leaving it for marks that need it. The result is
    // mirrored into the slot so both hold the same answer.
    if (AgentBotLooks::loops(effective) || AgentBotLooks::isOneShot(effective)) {
        granted_ = budget.claim(slot_->identity());
    } else {
        budget.release(slot_->identity());
        granted_ = false;
    }
    slot_->granted = granted_;
}

void AgentBotMarkState::appear(AgentBotLook look, AgentBotPlacement placement) {
    claim(effectiveLook(look, placement));
}

void AgentBotMarkState::disappear() {
    slot_->budget().release(slot_->identity());
    granted_ = false;
    slot_->granted = false;
}

void AgentBotMarkState::lookChanged(AgentBotLook from, AgentBotLook to, AgentBotPlacement placement) {
    // Any look that is not a one-shot forgets the arrival. Thinking to done records done, whereas
    // idle to done records nothing and keeps showing idle. This must precede the claim, which
    // depends on the effective look.
    if (!AgentBotLooks::isOneShot(to))
        arrived_.reset();
    else if (AgentBotLooks::loops(from))
        arrived_ = to;
    claim(effectiveLook(to, placement));
}

void AgentBotMarkState::generationChanged(AgentBotLook look, AgentBotPlacement placement) {
    claim(effectiveLook(look, placement));
}

AgentBotMark::Content AgentBotMark::content(const AgentBotMarkState& state,
                                            const AgentBotConditions& conditions) const {
    Content out;
    const auto effective = state.effectiveLook(look, placement);
    out.look = effective;
    if (!conditions.enabled || effective == AgentBotLook::offline || effective == AgentBotLook::idle)
        return out;
    // The robot's art is requested at 76 % of the mark's side: a size of 28 asks for 21.28.
    out.art = AgentBotArt::art(id, ground, size * 0.76, conditions.displayScale);
    // Without art the plain logo stands in, and half opacity is then what tells a stale session
    // apart.
    if (!out.art) {
        out.opacity = effective == AgentBotLook::stale ? 0.5 : 1;
        return out;
    }
    const bool moves = AgentBotLooks::loops(effective) || AgentBotLooks::isOneShot(effective);
    // One failing condition is enough for a still frame. Stale and asleep have no motion here, so
    // they are still even when a place is granted.
    if (!moves || !animated || conditions.reduceMotion || conditions.lowPowerMode || !state.granted()) {
        out.kind = Kind::still;
        out.frame = agentBotStillFrame(effective, placement == AgentBotPlacement::header);
        return out;
    }
    out.kind = Kind::animated;
    // Id and name are joined so that the variant stays the same across redraws and restarts.
    out.variant = variant(id + name);
    return out;
}

ui::Node AgentBotMark::view(const AgentBotMarkState& state, const AgentBotConditions& conditions) const {
    const auto chosen = content(state, conditions);
    // Content sets these two kinds only after finding art, so dereferencing it here and below is
    // valid.
    if (chosen.kind == Kind::still)
        return ui::Node(AgentBotFrameView{*chosen.art, chosen.frame, size});
    if (chosen.kind == Kind::animated) {
        auto resting = ui::Node(AgentBotFrameView{*chosen.art, AgentBotScript::rest(chosen.look), size});
        return ui::LayerHost(
                   "agentBot." + id, {size, size},
                   [clock = mediaClock] { return std::make_shared<AgentBotLayerSource>(clock); },
                   [art = *chosen.art, look = chosen.look, side = size,
                    v = chosen.variant](ui::LayerSource& source) {
                       if (auto* robot = dynamic_cast<AgentBotLayerSource*>(&source))
                           robot->view().show(art, look, side, v, true);
                   },
                   std::move(resting))
            .accessibilityHidden(true);
    }
    const auto known = watch::AgentBrandCatalog::spec(id);
    const auto brand = watch::AgentBrandCatalog::resolve(known ? known->id : id, name);
    auto tile = AgentBotArt::artwork(brand, ground, 256);
    // Computed before the monogram fallback on purpose: only a real logo gets the margin, 3.36 at
    // size 28, while a monogram tile fills the whole square.
    const double inset = brand.assetName && tile ? 0.12 * size : 0;
    if (!tile)
        tile = AgentBotArt::monogramTile(brand, 256);
    if (!tile)
        return ui::Node().frame(size, size);
    return ui::Image(straightImageData(*tile), true)
        .padding(inset)
        .frame(size, size)
        .opacity(chosen.opacity)
        .accessibilityHidden(true);
}

int AgentBotMark::variant(std::string_view text) {
    return AgentBotVariant::of(text);
}

} // namespace zentrova::app
