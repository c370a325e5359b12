/*
 * Reduces a snapshot to one phase through an ordered chain of early returns, then derives the
 * probing rules from that phase alone.
 */
#include "kit/LocalPreview/LocalPreviewPhase.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

LocalPreviewPhase LocalPreviewPhase::resolve(const LocalPreviewSnapshot& s) {
    // Checked before the share, so this block wins even while a share exists.
    if (s.block == LocalPreviewBlock::portNotAllowed)
        return {Blocked{LocalPreviewBlock::portNotAllowed}};
    if (s.hasShare) {
        if (s.shareServing)
            return {Live{}};
        // A share that does not serve and has no block counts as paused by the background.
        return {Paused{s.block.value_or(LocalPreviewBlock::background)}};
    }
    if (s.sharing)
        return {Sharing{}};
    if (s.block)
        return {Blocked{*s.block}};
    if (s.ended)
        return {Ended{*s.ended}};
    // An empty error text does not count as a failure; the probe decides then.
    if (s.error && !s.error->empty())
        return {Failed{*s.error}};
    switch (s.probe) {
    case LocalPortProbe::unknown:
        return {Checking{}};
    case LocalPortProbe::noListener:
        return {WaitingForService{s.canAskAgent, s.hasScreenshot}};
    case LocalPortProbe::listening:
        return {ReadyToShare{}};
    case LocalPortProbe::failed:
        break;
    }
    return {Failed{KitResources::tr("电脑暂时没有回应，请确认电脑在线后重试。")}};
}

bool LocalPreviewPhase::keepsProbing() const {
    // The phases left out are Sharing, Live, Paused, Ended and Blocked.
    return as<Checking>() || as<WaitingForService>() || as<ReadyToShare>() || as<Failed>();
}

double LocalPreviewPhase::probeInterval() const {
    return as<Checking>() || as<WaitingForService>() ? 3.0 : 5.0;
}

} // namespace zentrova::kit
