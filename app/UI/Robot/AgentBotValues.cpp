/*
 * Turns one animation frame of the robot into layer values and describes the tracks that read
 * those values back one number at a time. The constructor scales the pose and the eye geometry by
 * the drawn size and turns them from y down to y up. A track is a kind plus an eye index, and its
 * name, key path and sampled value all follow from that pair. The order of the kinds is shared by
 * the track table and the name table, so both have to change together with the enum.
 */
#include "app/UI/Robot/AgentBotValues.hpp"

#include "app/UI/Robot/AgentBotGeometry.hpp"

#include <numbers>

namespace zentrova::app {

AgentBotValues::AgentBotValues(const AgentBotArt& art, const AgentBotFrame& frame, double size) {
    const double mark = 0.76 * size;
    // Any style other than bot forces the blend to 0: the logo stays fully opaque, and the body
    // and the eyes stay invisible whatever the frame says.
    const double b = art.style == AgentBotStyle::bot ? frame.bot : 0;
    const auto geometry = AgentBotGeometry::eyes(art.spec, frame.face);
    motionTX = mark * frame.pose.x;
    motionTY = -mark * frame.pose.y;
    // Degrees become radians, and the sign turns with the flipped y axis: 90 gives minus pi/2.
    motionRot = -frame.pose.rotation * std::numbers::pi / 180;
    motionSX = frame.pose.scaleX;
    motionSY = frame.pose.scaleY;
    motionOpacity = frame.opacity;
    logoOpacity = 1 - b;
    bodyOpacity = b;
    faceTX = mark * geometry.glanceX;
    faceTY = -mark * geometry.glanceY;
    keptTY = mark * frame.keptLift;
    keptScale = frame.keptScale;
    // Box centres are shifted by 0.3 and flipped within a height of 1.6 marks. At size 100 the
    // mark is 76, so a centre of (0.2, 0.5) lands at x = 76 * 0.5 = 38 and y = 121.6 - 60.8 =
    // 60.8.
    for (const auto& box : geometry.boxes())
        eyes.push_back({mark * (box.centerX + 0.3), 1.6 * mark - mark * (box.centerY + 0.3), mark * box.width,
                        mark * box.height, mark * box.corner, b * box.openAlpha, b * box.smileAlpha,
                        b * box.crossAlpha});
    // The sign copies the body's shift but not its rotation or scale, so this has to follow the
    // motion assignments.
    signTX = motionTX;
    signTY = motionTY;
    signOpacity = frame.sign ? frame.signAlpha : 0;
}

// The size is 15 body kinds plus 2 * 8 eye kinds. A new kind changes that sum, and the loops below
// do not check the array's bounds.
const std::array<AgentBotTrack, 31>& AgentBotTrack::all() {
    static const auto tracks = [] {
        std::array<AgentBotTrack, 31> out{};
        std::size_t n = 0;
        for (int k = 0; k <= static_cast<int>(Kind::signOpacity); ++k)
            out[n++] = {static_cast<Kind>(k), 0};
        for (int eye = 0; eye < 2; ++eye)
            for (int k = static_cast<int>(Kind::eyeX); k <= static_cast<int>(Kind::eyeCross); ++k)
                out[n++] = {static_cast<Kind>(k), eye};
        return out;
    }();
    return tracks;
}

std::string AgentBotTrack::name() const {
    // Indexed by the numeric value of the kind, so the entries must keep the enum's order.
    static constexpr const char* names[] = {
        "motionTX",    "motionTY",    "motionRot",   "motionSX", "motionSY", "motionOpacity",
        "logoOpacity", "bodyOpacity", "faceTX",      "faceTY",   "keptTY",   "keptScale",
        "signTX",      "signTY",      "signOpacity", "eyeX",     "eyeY",     "eyeW",
        "eyeH",        "eyeCorner",   "eyeOpen",     "eyeSmile", "eyeCross"};
    std::string out = names[static_cast<int>(kind)];
    if (isEye())
        out += "(" + std::to_string(eye) + ")";
    return out;
}

std::string AgentBotTrack::keyPath() const {
    switch (kind) {
    case Kind::eyeX:
        return "position.x";
    case Kind::eyeY:
        return "position.y";
    case Kind::eyeW:
        return "bounds.size.width";
    case Kind::eyeH:
        return "bounds.size.height";
    case Kind::eyeCorner:
        return "cornerRadius";
    case Kind::motionTX:
    case Kind::faceTX:
    case Kind::signTX:
        return "transform.translation.x";
    case Kind::motionTY:
    case Kind::faceTY:
    case Kind::keptTY:
    case Kind::signTY:
        return "transform.translation.y";
    case Kind::motionRot:
        return "transform.rotation.z";
    case Kind::motionSX:
        return "transform.scale.x";
    case Kind::motionSY:
        return "transform.scale.y";
    case Kind::keptScale:
        return "transform.scale";
    // The remaining kinds are all opacities; a new kind of another sort needs its own case or it
    // would drive opacity.
    default:
        return "opacity";
    }
}

double AgentBotTrack::valueIn(const AgentBotValues& v) const {
    // An eye the sample does not have reads as 0, so the full track list also works on values
    // without eyes.
    const auto eyeValue = [&](double AgentBotValues::Eye::*field) {
        return static_cast<std::size_t>(eye) < v.eyes.size() ? v.eyes[static_cast<std::size_t>(eye)].*field
                                                             : 0.0;
    };
    switch (kind) {
    case Kind::motionTX:
        return v.motionTX;
    case Kind::motionTY:
        return v.motionTY;
    case Kind::motionRot:
        return v.motionRot;
    case Kind::motionSX:
        return v.motionSX;
    case Kind::motionSY:
        return v.motionSY;
    case Kind::motionOpacity:
        return v.motionOpacity;
    case Kind::logoOpacity:
        return v.logoOpacity;
    case Kind::bodyOpacity:
        return v.bodyOpacity;
    case Kind::faceTX:
        return v.faceTX;
    case Kind::faceTY:
        return v.faceTY;
    case Kind::keptTY:
        return v.keptTY;
    case Kind::keptScale:
        return v.keptScale;
    case Kind::signTX:
        return v.signTX;
    case Kind::signTY:
        return v.signTY;
    case Kind::signOpacity:
        return v.signOpacity;
    case Kind::eyeX:
        return eyeValue(&AgentBotValues::Eye::x);
    case Kind::eyeY:
        return eyeValue(&AgentBotValues::Eye::y);
    case Kind::eyeW:
        return eyeValue(&AgentBotValues::Eye::width);
    case Kind::eyeH:
        return eyeValue(&AgentBotValues::Eye::height);
    case Kind::eyeCorner:
        return eyeValue(&AgentBotValues::Eye::corner);
    case Kind::eyeOpen:
        return eyeValue(&AgentBotValues::Eye::open);
    case Kind::eyeSmile:
        return eyeValue(&AgentBotValues::Eye::smile);
    case Kind::eyeCross:
        return eyeValue(&AgentBotValues::Eye::cross);
    }
    return 0;
}

} // namespace zentrova::app
