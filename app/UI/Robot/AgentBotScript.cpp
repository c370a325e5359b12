/*
 * Computes what a robot shows at a given age by handing each look to a small formula that fills a
 * fresh frame. Nothing is stored between calls: blinks and gestures are regenerated from the
 * variant's seed each time, so ages can be asked for in any order. In the looping looks,
 * breathing, blinks and gestures fit a whole number of times into the loop length, so its end
 * meets its start. The durations appear both in the frame functions and in the segment list, and
 * the two must change together.
 */
#include "app/UI/Robot/AgentBotScript.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zentrova::app {

namespace {

constexpr double pi = std::numbers::pi;

// Clamps first because inOut turns back down beyond 1: an unclamped 2 would give -1. Callers can
// therefore pass elapsed time over duration at any age and get a steady 0 before the move and 1
// after it.
double ramp(double x) {
    return AgentBotEase::inOut(AgentBotEase::clamp(x, 0, 1));
}

// The fields must satisfy s + n * p = l, so that the n quick repeats end exactly where the slow
// ones begin. For permission that is 1.2 + 45 * 2.6 = 118.2.
struct Attention {
    double s;
    double p;
    double q;
    int n;
    double l;
};

// The robot calls for attention every p seconds for about two minutes, then every q seconds.
constexpr Attention permissionTiming{1.2, 2.6, 8, 45, 118.2};
constexpr Attention questionTiming{3.8, 5.2, 16, 22, 118.2};

// The base separates the uses and 7919 spaces the variants: bases 28673 to 28676 with four
// variants give sixteen different seeds.
std::uint64_t seedFor(int variant, std::uint64_t base) {
    return static_cast<std::uint64_t>(variant) * 7919u + base;
}

// A breath takes 1.5 s, so loops of 15, 27 and 12 s hold 10, 18 and 8 whole breaths. Both scales
// are assigned, not multiplied, so this must run before the stretch in plainFrame or it would
// erase it.
void breathe(AgentBotPose& pose, double age) {
    const double b = 0.03 * std::sin(4 * pi * age / 3);
    pose.scaleX = 1 + b;
    pose.scaleY = 1 - b;
}

// Each blink lasts 0.17 s and shuts the eyes fully at its middle, where u is 0.5 and the factor is
// 0. The result is 1 between blinks and for an empty list.
double openness(const std::vector<double>& blinks, double age, double loop) {
    const double e = std::fmod(age, loop);
    double open = 1;
    for (double tau : blinks) {
        const double u = (e - tau) / 0.17;
        if (u >= 0 && u < 1)
            open *= 1 - std::sin(pi * u);
    }
    return open;
}

AgentBotFrame thinkingFrame(double age, int variant) {
    AgentBotFrame f;
    // The small offset puts an age that rounding left just under a multiple of 2.5 into the new
    // swing; ramp then clamps the slightly negative remainder to 0.
    const double k = std::floor(age / 2.5 + 1e-9);
    const double c = ramp((age - 2.5 * k) / 0.35);
    const double side = static_cast<std::int64_t>(k) % 2 != 0 ? -1 : 1;
    // Each swing starts where the last ended: an even k moves the look from -0.4 to 0.4, an odd k
    // flips the sign and moves it back. The pair takes 5 s and fits the 15 s loop three times.
    f.face.look = side * (2 * c - 1) * 0.4;
    f.face.lookY = -0.7;
    f.pose.rotation = 5 * AgentBotEase::clamp(f.face.look / 0.4, -1, 1);
    breathe(f.pose, age);
    f.face.open = openness(AgentBotScript::blinkTimes(seedFor(variant, 28673), 15), age, 15);
    f.sign = AgentBotSign::ellipsis;
    // Each dot is lit for a third of a second: at age 1.4, floor(4.2) is 4, and 4 % 3 lights dot
    // 1.
    f.signLit = static_cast<int>(static_cast<std::int64_t>(std::floor(3 * age + 1e-6)) % 3);
    f.bot = 1;
    return f;
}

AgentBotFrame toolFrame(double age, int variant) {
    AgentBotFrame f;
    const double a = std::max(age, 0.0);
    // Dips the body in every odd eighth of a second during the first 3 s of each 4.5 s cycle, then
    // rests. The 27 s loop holds six cycles, and 4.5 * 8 = 36 is even, so each cycle begins
    // undipped.
    if (std::fmod(a, 4.5) < 2.999999 && static_cast<std::int64_t>(std::floor(8 * a + 1e-6)) % 2 != 0)
        f.pose.y = 0.04;
    breathe(f.pose, age);
    f.face.open = openness(AgentBotScript::blinkTimes(seedFor(variant, 28674), 27), age, 27);
    f.bot = 1;
    return f;
}

enum class ActKind { glance, tilt, stretch, wiggle, squint, widen, inspect };

// Start and length are seconds within the 12 s loop. Only glance reads the gaze, and only tilt and
// inspect read the side.
struct Act {
    ActKind kind;
    double start;
    double length;
    double side;
    double gazeX;
    double gazeY;
};

// Draws one weighted gesture for each 4 s slot. All draws come from one generator in a fixed
// order, so adding, dropping or moving one changes what the later draws produce.
std::array<Act, 3> plainActs(int variant) {
    struct KindRow {
        ActKind kind;
        double weight;
        double length;
    };
    // The weights add up to 18, the factor used for the pick below, so both must change together.
    // Glance has length 0 here because its length is drawn separately.
    constexpr std::array<KindRow, 7> kinds{{{ActKind::glance, 5, 0},
                                            {ActKind::tilt, 3, 1.1},
                                            {ActKind::stretch, 2, 0.55},
                                            {ActKind::wiggle, 2, 0.6},
                                            {ActKind::squint, 2, 1.2},
                                            {ActKind::widen, 2, 0.9},
                                            {ActKind::inspect, 2, 1.5}}};
    AgentBotSplitMix rng(seedFor(variant, 28675));
    std::array<Act, 3> acts{};
    for (int i = 0; i < 3; ++i) {
        const double pick = rng.unit() * 18;
        ActKind kind = ActKind::glance;
        double length = 0;
        double cumulative = 0;
        bool found = false;
        // Walks the running sum: a pick of 8.5 passes glance at 5 and tilt at 8, then lands on
        // stretch at 10.
        for (const auto& row : kinds) {
            cumulative += row.weight;
            if (pick < cumulative) {
                kind = row.kind;
                length = row.length;
                found = true;
                break;
            }
        }
        if (!found)
            kind = ActKind::glance;
        if (kind == ActKind::glance)
            length = 1.1 + 0.7 * rng.unit();
        // Keeps the gesture between 0.5 and 3.5 s of its slot, so gestures cannot overlap or cross
        // the loop's end. A 1.1 s tilt in slot 1 starts between 4.5 and 6.4 s.
        const double start = 4 * i + 0.5 + (3 - length) * rng.unit();
        const double theta = 2 * pi * rng.unit();
        const double side = rng.unit() < 0.5 ? -1 : 1;
        acts[static_cast<std::size_t>(i)] = {kind, start,           length,
                                             side, std::cos(theta), 0.7 * std::sin(theta)};
    }
    return acts;
}

AgentBotFrame plainFrame(double age, int variant) {
    AgentBotFrame f;
    breathe(f.pose, age);
    double eyeFactor = 1;
    const double x = std::fmod(age, 12);
    for (const auto& act : plainActs(variant)) {
        if (!(act.start <= x && x < act.start + act.length))
            continue;
        const double h = (x - act.start) / act.length;
        // Rises over the first 22 % of the gesture, holds at 1 and falls over the last 22 %, so
        // the pose leaves and returns to neutral without a jump.
        const double o = AgentBotEase::inOut(std::min({h / 0.22, (1 - h) / 0.22, 1.0}));
        switch (act.kind) {
        case ActKind::glance:
            f.face.look += 0.8 * act.gazeX * o;
            f.face.lookY += act.gazeY * o;
            break;
        case ActKind::tilt:
            f.pose.rotation += 9 * act.side * o;
            break;
        case ActKind::stretch: {
            const double t = std::sin(pi * h);
            f.pose.scaleY *= 1 + 0.06 * t;
            f.pose.scaleX *= 1 - 0.04 * t;
            break;
        }
        case ActKind::wiggle:
            // Three full swings that shrink from 8 degrees to nothing; the sine is 0 at both ends.
            f.pose.rotation += (1 - h) * 8 * std::sin(6 * pi * h);
            break;
        case ActKind::squint:
            eyeFactor = 1 - 0.55 * o;
            break;
        case ActKind::widen:
            f.face.wide = 1 + 0.2 * o;
            break;
        case ActKind::inspect:
            f.face.look += 0.6 * act.side * o;
            f.face.lean = act.side * o;
            break;
        }
    }
    // Multiplying lets a blink close the eyes completely even during a squint.
    f.face.open = eyeFactor * openness(AgentBotScript::blinkTimes(seedFor(variant, 28676), 12), age, 12);
    f.bot = 1;
    return f;
}

// Shakes for 0.55 s at the start of each period and is still for the rest. At age 4.0 the
// remainder is 2.8 - 2.6 = 0.2, so the second knock is under way.
double permissionKnock(double age) {
    const auto& t = permissionTiming;
    if (age < t.s)
        return 0;
    const double a = age < t.l ? std::fmod(age - t.s, t.p) : std::fmod(age - t.l, t.q);
    if (a >= 0 && a < 0.55) {
        const double u = a / 0.55;
        return (1 - u) * 8 * std::sin(5 * pi * u);
    }
    return 0;
}

// Leans to 12 degrees, then swings to -12 at the start of each period and back at its half, so
// every period begins and ends at 12. At age 10 the remainder is 6.2 - 5.2 = 1.0, past the 0.4 s
// swing, giving -12.
double questionTilt(double age) {
    const auto& t = questionTiming;
    if (age < 1.2)
        return 0;
    if (age < t.s)
        return 12 * ramp((age - 1.2) / 0.4);
    const double a = age < t.l ? std::fmod(age - t.s, t.p) : std::fmod(age - t.l, t.q);
    const double half = age < t.l ? t.p / 2 : t.q / 2;
    if (a < half)
        return 12 - 24 * ramp(a / 0.4);
    return -12 + 24 * ramp((a - half) / 0.4);
}

AgentBotFrame attentionFrame(AgentBotLook look, double age) {
    const bool permission = look == AgentBotLook::permission;
    const double s = permission ? permissionTiming.s : questionTiming.s;
    AgentBotFrame f;
    double stretchY = 1;
    double stretchX = 1;
    if (age < 0.3) {
        const double g = age / 0.3;
        const double w = std::sin(pi * g);
        // Negative is up, and the parabola peaks halfway at 1.04 * 0.25 = 0.26 before landing at
        // 0.
        f.pose.y = -1.04 * g * (1 - g);
        stretchY = 1 + 0.08 * w;
        stretchX = 1 - 0.05 * w;
    }
    // The age is capped because outBack keeps growing past 1. The body overshoots and then settles
    // at 1.12 times its size.
    const double growth = 1 + 0.12 * AgentBotEase::outBack(std::min(age / 0.35, 1.0));
    f.pose.scaleX = stretchX * growth;
    f.pose.scaleY = stretchY * growth;
    f.pose.rotation = permission ? permissionKnock(age) : questionTilt(age);
    f.face.wide = 1.22;
    f.sign = permission ? AgentBotSign::exclamation : AgentBotSign::question;
    f.signAlpha = AgentBotEase::clamp((age - 0.15) / 0.15, 0, 1);
    f.bot = ramp(4 * age);
    f.keptLift = 0.03;
    // The 0.8 s pulse fades out linearly by the end of the intro, leaving a constant 1.22.
    f.keptScale = 1.22 + 0.08 * std::max(1 - age / s, 0.0) * std::sin(2 * pi * age / 0.8);
    return f;
}

// Expects an age below 2.4, the moment the weight has faded to 0 and frame() switches to an empty
// frame.
AgentBotFrame doneFrame(double age) {
    AgentBotFrame f;
    if (age < 0.6) {
        const double s = std::sin(pi * age / 0.6);
        f.pose.y = -0.1 * s;
        f.pose.scaleX = f.pose.scaleY = 1 + 0.2 * s;
    }
    // The smaller of the two ramps wins: the smile appears within 0.08 s, holds, and fades from
    // 1.15 to 1.25 s.
    f.face.smile = AgentBotEase::clamp(std::min((1.25 - age) / 0.1, age / 0.08), 0, 1);
    f.bot = ramp(4 * age) * (1 - ramp((age - 2.1) / 0.3));
    return f;
}

// Shakes sideways for 0.5 s, then sags, holds and recovers by 1.5 s, where frame() takes over with
// an empty frame.
AgentBotFrame failedFrame(double age, bool crossesEyes) {
    AgentBotFrame f;
    double sag = 0;
    if (age >= 0.5 && age < 0.75)
        sag = ramp((age - 0.5) * 4);
    else if (age >= 0.75 && age < 1.2)
        sag = 1;
    else if (age >= 1.2 && age < 1.5)
        sag = 1 - ramp((age - 1.2) / 0.3);
    if (age >= 0 && age < 0.5)
        f.pose.x = (1 - 2 * age) * 0.05 * std::sin(12 * pi * age);
    f.pose.y = 0.02 * sag;
    f.pose.rotation = 6 * sag;
    f.face.lookY = 0.35 * sag;
    const double k = AgentBotEase::clamp(age / 0.1, 0, 1);
    if (crossesEyes) {
        f.face.open = 1;
        f.face.crossed = k;
    } else {
        f.face.open = 1 - 0.55 * k;
        f.face.crossed = 0;
    }
    f.bot = ramp(age / 0.15) * (1 - ramp((age - 1.25) * 4));
    f.sign = AgentBotSign::cross;
    // The cross switches on and off without fading, at half weight: visible from about 0.075 to
    // 1.375 s.
    f.signAlpha = f.bot > 0.5 ? 1 : 0;
    return f;
}

} // namespace

