/*
 * Turns a face (look direction, openness, smile, crossing, lean) into two eye boxes, and finds the
 * point the sign stands on. The look becomes two angles on a sphere; their sines move the eyes,
 * and their cosines narrow and flatten them. The still view and the layer view both draw from
 * these boxes, so a changed factor here moves both. Nothing is kept between calls.
 */
#include "app/UI/Robot/AgentBotGeometry.hpp"

#include "app/UI/Robot/AgentBotScript.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

AgentBotEyes AgentBotGeometry::eyes(const AgentBotSpec& spec, const AgentBotFace& face) {
    const double r = spec.radius;
    const auto& eye = spec.eye;
    const double range = 0.72 * spec.reach;
    // The look may overshoot to 1.15 but no further. With reach 1, a look of 1 turns the face by
    // 0.72 radians and shifts flat-set eyes by 0.76 * sin(0.72), about half a radius.
    const double theta = range * AgentBotEase::clamp(face.look, -1.15, 1.15);
    const double phi = range * AgentBotEase::clamp(face.lookY, -1.15, 1.15);

    double angleL = 0;
    double angleR = 0;
    double offsetL = 0;
    double offsetR = 0;
    double distance = 0;
    // With `across` set the eyes sit at a fixed distance and slide together; their angles stay 0,
    // so neither is narrowed. Otherwise each has its own angle on the sphere, and the distance
    // between them shrinks as the face turns.
    if (eye.across) {
        offsetL = 0.76 * r * std::sin(theta) - *eye.across * r;
        offsetR = 0.76 * r * std::sin(theta) + *eye.across * r;
        distance = 2 * *eye.across * r;
    } else {
        angleL = theta - eye.spread;
        angleR = theta + eye.spread;
        offsetL = 0.76 * r * std::sin(angleL);
        offsetR = 0.76 * r * std::sin(angleR);
        distance = offsetR - offsetL;
    }
    const double middleX = spec.center.x + r * spec.face.x;
    const double y = spec.center.y + r * spec.face.y + 0.62 * r * std::sin(phi);

    const double squash = std::sqrt(std::cos(phi));
    const double openness = std::max(face.open, 0.08);
    const double lean = 0.26 * face.lean;
    const double sizeL = face.wide * (1 - lean) * 0.78;
    const double sizeR = face.wide * (1 + lean) * 0.78;
    const double baseWidth = r * eye.width;

    const double smileStroke = std::min(0.2 * distance, 0.58 * 0.78 * baseWidth);
    // Unless the lower bound applies, the half width leaves at least 2.1 strokes between the two
    // smiles, so their round caps do not touch.
    const double smileBase =
        std::max(0.7 * smileStroke, std::min(0.5 * distance - 1.05 * smileStroke, 0.8 * 0.78 * baseWidth));
    // Snaps to 0 close to the end of a fade, just as the other two alphas drop to 0 at 0.02 or
    // less. A half smile without crossing leaves 0.5.
    const double openAlpha =
        face.smile >= 0.98 || face.crossed >= 0.98 ? 0 : (1 - face.smile) * (1 - face.crossed);
    const double smileAlpha = face.smile > 0.02 ? face.smile : 0;
    const double crossAlpha = face.crossed > 0.02 ? face.crossed : 0;

    auto box = [&](double angle, double offset, double size) {
        AgentBotEyeBox b;
        // Narrowing of an eye turned away: 60° gives 0.5 to the power 1.4, about 0.38. The
        // cosine's floor of 0.25 keeps a far-turned eye from vanishing.
        const double foreshortening = std::pow(std::max(std::cos(angle), 0.25), 1.4);
        b.centerX = middleX + offset;
        b.centerY = y;
        b.width = foreshortening * baseWidth * size;
        b.height = std::max(openness * squash * (0.72 + 0.28 * std::cos(angle)) * r * eye.height * size,
                            0.16 * b.width);
        b.corner = eye.round * std::min(b.width, b.height) / 2;
        b.smileStroke = smileStroke;
        b.smileHalf = smileBase * std::max(foreshortening, 0.6);
        b.crossReach = 0.78 * 0.32 * r * eye.height;
        b.crossStroke = 0.78 * 0.55 * baseWidth;
        b.openAlpha = openAlpha;
        b.smileAlpha = smileAlpha;
        b.crossAlpha = crossAlpha;
        return b;
    };

    AgentBotEyes eyes;
    eyes.left = box(angleL, offsetL, sizeL);
    eyes.right = box(angleR, offsetR, sizeR);
    eyes.glanceX = 0.72 * r * std::sin(theta);
    eyes.glanceY = 0.62 * r * std::sin(phi);
    return eyes;
}

BotPoint AgentBotGeometry::signFoot(const AgentBotSpec& spec, double bodyTop) {
    if (spec.signAt)
        return *spec.signAt;
    return {spec.center.x + 0.14, bodyTop - 0.04};
}

} // namespace zentrova::app
