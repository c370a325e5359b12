#pragma once
// The animated robot as a live layer tree of the view tree: the layer-host node of a mark makes one
// of these and the desktop host paints it. Besides the host's own visibility, the computer going to
// sleep and the login session turning inactive stop every robot of the process (`setSystemFrozen`,
// fed by the application from the login manager). Main queue only.

#include "app/UI/Robot/AgentBotLayerView.hpp"
#include "platform/ui/LayerSource.hpp"

namespace zentrova::app {

class AgentBotLayerSource final : public ui::LayerSource {
public:
    /// An empty clock is the process's monotonic clock.
    explicit AgentBotLayerSource(AgentBotLayerView::MediaClock clock = {});
    ~AgentBotLayerSource() override;
    AgentBotLayerSource(const AgentBotLayerSource&) = delete;
    AgentBotLayerSource& operator=(const AgentBotLayerSource&) = delete;

    AgentBotLayerView& view() { return view_; }
    const AgentBotLayerView& view() const { return view_; }

    const ui::Layer& rootLayer() const override { return view_.rootLayer(); }
    double mediaTime() const override { return clock_(); }
    bool isAnimating() const override { return view_.isAnimating(); }
    void setFrozen(bool frozen) override;

    /// Pauses (true) or resumes (false) every robot of the process, those made later included.
    static void setSystemFrozen(bool frozen);
    static bool systemFrozen();
    /// Seconds of the process's monotonic clock.
    static double monotonicSeconds();

private:
    void refresh();

    AgentBotLayerView::MediaClock clock_;
    AgentBotLayerView view_;
    bool hostFrozen_ = false;
};

} // namespace zentrova::app
