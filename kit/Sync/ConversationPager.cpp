/*
 * Picks the next fetch by walking the chain's paging order and stopping at the first member that
 * still needs one; it keeps no state, so the caller updates the member states between calls.
 */
#include "kit/Sync/ConversationPager.hpp"

namespace zentrova::kit {

ConversationPager::Step ConversationPager::nextStep(const domain::ConversationChain& chain,
                                                    const std::map<std::string, MemberState>& state,
                                                    const std::set<std::string>& skipping) {
    for (const auto& id : chain.pagingOrder()) {
        if (skipping.contains(id))
            continue;
        auto found = state.find(id);
        // A member with no entry counts as not loaded.
        if (found == state.end() || !found->second.isLoaded)
            return Step::open(id);
        if (found->second.hasOlder)
            return Step::loadOlder(id);
    }
    return Step::done();
}

} // namespace zentrova::kit
