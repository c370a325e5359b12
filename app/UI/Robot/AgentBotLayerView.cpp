/*
 * Plays a robot's looks as keyframe animations on a fixed tree of layers. show() is the way in: it
 * captures the values on screen, installs pictures and layout, sets the resting values, then
 * samples AgentBotScript into one animation per changing track, with a short blend from the
 * captured values. Time comes from the injected clock and is converted through the root layer,
 * whose speed and offsets also carry the pause. Vertical positions are flipped against the spec,
 * because the layers count y upwards.
 */
#include "app/UI/Robot/AgentBotLayerView.hpp"

#include "app/UI/Robot/AgentBotGeometry.hpp"
#include "app/UI/Robot/AgentBotSpecs.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

namespace {

constexpr double samplesPerSecond = 24;
// A track whose samples differ by no more than this gets no animation; the layer's resting value
// stands in for it.
constexpr double unchanged = 0.000001;

std::shared_ptr<ui::Layer> makeLayer(ui::Layer& parent) {
    auto layer = std::make_shared<ui::Layer>();
    parent.addSublayer(layer);
    return layer;
}

// Pictures count as the same when agent, ground and pixel size agree; a difference in anything
// else does not get them reinstalled.
bool sameArt(const std::optional<AgentBotArt>& shown, const AgentBotArt& art) {
    return shown && shown->agentID == art.agentID && shown->ground == art.ground &&
           shown->markPx == art.markPx;
}

ui::RGBA eyeColor(const AgentBotSpec& spec) {
    const auto c = spec.eyeColor.value_or(AgentBotSpecs::darkCut);
    return {c.red, c.green, c.blue, 1};
}

} // namespace

// Builds the whole tree once; later calls only change its layers. The sign hangs on the root
// rather than on the motion layer, so the robot's rotation, scaling and opacity do not reach it.
AgentBotLayerView::AgentBotLayerView(MediaClock clock)
    : clock_(std::move(clock)) {
    root_ = std::make_shared<ui::Layer>();
    motion_ = makeLayer(*root_);
    sign_ = makeLayer(*root_);
    sign_->nearestFilter = true;
    logo_ = makeLayer(*motion_);
    body_ = makeLayer(*motion_);
    face_ = makeLayer(*motion_);
    kept_ = makeLayer(*motion_);
    for (std::size_t i = 0; i < 2; ++i) {
        openEyes_[i] = makeLayer(*motion_);
        smileEyes_[i] = makeLayer(*motion_);
        crossEyes_[i] = makeLayer(*motion_);
        smileEyes_[i]->roundCaps = crossEyes_[i]->roundCaps = true;
    }
}

// Layers that share a track's value. The three forms of an eye move together, and the body's
// opacity also drives the face and the kept piece. Looping animations and blends both go through
// this mapping, so it has to agree with what apply() sets.
std::vector<ui::Layer*> AgentBotLayerView::layersFor(const AgentBotTrack& track) const {
    using K = AgentBotTrack::Kind;
    const auto i = static_cast<std::size_t>(track.eye);
    switch (track.kind) {
    case K::eyeX:
    case K::eyeY:
        return {openEyes_[i].get(), smileEyes_[i].get(), crossEyes_[i].get()};
    case K::eyeW:
    case K::eyeH:
    case K::eyeCorner:
    case K::eyeOpen:
        return {openEyes_[i].get()};
    case K::eyeSmile:
        return {smileEyes_[i].get()};
    case K::eyeCross:
        return {crossEyes_[i].get()};
    case K::logoOpacity:
        return {logo_.get()};
    case K::bodyOpacity:
        return {body_.get(), face_.get(), kept_.get()};
    case K::faceTX:
    case K::faceTY:
        return {face_.get()};
    case K::keptTY:
    case K::keptScale:
        return {kept_.get()};
    case K::signTX:
    case K::signTY:
    case K::signOpacity:
        return {sign_.get()};
    default:
        return {motion_.get()};
    }
}

