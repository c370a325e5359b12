#pragma once
// The animated robot: a layer tree showing one agent's pictures, with the look's motion script
// sampled 24 times a second into keyframe tracks that the tree then plays by itself. Shown again
// with the same pictures (a new look or size), it first blends from what is on screen into the new
// motion. The whole tree pauses while the view cannot be seen. Main thread only; the media clock is
// given, so tests can drive the motion on a clock of their own.

#include "app/UI/Robot/AgentBotArt.hpp"
#include "app/UI/Robot/AgentBotLook.hpp"
#include "app/UI/Robot/AgentBotValues.hpp"
#include "platform/ui/Layer.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zentrova::app {

class AgentBotLayerView {
public:
    using MediaClock = std::function<double()>;

    explicit AgentBotLayerView(MediaClock clock);
    AgentBotLayerView(const AgentBotLayerView&) = delete;
    AgentBotLayerView& operator=(const AgentBotLayerView&) = delete;

    /// Shows a robot; does nothing when look, size and pictures are unchanged.
    void show(const AgentBotArt& art, AgentBotLook look, double size, int variant, bool playOneShot);
    /// The host reports whether the view can be seen (window exposed, not minimised, not hidden,
    /// the computer awake and the login session active).
    void setFrozen(bool frozen);
    bool isPaused() const { return isPaused_; }

    double size() const { return size_; }
    std::optional<AgentBotLook> look() const { return look_; }
    int animationCount() const { return animationCount_; }
    /// The backing layer: the root of the tree the host paints.
    const ui::Layer& rootLayer() const { return *root_; }
    /// What is on screen now, per track (by track name).
    std::map<std::string, double> presentationValues() const;
    /// True while any animation of the tree has not finished (the host paints on a timer only then).
    bool isAnimating() const;
    /// The layers a track drives, for inspection.
    std::vector<const ui::Layer*> layers(const AgentBotTrack& track) const;
    const ui::Layer& signLayer() const { return *sign_; }

    /// The ages a segment is sampled at: 24 a second, at least two intervals, both ends included.
    static std::vector<double> sampleAges(const AgentBotScript::Segment& segment);

private:
    std::vector<ui::Layer*> layersFor(const AgentBotTrack& track) const;
    void installPictures(const AgentBotArt& art);
    void layoutLayers();
    void removeAnimations();
    AgentBotFrame modelFrame(AgentBotLook look) const;
    void apply(const AgentBotValues& values);
    void addAnimations(AgentBotLook look, const AgentBotArt& art,
                       const std::optional<std::map<std::string, double>>& capture);
    void installSign(std::optional<AgentBotSign> sign, int lit);
    void refreshRunning();

    MediaClock clock_;
    std::optional<AgentBotArt> art_;
    std::optional<AgentBotLook> look_;
    double size_ = 0;
    int variant_ = 0;
    std::shared_ptr<ui::Layer> root_, motion_, logo_, body_, face_, kept_, sign_;
    std::array<std::shared_ptr<ui::Layer>, 2> openEyes_, smileEyes_, crossEyes_;
    std::vector<ui::RasterImage> signImages_;
    int animationCount_ = 0;
    bool frozen_ = false;
    bool isPaused_ = false;
};

} // namespace zentrova::app
