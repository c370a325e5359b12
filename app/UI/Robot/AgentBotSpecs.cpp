/*
 * Builds the drawing spec for an agent from its id, the ground it stands on and its logo. A table
 * made once holds the specs as used on a dark ground; a light ground gets a copy with certain
 * colours swapped and, where needed, an eye colour filled in. Agents without a logo skip the table
 * and get a tinted rounded square. The colour swaps match by exact value, so a colour changed in
 * the table must also change in the swap list.
 */
#include "app/UI/Robot/AgentBotSpecs.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::app {

namespace {

using Spec = AgentBotSpec;
using ColorPair = std::pair<BotRGBA, BotRGBA>;

BotRGBA hex(std::uint32_t value) {
    return BotRGBA::hex(value);
}

const BotRGBA ink = hex(0x1D1D1F);
const BotRGBA grey = hex(0x4B4646);
const BotRGBA hair = hex(0xB7B6C2);

// Each entry starts from a default Spec, so fields not set here keep the header's values: radius
// 0.36, a circle painted with the artwork. The transparent std::less<> lets lookups take a
// string_view without building a string.
std::map<std::string, Spec, std::less<>> buildTable() {
    std::map<std::string, Spec, std::less<>> table;

    Spec codex;
    codex.radius = 0.37;
    codex.shape = Spec::Outline{1.1, 5};
    codex.spin = 7;
    codex.crossesEyes = true;
    table["codex"] = codex;

    Spec agy;
    agy.reach = 0.75;
    agy.shape = Spec::Outline{0.5, 16};
    agy.face = {0, -0.2};
    agy.settle = 0.093;
    table["agy"] = agy;

    Spec dsh;
    dsh.face = {0, -0.14};
    // The first two fins mirror each other: their roots differ only in the sign of x, and their
    // angles are 38 and 180 - 38 = 142. Changing one alone makes the robot lopsided.
    dsh.decor = {Spec::Fins{{Spec::Fin{{-0.5, 0.38}, 142, 0.7, 0.27, 0.06, 0},
                             Spec::Fin{{0.5, 0.38}, 38, 0.7, 0.27, 0.06, 0},
                             Spec::Fin{{-0.12, -0.7}, -100, 0.64, 0.34, 0.15, 0.22}},
                            hex(0x3F5AE6)},
                 Spec::Soft{{BotBox{-0.86, 0.34, 1.72, 1.56}}, hex(0xC9D4FF), 1}};
    dsh.crossesEyes = true;
    table["dsh"] = dsh;

    Spec grok;
    grok.radius = 0.33;
    grok.reach = 0.55;
    grok.face = {0, -0.3};
    grok.ring = Spec::Ring{1.5, 0.32, 0.3, -20, 0.14};
    table["grok"] = grok;

    Spec cursor;
    cursor.radius = 0.41;
    cursor.reach = 0.7;
    cursor.shape = Spec::Polygon{6, -90, 0.07};
    cursor.face = {-0.12, 0.16};
    cursor.decor = {Spec::Notch{{{0.32, -0.954}, {0.75, -0.704}, {0.266, -0.361}}}};
    table["cursor"] = cursor;

    Spec opencode;
    opencode.reach = 0.5;
    opencode.shape = Spec::Rect{0.66, 0.66, 0.04};
    opencode.paint = Spec::Solid{hex(0xF1ECEC)};
    opencode.face = {0, -0.02};
    opencode.eye.height = 0.4;
    opencode.eye.width = 0.24;
    opencode.eye.round = 0.12;
    // The first group of blocks stays with the body, while the single block in the second group
    // moves with the face, hence the separate entries. Both use the shared grey so that one swap
    // pair recolours them together.
    opencode.decor = {Spec::Blocks{{BotBox{-1.0, -1.06, 2.0, 0.5}, BotBox{-1.0, -0.56, 0.38, 0.2},
                                    BotBox{-0.24, -0.56, 0.4, 0.14}, BotBox{0.58, -0.56, 0.42, 0.26}},
                                   grey,
                                   false},
                      Spec::Blocks{{BotBox{-0.6, 0.36, 1.2, 0.24}}, grey, true}};
    table["opencode"] = opencode;

    Spec kimi;
    kimi.radius = 0.32;
    kimi.center = {0.41, 0.59};
    kimi.shape = Spec::Outline{0.3, 22};
    // This box is in frame units and starts at x = 0.78, clear of the body, whose radius reaches
    // 0.41 + 0.32 = 0.73. Moving the centre or enlarging the radius can make them overlap.
    kimi.keeps = BotBox{0.78, 0.02, 0.215, 0.215};
    kimi.signAt = BotPoint{0.44, 0.22};
    table["kimi"] = kimi;

    Spec pi;
    pi.center = {0.5, 0.31};
    pi.reach = 0.3;
    pi.shape = Spec::Rect{0.9, 0.29, 0.02};
    pi.eye.height = 0.3;
    pi.eye.width = 0.3;
    pi.eye.round = 0;
    // Boxes are in radius units from the centre, so their lower edge lies at 0.31 + (0.36 + 1.14)
    // * 0.36 = 0.85 of the frame. Lowering the centre pushes them towards the frame's edge.
    pi.decor = {
        Spec::Blocks{{BotBox{-0.8, 0.36, 0.5, 1.14}, BotBox{0.3, 0.36, 0.5, 1.14}}, hex(0xFFFFFF), false}};
    table["pi"] = pi;

    Spec hermes;
    hermes.radius = 0.35;
    hermes.reach = 0.5;
    hermes.paint = Spec::Solid{hex(0xF8F8F9)};
    hermes.face = {0, 0.24};
    hermes.eye.height = 0.72;
    hermes.eye.width = 0.3;
    hermes.eye.spread = 0.44;
    // The outer boxes mirror each other and overlap the middle one: the left ends at -0.2, while
    // the middle begins at -0.44.
    hermes.decor = {Spec::Soft{
        {BotBox{-1.1, -1.25, 0.9, 1.03}, BotBox{-0.44, -1.3, 0.88, 1.0}, BotBox{0.2, -1.25, 0.9, 1.03}},
        hair,
        1}};
    hermes.crossesEyes = true;
    table["hermes"] = hermes;

    Spec qwen;
    qwen.radius = 0.37;
    qwen.shape = Spec::Outline{0.55, 7};
    qwen.spin = 7;
    qwen.crossesEyes = true;
    table["qwen"] = qwen;

    Spec devin;
    devin.reach = 0.55;
    devin.shape = Spec::Outline{1.0, 5};
    devin.paint = Spec::Solid{hex(0xFFFFFF)};
    // Setting this places the eyes flat, so the default spread no longer applies.
    devin.eye.across = 0.42;
    table["devin"] = devin;

    Spec openclaw;
    openclaw.center = {0.5, 0.54};
    openclaw.reach = 0.7;
    openclaw.paint = Spec::Linear{{0.2, 0.1}, {0.85, 0.95}, {hex(0xEE4747), hex(0xC22E2E)}};
    openclaw.face = {0, 0.06};
    openclaw.eye.height = 0.46;
    openclaw.eye.width = 0.46;
    openclaw.eye.spread = 0.46;
    // An eye colour set here survives on a light ground, because spec() fills in only a missing
    // one.
    openclaw.eyeColor = hex(0x050810);
    openclaw.decor = {Spec::Feelers{
        {{{-0.24, -0.9}, {-0.34, -1.14}, {-0.54, -1.22}}, {{0.24, -0.9}, {0.34, -1.14}, {0.54, -1.22}}},
        hex(0xEA4A4A),
        0.1}};
    openclaw.crossesEyes = true;
    table["openclaw"] = openclaw;

    Spec gemini;
    gemini.radius = 0.37;
    gemini.shape = Spec::Outline{0.45, 14};
    gemini.eye.spread = 0.38;
    gemini.spin = 6;
    gemini.crossesEyes = true;
    table["gemini"] = gemini;

    return table;
}

// Built on the first call and kept; C++ runs this initialization once even when several threads
// arrive together. Callers get a const reference and must copy an entry before changing it.
const std::map<std::string, Spec, std::less<>>& table() {
    static const auto built = buildTable();
    return built;
}

// Pairs of old and new colour, applied in order to the whole spec. A new colour must not equal the
// old colour of a later pair, or it would be swapped twice. For opencode the body turns dark and
// the grey blocks turn light.
const std::map<std::string, std::vector<ColorPair>, std::less<>>& lightGroundInk() {
    static const std::map<std::string, std::vector<ColorPair>, std::less<>> pairs{
        {"pi", {{hex(0xFFFFFF), ink}}},
        {"hermes", {{hex(0xF8F8F9), ink}}},
        {"opencode", {{hex(0xF1ECEC), hex(0x211E1E)}, {grey, hex(0xCFCECD)}}},
        {"devin", {{hex(0xFFFFFF), ink}}},
    };
    return pairs;
}

// Compares all four channels exactly. This works because both sides come from the same hex
// conversion, and the alpha must match too.
void recolor(BotRGBA& color, const ColorPair& pair) {
    if (color == pair.first)
        color = pair.second;
}

// Artwork carries no colour of its own and passes through unchanged.
void recolor(Spec::Paint& paint, const ColorPair& pair) {
    if (auto* solid = std::get_if<Spec::Solid>(&paint))
        recolor(solid->color, pair);
    else if (auto* linear = std::get_if<Spec::Linear>(&paint))
        for (auto& stop : linear->stops)
            recolor(stop, pair);
}

// Eye colour is left out on purpose of the swap's reach: spec() decides it afterwards.
void recolor(Spec& spec, const ColorPair& pair) {
    recolor(spec.paint, pair);
    if (spec.patch)
        recolor(spec.patch->paint, pair);
    if (spec.stroke)
        recolor(*spec.stroke, pair);
    for (auto& decor : spec.decor)
        std::visit(
            [&](auto& part) {
                // Notch has no colour member, so the test must be made at compile time; a plain if
                // would not compile for it.
                if constexpr (!std::is_same_v<std::decay_t<decltype(part)>, Spec::Notch>)
                    recolor(part.color, pair);
            },
            decor);
}

} // namespace

