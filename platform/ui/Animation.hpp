#pragma once
// How a change of layout or opacity inside a node moves to its new state.

namespace zentrova::ui {

struct Animation {
    enum class Curve { spring, easeOut, easeInOut, linear };

    Curve curve = Curve::easeInOut;
    double duration = 0.25;     // seconds; for a spring, its response
    double dampingFraction = 1; // springs only
    double blendDuration = 0;   // springs only
    double delay = 0;

    static Animation spring(double response, double dampingFraction, double blendDuration = 0) {
        return {Curve::spring, response, dampingFraction, blendDuration, 0};
    }
    static Animation easeOut(double duration) { return {Curve::easeOut, duration, 1, 0, 0}; }
    static Animation easeInOut(double duration) { return {Curve::easeInOut, duration, 1, 0, 0}; }
    Animation delayed(double seconds) const {
        Animation a = *this;
        a.delay = seconds;
        return a;
    }
    /// The time the change takes to settle, which the host uses as the length of the transition.
    double settleTime() const { return curve == Curve::spring ? duration * 1.5 : duration; }

    bool operator==(const Animation&) const = default;
};

} // namespace zentrova::ui
