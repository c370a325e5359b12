/*
 * Binds the glossary to the kit's bundle and to the interface language as resolved when the
 * installation runs.
 */
#include "kit/Localization/GlossaryLocalization.hpp"

#include "domain/Localization/GlossaryLocalizer.hpp"
#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

void GlossaryLocalization::install() {
    domain::GlossaryLocalizer::install(
        domain::GlossaryLocalizer::tableResolver(KitResources::bundle(), domain::ZVLanguage::resolved()));
}

} // namespace zentrova::kit