// The match is exact, so another spelling or case of the id gives the bot style.
AgentBotStyle AgentBotSpecs::style(std::string_view id) {
    return id == "claude" ? AgentBotStyle::logoFaithful : AgentBotStyle::bot;
}

// The square's side of 0.76 is twice the radius. The same tint and white eyes serve both grounds,
// since spec() returns this before any recolouring.
AgentBotSpec AgentBotSpecs::monogram(std::uint32_t tint) {
    Spec spec;
    spec.radius = 0.38;
    spec.reach = 0.6;
    spec.shape = Spec::Rect{0.76, 0.76, 0.2};
    spec.paint = Spec::Solid{BotRGBA::hex(tint)};
    spec.eyeColor = BotRGBA::hex(0xFFFFFF);
    spec.crossesEyes = true;
    return spec;
}

AgentBotSpec AgentBotSpecs::spec(std::string_view id, AgentBotGround ground, bool hasLogo, bool isTemplate,
                                 std::uint32_t tint) {
    if (!hasLogo)
        return monogram(tint);
    const auto found = table().find(id);
    // Copies the entry, so the swaps below never reach the shared table. An unknown id with a logo
    // gets the default circle.
    Spec spec = found == table().end() ? Spec{} : found->second;
    if (ground == AgentBotGround::dark)
        return spec;
    const auto pairs = lightGroundInk().find(id);
    const bool hasPairs = pairs != lightGroundInk().end() && !pairs->second.empty();
    if (hasPairs)
        for (const auto& pair : pairs->second)
            recolor(spec, pair);
    // Runs after the swaps and fills only an empty eye colour. On a light ground devin's white
    // body becomes ink and its eyes take lightCut, while an id without pairs and with isTemplate
    // false keeps its eye colour unset.
    if (!spec.eyeColor && (isTemplate || hasPairs))
        spec.eyeColor = lightCut;
    return spec;
}

} // namespace zentrova::app
