/*
 * Keeps one read mark for each session in a map ordered by id, with rules that let a mark only
 * move forward. A local mark enters through record, which validates it, while merged folds in
 * another state entry by entry through mergeMark. These paths and fromMarks end in trim, which
 * holds the map to maxEntries. Neither mergeMark nor fromMarks validates, so their input must have
 * been checked before.
 */
#include "kit/ReadMarks/ReplyReadState.hpp"

#include <algorithm>
#include <vector>

namespace zentrova::kit {

namespace {

bool isIDByte(unsigned char c) {
    return c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::set<std::string> ReplyReadState::sessionIDs() const {
    std::set<std::string> ids;
    for (const auto& [id, mark] : replies_)
        ids.insert(id);
    return ids;
}

std::int64_t ReplyReadState::through(std::string_view sessionID) const {
    // The map's transparent std::less<> lets a string_view be looked up without building a
    // std::string.
    const auto found = replies_.find(sessionID);
    return found == replies_.end() ? 0 : found->second.through;
}

bool ReplyReadState::covers(std::string_view sessionID, std::int64_t latest) const {
    return latest > 0 && through(sessionID) >= latest;
}

bool ReplyReadState::isValid(std::string_view sessionID, const Mark& mark) {
    return !sessionID.empty() && sessionID.size() <= maxSessionIDBytes &&
           std::all_of(sessionID.begin(), sessionID.end(),
                       [](char c) { return isIDByte(static_cast<unsigned char>(c)); }) &&
           mark.through >= 1 && mark.through <= maxThrough && mark.updatedAt >= 0;
}

bool ReplyReadState::record(std::string_view sessionID, std::int64_t through, std::int64_t updatedAt) {
    const Mark mark{through, updatedAt};
    if (!isValid(sessionID, mark))
        return false;
    const auto found = replies_.find(sessionID);
    // An equal `through` is refused too, even with a newer updatedAt: with 7 held, recording 7
    // returns false and 8 is taken.
    if (found != replies_.end() && found->second.through >= through)
        return false;
    replies_.insert_or_assign(std::string(sessionID), mark);
    trim();
    // With 512 newer marks already held, trim may have dropped the mark just added, so the answer
    // comes from a fresh lookup.
    return replies_.find(sessionID) != replies_.end();
}

void ReplyReadState::mergeMark(const std::string& sessionID, const Mark& mark) {
    const auto [position, inserted] = replies_.try_emplace(sessionID, mark);
    if (inserted)
        return;
    Mark& held = position->second;
    if (mark.through > held.through || (mark.through == held.through && mark.updatedAt > held.updatedAt))
        held = mark;
}

ReplyReadState ReplyReadState::merged(const ReplyReadState& other) const {
    ReplyReadState out = *this;
    for (const auto& [id, mark] : other.replies_)
        out.mergeMark(id, mark);
    out.trim();
    return out;
}

ReplyReadState ReplyReadState::fromMarks(std::map<std::string, Mark, std::less<>> replies) {
    ReplyReadState out;
    out.replies_ = std::move(replies);
    out.trim();
    return out;
}

void ReplyReadState::trim() {
    if (replies_.size() <= maxEntries)
        return;
    std::vector<const std::pair<const std::string, Mark>*> order;
    order.reserve(replies_.size());
    for (const auto& entry : replies_)
        order.push_back(&entry);
    // Newest first; equal stamps by session id, so the largest ids go first among the oldest.
    std::nth_element(order.begin(), order.begin() + maxEntries, order.end(),
                     [](const auto* a, const auto* b) {
                         // The order must leave no ties between different entries, so that equal
                         // maps lose the same sessions on each device.
                         if (a->second.updatedAt != b->second.updatedAt)
                             return a->second.updatedAt > b->second.updatedAt;
                         return a->first < b->first;
                     });
    // The ids are copied first, so that erase is not handed a key that lives inside the entry it
    // destroys.
    std::vector<std::string> dropped;
    for (auto it = order.begin() + maxEntries; it != order.end(); ++it)
        dropped.push_back((*it)->first);
    for (const auto& id : dropped)
        replies_.erase(id);
}

} // namespace zentrova::kit
