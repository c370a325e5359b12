#pragma once
// Lets the domain glossary translate its words through the kit's string tables.

namespace zentrova::kit {

struct GlossaryLocalization {
    /// Installs a translator that maps a glossary word to the kit's text for it in the interface
    /// language (the word itself when the table has none). The application calls it once at start.
    static void install();
};

} // namespace zentrova::kit