std::vector<const ui::Layer*> AgentBotLayerView::layers(const AgentBotTrack& track) const {
    const auto found = layersFor(track);
    return {found.begin(), found.end()};
}

// Values on screen right now, keyed by track name. addAnimations looks them up through
// track.name() and skips a track it cannot find, so a key spelled differently loses that track's
// blend. The open eye stands for the position of all three forms, and scaleX for the kept piece's
// even scaling.
std::map<std::string, double> AgentBotLayerView::presentationValues() const {
    const double now = clock_();
    std::map<std::string, double> out;
    const auto motion = motion_->presentation(now);
    const auto face = face_->presentation(now);
    const auto kept = kept_->presentation(now);
    const auto sign = sign_->presentation(now);
    out["motionTX"] = motion.transform.translationX;
    out["motionTY"] = motion.transform.translationY;
    out["motionRot"] = motion.transform.rotation;
    out["motionSX"] = motion.transform.scaleX;
    out["motionSY"] = motion.transform.scaleY;
    out["motionOpacity"] = motion.opacity;
    out["logoOpacity"] = logo_->presentation(now).opacity;
    out["bodyOpacity"] = body_->presentation(now).opacity;
    out["faceTX"] = face.transform.translationX;
    out["faceTY"] = face.transform.translationY;
    out["keptTY"] = kept.transform.translationY;
    out["keptScale"] = kept.transform.scaleX;
    out["signTX"] = sign.transform.translationX;
    out["signTY"] = sign.transform.translationY;
    out["signOpacity"] = sign.opacity;
    for (int i = 0; i < 2; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto open = openEyes_[index]->presentation(now);
        const auto suffix = "(" + std::to_string(i) + ")";
        out["eyeX" + suffix] = open.position.x;
        out["eyeY" + suffix] = open.position.y;
        out["eyeW" + suffix] = open.bounds.width;
        out["eyeH" + suffix] = open.bounds.height;
        out["eyeCorner" + suffix] = open.cornerRadius;
        out["eyeOpen" + suffix] = open.opacity;
        out["eyeSmile" + suffix] = smileEyes_[index]->presentation(now).opacity;
        out["eyeCross" + suffix] = crossEyes_[index]->presentation(now).opacity;
    }
    return out;
}

// Walks the tree until it meets an animation that has not ended. One without a repeat count never
// ends, and one that begins later counts too, since its elapsed time is still negative. A duration
// of 0.5 repeated 3 times ends 1.5 after its begin time.
bool AgentBotLayerView::isAnimating() const {
    if (isPaused_)
        return false;
    const double now = clock_();
    std::vector<const ui::Layer*> stack{root_.get()};
    while (!stack.empty()) {
        const auto* layer = stack.back();
        stack.pop_back();
        const double local = layer->convertFromHostTime(now);
        for (const auto& key : layer->animationKeys()) {
            const auto* animation = layer->animation(key);
            const double total =
                animation->repeatCount ? animation->duration * *animation->repeatCount : INFINITY;
            if (local - animation->beginTime < total)
                return true;
        }
        for (const auto& sublayer : layer->sublayers())
            stack.push_back(sublayer.get());
    }
    return false;
}

void AgentBotLayerView::installPictures(const AgentBotArt& art) {
    logo_->contents = art.logo;
    body_->contents = art.body;
    face_->contents = art.faceDecor;
    kept_->contents = art.kept;
    const auto color = eyeColor(art.spec);
    for (std::size_t i = 0; i < 2; ++i) {
        openEyes_[i]->backgroundColor = color;
        smileEyes_[i]->strokeColor = color;
        crossEyes_[i]->strokeColor = color;
    }
}

