#pragma once
// A toolkit-free tree of drawing layers with keyframe animations, for figures whose motion is
// computed once and then only played: each layer has contents, geometry, a transform made of scale,
// rotation and translation, opacity, corner radius, background and an optional stroked shape, and
// any of these can be animated by keyframes on a key path. Layer geometry is in points with y
// upwards. Time is a host's media time in seconds; each layer converts it into its own local time
// through its `speed`, `timeOffset` and `beginTime`, so setting a layer's speed to 0 pauses it and
// everything below it. A layer tree belongs to one thread (the main thread for views).

#include "platform/ui/Drawing.hpp"
#include "platform/ui/RasterImage.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::ui {

/// Applied to a layer's points as scale, then rotation about z (radians, counter-clockwise with y
/// up), then translation.
struct LayerTransform {
    double translationX = 0;
    double translationY = 0;
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;
    bool operator==(const LayerTransform&) const = default;
};

using LayerValue = std::variant<double, RasterImage>;

struct KeyframeAnimation {
    enum class Calculation { linear, discrete };

    /// "position.x", "position.y", "bounds.size.width", "bounds.size.height", "cornerRadius",
    /// "opacity", "transform.translation.x", "transform.translation.y", "transform.rotation.z",
    /// "transform.scale.x", "transform.scale.y", "transform.scale" or "contents".
    std::string keyPath;
    std::vector<LayerValue> values;
    /// Fractions of the duration, one per value; empty spreads the values evenly.
    std::vector<double> keyTimes;
    Calculation calculation = Calculation::linear;
    double duration = 0;
    /// In the time of the layer the animation is added to.
    double beginTime = 0;
    /// None: forever.
    std::optional<double> repeatCount = 1;
    bool removedOnCompletion = true;

    /// The value at `localTime` of the layer, or none while the animation is not running.
    std::optional<LayerValue> valueAt(double localTime) const;
};

class Layer {
public:
    std::optional<RasterImage> contents;
    /// Pixels per point of `contents`.
    double contentsScale = 1;
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    LayerTransform transform;
    double opacity = 1;
    double cornerRadius = 0;
    std::optional<RGBA> backgroundColor;
    bool masksToBounds = false;
    /// Nearest-neighbour sampling of `contents` (crisp pixels).
    bool nearestFilter = false;
    /// A shape in the layer's own coordinates, filled and stroked.
    std::optional<Path> shapePath;
    std::optional<RGBA> fillColor;
    std::optional<RGBA> strokeColor;
    double lineWidth = 1;
    bool roundCaps = false;

    // Timing: local = (parent local − beginTime) × speed + timeOffset.
    double speed = 1;
    double timeOffset = 0;
    double beginTime = 0;

    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    void addSublayer(std::shared_ptr<Layer> layer);
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }

    /// Adds or replaces the animation under `key`; a replaced one moves to the end (drawn last).
    void addAnimation(KeyframeAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const KeyframeAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    /// The media time `hostTime` as this layer's local time, through all its ancestors.
    double convertFromHostTime(double hostTime) const;

    /// What the layer shows at `hostTime`: its model values with its running animations applied.
    struct Presentation {
        std::optional<RasterImage> contents;
        Rect bounds;
        Point position;
        LayerTransform transform;
        double opacity = 1;
        double cornerRadius = 0;
    };
    Presentation presentation(double hostTime) const;

private:
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    std::vector<std::pair<std::string, KeyframeAnimation>> animations_;
};

} // namespace zentrova::ui
