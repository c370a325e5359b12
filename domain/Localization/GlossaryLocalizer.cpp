/*
 * Keeps one process-wide resolver behind a mutex. Readers copy the shared pointer under the lock
 * and call the resolver after releasing it, so a resolver may call localize itself, and one that
 * is replaced meanwhile lives until its call ends.
 */
#include "domain/Localization/GlossaryLocalizer.hpp"

#include "domain/Localization/ZVLocalizer.hpp"

#include <mutex>

namespace zentrova::domain {

namespace {

struct Box {
    std::mutex lock;
    std::shared_ptr<const GlossaryLocalizer::Resolver> resolver;
};

Box& box() {
    static Box b;
    return b;
}

} // namespace

void GlossaryLocalizer::install(Resolver resolver) {
    // An empty function is stored as null, since calling it would throw.
    auto next = resolver ? std::make_shared<const Resolver>(std::move(resolver)) : nullptr;
    std::lock_guard guard(box().lock);
    box().resolver = std::move(next);
}

std::string GlossaryLocalizer::localize(const std::string& word) {
    std::shared_ptr<const Resolver> resolver;
    {
        std::lock_guard guard(box().lock);
        resolver = box().resolver;
    }
    return resolver ? (*resolver)(word) : word;
}

GlossaryLocalizer::Resolver GlossaryLocalizer::tableResolver(std::shared_ptr<ZVBundle> bundle,
                                                             ZVLanguage language) {
    // The captured pointer shares ownership of the bundle for as long as the resolver exists.
    return [bundle = std::move(bundle), language](const std::string& word) {
        return ZVLocalizer::format(word, bundle.get(), language, {});
    };
}

} // namespace zentrova::domain