// Sets the geometry that depends only on size and art. At size 100 the mark is 76 and the picture
// 121.6 wide, so it reaches 10.8 beyond the view on each side.
void AgentBotLayerView::layoutLayers() {
    if (!art_)
        return;
    const auto& spec = art_->spec;
    const double mark = 0.76 * size_;
    const double extent = 1.6 * mark;
    root_->bounds = {0, 0, size_, size_};
    root_->anchorPoint = {0, 0};
    root_->position = {0, 0};
    motion_->bounds = {0, 0, extent, extent};
    motion_->position = {size_ / 2, size_ / 2};
    // Picture pixels per point, with the divisor held at 1 or more so that a size of zero does not
    // divide by zero.
    const double scale = art_->extentPx / std::max(extent, 1.0);
    for (auto* layer : {logo_.get(), body_.get(), face_.get(), kept_.get()}) {
        layer->bounds = {0, 0, extent, extent};
        layer->contentsScale = scale;
        layer->anchorPoint = {0.5, 0.5};
        layer->position = {extent / 2, extent / 2};
    }
    // Puts the anchor on the settled body centre. The position is the same fraction of the extent,
    // so the picture does not move when the anchor does. A centre y of 0.5 with a settle of 0.08
    // gives 1 - 0.88 / 1.6 = 0.45.
    body_->anchorPoint = {(spec.center.x + 0.3) / 1.6, 1 - (spec.center.y + spec.settle + 0.3) / 1.6};
    body_->position = {body_->anchorPoint.x * extent, body_->anchorPoint.y * extent};
    if (spec.keeps) {
        const auto& k = *spec.keeps;
        kept_->anchorPoint = {(k.x + k.width / 2 + 0.3) / 1.6,
                              1 - (k.y + k.height / 2 + spec.settle + 0.3) / 1.6};
        kept_->position = {kept_->anchorPoint.x * extent, kept_->anchorPoint.y * extent};
    }
    // Smile and cross keep the shape they have on a neutral face. No track reshapes them; while a
    // look plays, only their position and opacity change.
    const auto neutral = AgentBotGeometry::eyes(spec, AgentBotFace{});
    const auto boxes = neutral.boxes();
    for (std::size_t i = 0; i < 2; ++i) {
        const double h = mark * boxes[i].smileHalf;
        ui::Path smile;
        // The signs of y are the reverse of those in the still view, because y points up here;
        // both draw the same arch.
        smile.moveTo({-h, -0.45 * 0.95 * h}).quadTo({0, 1.1 * 0.95 * h}, {h, -0.45 * 0.95 * h});
        smileEyes_[i]->shapePath = smile;
        smileEyes_[i]->lineWidth = mark * boxes[i].smileStroke;
        const double k = mark * boxes[i].crossReach;
        ui::Path cross;
        cross.moveTo({-k, -k}).lineTo({k, k}).moveTo({-k, k}).lineTo({k, -k});
        crossEyes_[i]->shapePath = cross;
        crossEyes_[i]->lineWidth = mark * boxes[i].crossStroke;
        for (auto* layer : {smileEyes_[i].get(), crossEyes_[i].get()}) {
            // A box centred on the path's origin, so that the layer's position is the centre of
            // the eye.
            layer->bounds = {-1, -1, 2, 2};
            layer->anchorPoint = {0.5, 0.5};
        }
    }
}

void AgentBotLayerView::removeAnimations() {
    for (auto* layer : {motion_.get(), logo_.get(), body_.get(), face_.get(), kept_.get(), sign_.get()})
        layer->removeAllAnimations();
    for (std::size_t i = 0; i < 2; ++i)
        for (auto* layer : {openEyes_[i].get(), smileEyes_[i].get(), crossEyes_[i].get()})
            layer->removeAllAnimations();
    animationCount_ = 0;
}

// The frame that shows where no animation runs. A one-shot look ends at idle rest, so that is what
// remains once it has played. Other looks with segments take the start of their last one, which
// also supplies the tracks that hold still there and get no animation.
AgentBotFrame AgentBotLayerView::modelFrame(AgentBotLook look) const {
    if (AgentBotLooks::isOneShot(look))
        return AgentBotScript::rest(AgentBotLook::idle);
    const auto segments = AgentBotScript::segments(look);
    if (!segments.empty())
        return AgentBotScript::frame(look, segments.back().start, variant_,
                                     art_ ? art_->spec.crossesEyes : true);
    return AgentBotScript::rest(look);
}

