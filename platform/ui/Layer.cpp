/*
 * Evaluates keyframe animations and lays them over a layer's model values. A host time passes
 * through the timing of the ancestors, outermost first, and the resulting local time goes to each
 * animation's valueAt(). presentation() writes the values that come back into a copy, so the
 * layer's own fields stay as they were set. Animations are kept and applied in the order they were
 * added, so when two drive the same key path the later one wins.
 */
#include "platform/ui/Layer.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::ui {

std::optional<LayerValue> KeyframeAnimation::valueAt(double localTime) const {
    if (values.empty() || duration <= 0)
        return std::nullopt;
    const double elapsed = localTime - beginTime;
    if (elapsed < 0)
        return std::nullopt;
    // Without a repeat count the total is infinite, so the end test below never holds. The end
    // itself counts as finished: 2 s played 3 times is over at exactly 6 s.
    const double total = repeatCount ? duration * *repeatCount : INFINITY;
    if (elapsed >= total) {
        if (removedOnCompletion)
            return std::nullopt;
        return values.back();
    }
    // Each round starts again at 0: with a duration of 2, an elapsed time of 5 gives 1 / 2 = 0.5.
    const double fraction = std::fmod(elapsed, duration) / duration;
    const std::size_t count = values.size();
    auto timeOf = [&](std::size_t i) {
        if (keyTimes.size() == count)
            return keyTimes[i];
        // Discrete values each hold for an equal slice, so three start at 0, 1/3 and 2/3. Linear
        // ones span the whole round, so three sit at 0, 0.5 and 1.
        if (calculation == Calculation::discrete)
            return static_cast<double>(i) / static_cast<double>(count);
        return count == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(count - 1);
    };
    std::size_t index = 0;
    while (index + 1 < count && timeOf(index + 1) <= fraction)
        ++index;
    if (calculation == Calculation::discrete || index + 1 >= count)
        return values[index];
    const auto* a = std::get_if<double>(&values[index]);
    const auto* b = std::get_if<double>(&values[index + 1]);
    // Only numbers can be blended; an image holds until the next key time.
    if (!a || !b)
        return values[index];
    const double t0 = timeOf(index);
    const double t1 = timeOf(index + 1);
    const double w = t1 > t0 ? (fraction - t0) / (t1 - t0) : 0;
    return *a + (*b - *a) * w;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    // The parent owns the child, while the link back is a plain pointer. `layer` must not be null.
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
}

void Layer::addAnimation(KeyframeAnimation animation, const std::string& key) {
    // Keeps keys unique, which animation() relies on when it returns the first match.
    removeAnimation(key);
    animations_.emplace_back(key, std::move(animation));
}

void Layer::removeAnimation(const std::string& key) {
    std::erase_if(animations_, [&](const auto& entry) { return entry.first == key; });
}

void Layer::removeAllAnimations() {
    animations_.clear();
}

// The pointer leads into the animation list, so adding or removing an animation can invalidate it.
const KeyframeAnimation* Layer::animation(const std::string& key) const {
    for (const auto& [name, animation] : animations_)
        if (name == key)
            return &animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_)
        keys.push_back(entry.first);
    return keys;
}

double Layer::convertFromHostTime(double hostTime) const {
    // If the parent's local time is 3, a child with beginTime 1 and speed 2 is at (3 - 1) × 2 = 4.
    const double parent = superlayer_ ? superlayer_->convertFromHostTime(hostTime) : hostTime;
    return (parent - beginTime) * speed + timeOffset;
}

Layer::Presentation Layer::presentation(double hostTime) const {
    Presentation p{contents, bounds, position, transform, opacity, cornerRadius};
    if (animations_.empty())
        return p;
    const double local = convertFromHostTime(hostTime);
    for (const auto& [key, animation] : animations_) {
        const auto value = animation.valueAt(local);
        if (!value)
            continue;
        // An image applies to "contents" only; on another key path it is ignored.
        if (const auto* image = std::get_if<RasterImage>(&*value)) {
            if (animation.keyPath == "contents")
                p.contents = *image;
            continue;
        }
        const double v = std::get<double>(*value);
        const auto& path = animation.keyPath;
        if (path == "position.x")
            p.position.x = v;
        else if (path == "position.y")
            p.position.y = v;
        else if (path == "bounds.size.width")
            p.bounds.width = v;
        else if (path == "bounds.size.height")
            p.bounds.height = v;
        else if (path == "cornerRadius")
            p.cornerRadius = v;
        else if (path == "opacity")
            p.opacity = v;
        else if (path == "transform.translation.x")
            p.transform.translationX = v;
        else if (path == "transform.translation.y")
            p.transform.translationY = v;
        else if (path == "transform.rotation.z")
            p.transform.rotation = v;
        else if (path == "transform.scale.x")
            p.transform.scaleX = v;
        else if (path == "transform.scale.y")
            p.transform.scaleY = v;
        else if (path == "transform.scale")
            p.transform.scaleX = p.transform.scaleY = v;
    }
    return p;
}

} // namespace zentrova::ui
