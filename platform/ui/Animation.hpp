#pragma once
// How a change of layout or opacity inside a node moves to its new state.

#include <chrono>

namespace zentrova::ui {

struct Animation {
    enum class Curve { spring, easeOut, easeInOut, linear };

    Curve curve = Curve::easeInOut;
    std::chrono::milliseconds duration{250};   // for a spring, its response
    double dampingFraction = 1;                // springs only
    std::chrono::milliseconds blendDuration{}; // springs only
    std::chrono::milliseconds delay{};

    static Animation spring(std::chrono::milliseconds response, double dampingFraction,
                            std::chrono::milliseconds blendDuration = {}) {
        return {Curve::spring, response, dampingFraction, blendDuration, {}};
    }
    static Animation easeOut(std::chrono::milliseconds duration) {
        return {Curve::easeOut, duration, 1, {}, {}};
    }
    static Animation easeInOut(std::chrono::milliseconds duration) {
        return {Curve::easeInOut, duration, 1, {}, {}};
    }
    Animation delayed(std::chrono::milliseconds by) const {
        Animation a = *this;
        a.delay = by;
        return a;
    }
    /// The time the change takes to settle, which the host uses as the length of the transition.
    std::chrono::duration<double, std::milli> settleTime() const {
        return curve == Curve::spring ? duration * 1.5 : std::chrono::duration<double, std::milli>(duration);
    }

    bool operator==(const Animation&) const = default;
};

/// How a node comes into the tree and leaves it, when the change is animated and the environment does
/// not reduce motion: it fades in and out (cross-fade), or it slides in from `edge` and out to the
/// opposite side (push, as one page replaces another).
struct Transition {
    enum class Kind { opacity, push };
    enum class From { leading, trailing, top, bottom };

    Kind kind = Kind::opacity;
    From edge = From::trailing;
    /// The animation used when the node carries none of its own.
    Animation animation = Animation::easeInOut(std::chrono::milliseconds(250));

    static Transition opacity() { return {}; }
    static Transition push(From edge) {
        return {Kind::push, edge, Animation::easeInOut(std::chrono::milliseconds(250))};
    }

    bool operator==(const Transition&) const = default;
};

} // namespace zentrova::ui