// Writes resting values only; animations already on the layers are left alone, which is why show()
// removes them beforehand.
void AgentBotLayerView::apply(const AgentBotValues& v) {
    motion_->opacity = v.motionOpacity;
    motion_->transform = {v.motionTX, v.motionTY, v.motionRot, v.motionSX, v.motionSY};
    logo_->opacity = v.logoOpacity;
    body_->opacity = face_->opacity = kept_->opacity = v.bodyOpacity;
    face_->transform = {v.faceTX, v.faceTY, 0, 1, 1};
    kept_->transform = {0, v.keptTY, 0, v.keptScale, v.keptScale};
    for (std::size_t i = 0; i < 2 && i < v.eyes.size(); ++i) {
        const auto& eye = v.eyes[i];
        openEyes_[i]->bounds = {0, 0, eye.width, eye.height};
        openEyes_[i]->cornerRadius = eye.corner;
        openEyes_[i]->opacity = eye.open;
        smileEyes_[i]->opacity = eye.smile;
        crossEyes_[i]->opacity = eye.cross;
        for (auto* layer : {openEyes_[i].get(), smileEyes_[i].get(), crossEyes_[i].get()})
            layer->position = {eye.x, eye.y};
    }
    sign_->opacity = v.signOpacity;
    sign_->transform = {v.signTX, v.signTY, 0, 1, 1};
}

// Needs art_ and size_ to be current. The ellipsis loads one image per lit state, which
// addAnimations then cycles; other signs load just the one for `lit`. Without art, sign or image
// the layer stays empty.
void AgentBotLayerView::installSign(std::optional<AgentBotSign> sign, int lit) {
    signImages_.clear();
    sign_->removeAnimation("contents");
    sign_->contents.reset();
    if (!art_ || !sign)
        return;
    const int cell = AgentBotSignArt::cell(art_->markPx);
    std::vector<int> lits =
        sign == AgentBotSign::ellipsis ? std::vector<int>{0, 1, 2} : std::vector<int>{lit};
    for (int value : lits)
        if (auto image = AgentBotSignArt::image(*sign, value, cell, art_->ground))
            signImages_.push_back(*image);
    if (signImages_.empty())
        return;
    const auto foot = AgentBotGeometry::signFoot(art_->spec, art_->top);
    const double m = art_->extentPx / 1.6;
    // Same pixel limits as in the still view. With 100 pixels per mark, a cell of 4 and a foot at
    // y = -0.25, the wanted bottom of 5 is pushed down to 2 + 28 = 30, so the top sits at 2.
    const double x = std::max(std::min(std::round((foot.x + 0.3) * m), art_->extentPx - 1.0 - 5 * cell), 1.0);
    const double bottom = std::max(std::round(m * (foot.y + 0.3)), std::ceil(m * (0.3 - 0.28)) + 7 * cell);
    const double top = bottom - 7 * cell;
    const double extent = 1.6 * 0.76 * size_;
    const double p = art_->extentPx / extent;
    const double w = signImages_.front().width();
    const double h = signImages_.front().height();
    sign_->bounds = {0, 0, w / p, h / p};
    sign_->anchorPoint = {0.5, 0.5};
    // The image begins one pixel before the first cell, hence the - 1. The vertical term is
    // subtracted from the size to turn it into upward y.
    sign_->position = {size_ / 2 - extent / 2 + (x - 1) / p + w / p / 2,
                       size_ - (size_ / 2 - extent / 2 + (top - 1) / p + h / p / 2)};
    sign_->contents = signImages_.front();
    sign_->contentsScale = p;
}

