#pragma once
// Test support: logos of our own drawing under the brand catalogue's asset names, in a temporary
// folder the robot artwork reads from. A one-colour ring with a hole (SVG), a two-colour square and
// a template glyph (PNG), and a plain disc (SVG) for the agent drawn as its logo.

#include "app/UI/Robot/AgentBotLogos.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"
#include "testing/TestEnvironment.hpp"

#include <cstdlib>
#include <fstream>

namespace zentrova::app::botfixture {

/// The ring: outer radius 0.45, inner 0.25 of the picture, centred.
inline constexpr const char* ringSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)"
    R"(<circle cx="50" cy="50" r="35" fill="none" stroke="#10A37F" stroke-width="20"/></svg>)";
inline constexpr const char* discSVG = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)"
                                       R"(<circle cx="50" cy="50" r="40" fill="#D97757"/></svg>)";

inline void writeText(const std::filesystem::path& file, const char* text) {
    std::ofstream(file) << text;
}

/// Left half red, right half blue, from 0.1 to 0.9 of a 100 × 100 picture.
inline ui::RasterImage twoColourSquare() {
    auto canvas = ui::qt::makeRasterCanvas(100, 100, ui::PixelOrder::rgba);
    canvas->setAntialiasing(false);
    canvas->fill(ui::Path().addRect({10, 10, 40, 80}), {0.9, 0.1, 0.1, 1});
    canvas->fill(ui::Path().addRect({50, 10, 40, 80}), {0.1, 0.2, 0.9, 1});
    return canvas->image();
}

/// A black "T" on transparent ground, meant to be inked.
inline ui::RasterImage templateGlyph() {
    auto canvas = ui::qt::makeRasterCanvas(100, 100, ui::PixelOrder::rgba);
    canvas->setAntialiasing(false);
    canvas->fill(ui::Path().addRect({15, 15, 70, 18}).addRect({41, 15, 18, 70}), {0, 0, 0, 1});
    return canvas->image();
}

/// Writes the logos once per process and points the artwork at them.
inline const std::filesystem::path& useFixtureLogos() {
    static const std::filesystem::path folder = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::qt::DesktopApplication::ensure();
        const auto dir = zentrova::testing::TestEnvironment::home() / "agentbot-logos" / "MenuBar";
        std::filesystem::create_directories(dir);
        for (const char* id : {"codex", "dsh", "grok", "qwen", "gemini", "kimi", "devin"})
            writeText(dir / (std::string("AgentLogoColor-") + id + ".svg"), ringSVG);
        writeText(dir / "AgentLogoColor-claude.svg", discSVG);
        for (const char* id : {"cursor", "openclaw", "pi", "hermes"})
            ui::qt::RasterFiles::writePNG(twoColourSquare(),
                                          dir / (std::string("AgentLogoColor-") + id + ".png"));
        ui::qt::RasterFiles::writePNG(templateGlyph(), dir / "AgentLogoColor-opencode.png");
        AgentBotLogos::setFolder(dir);
        return dir;
    }();
    return folder;
}

} // namespace zentrova::app::botfixture
