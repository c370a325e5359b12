/*
 * Answers the text form, weight, push kind and urgency of a transition kind from one constant
 * table. Lookups by kind go through row, while fromRawValue searches the same table by text.
 */
#include "app/Mirror/Transcripts/MirrorTurnCompletion.hpp"

namespace zentrova::app {

namespace {

struct KindRow {
    MirrorTransitionKind kind;
    std::string_view raw;
    int priority;
    watch::PlainPushKind push;
    bool urgent;
};

// Each enumerator has one row. A new one needs its own, or row would answer for it with the done
// row. Permission and question share the highest priority, 2.
constexpr KindRow kindRows[] = {
    {MirrorTransitionKind::done, "done", 0, watch::PlainPushKind::done, false},
    {MirrorTransitionKind::permission, "permission", 2, watch::PlainPushKind::permission, true},
    {MirrorTransitionKind::error, "error", 1, watch::PlainPushKind::error, false},
    {MirrorTransitionKind::question, "question", 2, watch::PlainPushKind::question, true},
};

const KindRow& row(MirrorTransitionKind kind) {
    for (const auto& r : kindRows) {
        if (r.kind == kind) {
            return r;
        }
    }
    return kindRows[0];
}

} // namespace

std::string_view MirrorTransitionKinds::rawValue(MirrorTransitionKind kind) {
    return row(kind).raw;
}

std::optional<MirrorTransitionKind> MirrorTransitionKinds::fromRawValue(std::string_view text) {
    for (const auto& r : kindRows) {
        // The match is exact and case-sensitive, so "Done" gives nothing.
        if (r.raw == text) {
            return r.kind;
        }
    }
    return std::nullopt;
}

int MirrorTransitionKinds::priority(MirrorTransitionKind kind) {
    return row(kind).priority;
}
watch::PlainPushKind MirrorTransitionKinds::pushKind(MirrorTransitionKind kind) {
    return row(kind).push;
}
bool MirrorTransitionKinds::isUrgent(MirrorTransitionKind kind) {
    return row(kind).urgent;
}

} // namespace zentrova::app