// Relies on show() having set the model values, the sign images and a running root clock.
void AgentBotLayerView::addAnimations(AgentBotLook look, const AgentBotArt& art,
                                      const std::optional<std::map<std::string, double>>& capture) {
    const double now = clock_();
    const auto& host = *root_;
    const bool crossesEyes = art.spec.crossesEyes;
    auto sample = [&](double age) {
        return AgentBotValues(art, AgentBotScript::frame(look, age, variant_, crossesEyes), size_);
    };
    const auto segments = AgentBotScript::segments(look);
    const bool cyclic = AgentBotLooks::isWorking(look);
    const double period = AgentBotScript::loopLength(look);
    // A working look is tied to the clock instead of to the moment it was shown, so robots with
    // the same look move in step. With a period of 3 and now = 10 the cycle began at 9 and the
    // phase is 1.
    const double cycleStart = cyclic ? period * std::floor(now / period) : now;
    const double phase = now - cycleStart;

    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        const auto ages = sampleAges(segment);
        const int n = static_cast<int>(ages.size()) - 1;
        std::vector<AgentBotValues> samples;
        samples.reserve(ages.size());
        for (double age : ages)
            samples.push_back(sample(age));
        // After a pause the root's time lags the clock, so begin times have to be converted into
        // it; raw clock times would start the animation late.
        const double begin = host.convertFromHostTime(cyclic ? cycleStart : now + segment.start);
        for (const auto& track : AgentBotTrack::all()) {
            std::vector<ui::LayerValue> values;
            double least = INFINITY, most = -INFINITY;
            for (const auto& s : samples) {
                const double v = track.valueIn(s);
                least = std::min(least, v);
                most = std::max(most, v);
                values.emplace_back(v);
            }
            if (most - least <= unchanged)
                continue;
            ui::KeyframeAnimation animation;
            animation.keyPath = track.keyPath();
            animation.values = std::move(values);
            for (int j = 0; j <= n; ++j)
                animation.keyTimes.push_back(static_cast<double>(j) / n);
            animation.duration = segment.length;
            animation.beginTime = begin;
            animation.repeatCount =
                segment.repeatCount ? std::optional<double>(*segment.repeatCount) : std::nullopt;
            for (auto* layer : layersFor(track)) {
                // The segment number keeps one track's animations for successive segments under
                // separate keys.
                layer->addAnimation(animation, "bot." + track.name() + "." + std::to_string(i));
                ++animationCount_;
            }
        }
    }

    if (capture) {
        // Age at which the new look starts: inside the running cycle for a working look, otherwise
        // the start of the first segment.
        const double offset = cyclic ? phase : segments.empty() ? 0 : segments.front().start;
        std::vector<AgentBotValues> targets;
        // Nine moments of the new look across the blend. The goal is sampled as it moves, so the
        // blend runs towards where the looping animation will be and not towards a fixed pose.
        for (int k = 0; k <= 8; ++k)
            targets.push_back(sample(k * AgentBotScript::blend / 8 + offset));
        for (const auto& track : AgentBotTrack::all()) {
            const auto found = capture->find(track.name());
            if (found == capture->end())
                continue;
            const double c = found->second;
            std::vector<ui::LayerValue> values;
            std::vector<double> keyTimes;
            double least = INFINITY, most = -INFINITY;
            for (int k = 0; k <= 8; ++k) {
                // Moves from the captured value towards the moving goal by the eased share: from 2
                // towards 10, a share of 0.5 gives 6.
                const double v = c + AgentBotEase::inOut(k / 8.0) *
                                         (track.valueIn(targets[static_cast<std::size_t>(k)]) - c);
                least = std::min(least, v);
                most = std::max(most, v);
                values.emplace_back(v);
                keyTimes.push_back(k / 8.0);
            }
            if (most - least <= unchanged)
                continue;
            ui::KeyframeAnimation animation;
            animation.keyPath = track.keyPath();
            animation.values = std::move(values);
            animation.keyTimes = std::move(keyTimes);
            animation.duration = AgentBotScript::blend;
            animation.beginTime = host.convertFromHostTime(now);
            animation.repeatCount = 1;
            // Blends are not added to animationCount_, which counts the look's own animations and
            // the sign's frames.
            for (auto* layer : layersFor(track))
                layer->addAnimation(animation, "bot.blend." + track.name());
        }
    }

    if (signImages_.size() >= 2) {
        ui::KeyframeAnimation frames;
        frames.keyPath = "contents";
        for (const auto& image : signImages_)
            frames.values.emplace_back(image);
        // Discrete, so the images switch without fading; three of them show for a third of a
        // second each. Starting on a whole second keeps the signs of different robots in step.
        frames.calculation = ui::KeyframeAnimation::Calculation::discrete;
        frames.duration = 1;
        frames.repeatCount = std::nullopt;
        frames.beginTime = host.convertFromHostTime(std::floor(now));
        sign_->addAnimation(frames, "contents");
        ++animationCount_;
    }
}