// Relies on unsigned arithmetic wrapping at 64 bits; the state moves by a constant step and only
// the returned copy is mixed.
std::uint64_t AgentBotSplitMix::next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53 and
// never 1.
double AgentBotSplitMix::unit() {
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

double AgentBotEase::clamp(double x, double lo, double hi) {
    return std::min(std::max(x, lo), hi);
}

// Expects 0 to 1. The two parabolas meet at 0.5 with equal value and slope.
double AgentBotEase::inOut(double t) {
    return t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
}

double AgentBotEase::out(double t) {
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

// Passes 1 before settling there: t = 0.5 already gives about 1.088.
double AgentBotEase::outBack(double t) {
    const double u = t - 1;
    return 1 + 2.70158 * u * u * u + 1.70158 * u * u;
}

// The first blink comes at 0.8 to 2.4 s and later ones 2.2 to 4.5 s apart. Stopping 0.4 s before
// the end lets the last 0.17 s blink finish before the loop wraps. A loop of 1.2 s or less gets
// none.
std::vector<double> AgentBotScript::blinkTimes(std::uint64_t seed, double loopLength) {
    AgentBotSplitMix rng(seed);
    std::vector<double> times;
    double t = 0.8 + 1.6 * rng.unit();
    while (t < loopLength - 0.4) {
        times.push_back(t);
        t += 2.2 + 2.3 * rng.unit();
    }
    return times;
}

// Must equal the lengths written in the three looping frame functions; 0 means the look has no
// single loop.
double AgentBotScript::loopLength(AgentBotLook look) {
    switch (look) {
    case AgentBotLook::thinking:
        return 15;
    case AgentBotLook::tool:
        return 27;
    case AgentBotLook::plain:
        return 12;
    default:
        return 0;
    }
}

std::vector<AgentBotScript::Segment> AgentBotScript::segments(AgentBotLook look) {
    switch (look) {
    case AgentBotLook::thinking:
    case AgentBotLook::tool:
    case AgentBotLook::plain:
        return {{0, loopLength(look), std::nullopt}};
    case AgentBotLook::done:
        return {{0, 2.4, 1}};
    case AgentBotLook::failed:
        return {{0, 1.5, 1}};
    case AgentBotLook::permission:
    case AgentBotLook::question: {
        const auto& t = look == AgentBotLook::permission ? permissionTiming : questionTiming;
        // Intro once, n quick periods, then the slow period without end, each starting where the
        // one before stops.
        return {{0, t.s, 1}, {t.s, t.p, t.n}, {t.l, t.q, std::nullopt}};
    }
    default:
        return {};
    }
}

// Looks that fall to the default, such as thinking or done, keep a robot weight of 0.
AgentBotFrame AgentBotScript::rest(AgentBotLook look) {
    AgentBotFrame f;
    switch (look) {
    case AgentBotLook::permission:
        f.sign = AgentBotSign::exclamation;
        f.bot = 1;
        break;
    case AgentBotLook::question:
        f.sign = AgentBotSign::question;
        f.bot = 1;
        break;
    case AgentBotLook::asleep:
        f.face.open = 0;
        f.sign = AgentBotSign::z;
        f.bot = 1;
        break;
    case AgentBotLook::stale:
        f.opacity = 0.5;
        break;
    default:
        break;
    }
    return f;
}

// Only the looping looks use the variant, and only failed uses crossesEyes.
AgentBotFrame AgentBotScript::frame(AgentBotLook look, double age, int variant, bool crossesEyes) {
    age = std::max(age, 0.0);
    switch (look) {
    case AgentBotLook::stale: {
        AgentBotFrame f;
        f.opacity = 0.5;
        return f;
    }
    case AgentBotLook::idle:
    case AgentBotLook::offline:
        return {};
    case AgentBotLook::asleep: {
        AgentBotFrame f;
        f.face.open = 0;
        f.sign = AgentBotSign::z;
        f.bot = 1;
        return f;
    }
    case AgentBotLook::done:
        return age >= 2.4 ? AgentBotFrame{} : doneFrame(age);
    case AgentBotLook::failed:
        return age >= 1.5 ? AgentBotFrame{} : failedFrame(age, crossesEyes);
    case AgentBotLook::thinking:
        return thinkingFrame(age, variant);
    case AgentBotLook::tool:
        return toolFrame(age, variant);
    case AgentBotLook::plain:
        return plainFrame(age, variant);
    case AgentBotLook::permission:
    case AgentBotLook::question:
        return attentionFrame(look, age);
    }
    return {};
}

} // namespace zentrova::app