std::vector<double> AgentBotLayerView::sampleAges(const AgentBotScript::Segment& segment) {
    // At least two steps, so that a very short segment still has a middle and the key times never
    // divide by zero. A length of 1 gives 24 steps and 25 ages; 0.05 would round to 1 and is
    // raised to 2.
    const int n = std::max(static_cast<int>(std::round(segment.length * samplesPerSecond)), 2);
    std::vector<double> ages;
    ages.reserve(static_cast<std::size_t>(n) + 1);
    for (int j = 0; j <= n; ++j)
        ages.push_back(segment.start + segment.length * j / n);
    return ages;
}

// Does nothing when look, size and art are unchanged; a new variant or playOneShot alone has no
// effect. look_ keeps the look that was asked for, even where idle is played in its place.
void AgentBotLayerView::show(const AgentBotArt& art, AgentBotLook look, double size, int variant,
                             bool playOneShot) {
    if (look_ && *look_ == look && size_ == size && sameArt(art_, art))
        return;
    const bool same = sameArt(art_, art);
    // Has to be read before anything below changes the layers or removes their animations.
    // Different art gets no blend, as the old values belong to another body.
    std::optional<std::map<std::string, double>> capture;
    if (same && look_)
        capture = presentationValues();
    art_ = art;
    size_ = size;
    look_ = look;
    variant_ = variant;
    if (!same)
        installPictures(art);
    layoutLayers();
    removeAnimations();
    // Sets the root clock running again before begin times are converted; on a stopped clock they
    // would all come out as the moment of the pause. refreshRunning() at the end pauses again if
    // frozen_ is still set.
    if (isPaused_) {
        root_->speed = 1;
        root_->timeOffset = 0;
        root_->beginTime = 0;
        isPaused_ = false;
    }
    // A one-shot look that is not to be played shows idle instead, sign and animations included.
    const auto effective = AgentBotLooks::isOneShot(look) && !playOneShot ? AgentBotLook::idle : look;
    apply(AgentBotValues(art, modelFrame(effective), size));
    installSign(AgentBotLooks::sign(effective), 0);
    addAnimations(effective, art, capture);
    refreshRunning();
}

void AgentBotLayerView::setFrozen(bool frozen) {
    frozen_ = frozen;
    refreshRunning();
}

// Brings the root clock in line with frozen_; a repeated request returns early, so a pause already
// held keeps its moment.
void AgentBotLayerView::refreshRunning() {
    if (frozen_ == isPaused_)
        return;
    isPaused_ = frozen_;
    const double now = clock_();
    if (isPaused_) {
        // The local time is read while the clock still runs, then held as the offset at speed 0,
        // which freezes every layer below at that moment.
        const double t = root_->convertFromHostTime(now);
        root_->speed = 0;
        root_->timeOffset = t;
    } else {
        const double t = root_->timeOffset;
        root_->speed = 1;
        root_->timeOffset = 0;
        root_->beginTime = 0;
        // With speed and offsets reset first, the conversion yields plain clock time. Paused at
        // 100 and resumed at 130, the begin time becomes 30 and the animations go on from 100
        // without a jump.
        root_->beginTime = root_->convertFromHostTime(now) - t;
    }
}

} // namespace zentrova::app
