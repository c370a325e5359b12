// The agent robot's costs beside bare Qt doing the same drawing: a cold bake of an outline robot at
// 48 pixels per frame unit (anchor: QPainter filling the same 360-point outline and drawing the logo
// into pictures of the same size), a cached lookup (anchor: a locked hash-map find), the tool look's
// tracks (anchor: sampling the same frames without building tracks), one painted frame at 28 points
// (anchor: QPainter drawing the same five pictures and two eyes), and what three robots painted at
// 60 frames a second cost of one core. Medians of seven rounds; ratios to the anchor are printed.

#include "app/UI/Robot/AgentBotArt.hpp"
#include "app/UI/Robot/AgentBotForm.hpp"
#include "app/UI/Robot/AgentBotLayerView.hpp"
#include "app/UI/Robot/AgentBotLogos.hpp"
#include "bench/BenchTiming.hpp"
#include "platform/ui/qt/LayerPainter.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;

namespace {

// Runs as a plain program: main points Qt at the offscreen platform, writes a logo file into a
// scratch folder, bakes one robot's art and hands pairs of closures to compare, which times both
// and prints a line. The baked art is shared by the anchors and the views of the later sections,
// so it comes first. The frame time t runs on from the one-frame comparison into the last
// measurement. Results are added to sink, and the scratch folder is removed at the end.
constexpr int rounds = 7;
// Volatile makes each read and write count as an effect, so the compiler cannot drop the work
// whose result ends up here.
volatile std::size_t sink = 0;

// Gives the mean wall time of one call, so repeat must be above zero: 10 calls in 50 ms give 5.
double millisecondsOf(const std::function<void()>& work, int repeat) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           repeat;
}

using bench::median;

void compare(const char* name, const std::function<void()>& work, const std::function<void()>& anchor,
             int repeat) {
    std::vector<double> w, a;
    for (int round = 0; round < rounds; ++round) {
        // The order swaps each round so that neither side gains from running second on warm
        // caches. Of seven rounds the anchor goes first in four and the work in three.
        if (round % 2 == 0) {
            a.push_back(millisecondsOf(anchor, repeat));
            w.push_back(millisecondsOf(work, repeat));
        } else {
            w.push_back(millisecondsOf(work, repeat));
            a.push_back(millisecondsOf(anchor, repeat));
        }
    }
    const double mw = median(w), ma = median(a);
    std::printf("%-28s %10.4f ms   anchor %10.4f ms   ratio %.2f\n", name, mw, ma, mw / ma);
}

// The stroke of 20 around radius 35 covers 25 to 45 units from the centre of the 100-unit box. The
// same text serves as the logo file and as the anchor's drawing.
const char* ring = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)"
                   R"(<circle cx="50" cy="50" r="35" fill="none" stroke="#10A37F" stroke-width="20"/></svg>)";

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt chooses its platform plugin in this constructor, so the variable has to be set before it.
    // Offscreen needs no display.
    QGuiApplication application(argc, argv);
    // The process id keeps two runs at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("robot-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // folder is handed over and the bake follows.
    std::ofstream(folder / "AgentLogoColor-codex.svg") << ring;
    AgentBotLogos::setFolder(folder);

    const AgentBotArt::Key key{"codex", AgentBotGround::dark, 48};
    // This bake is not timed. It supplies the spec, the picture size and the logo pixels used
    // below.
    const auto art = *AgentBotArt::bake(key);

    // Cold bake against QPainter drawing the outline and the logo into pictures of the same size.
    const AgentBotForm form(art.spec, AgentBotGround::dark, std::nullopt);
    compare(
        "cold bake, outline, 48 px", [&] { sink = sink + AgentBotArt::bake(key)->body.width(); },
        [&] {
            QSvgRenderer renderer{QByteArray(ring)};
            QImage tile(256, 256, QImage::Format_RGBA8888_Premultiplied);
            tile.fill(Qt::transparent);
            QPainter t(&tile);
            renderer.render(&t);
            t.end();
            for (int picture = 0; picture < 2; ++picture) {
                QImage image(art.extentPx, art.extentPx, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                // The unit square sits centred in 1.6 units. With an extent of 160 pixels the
                // scale is 100, and 0 to 1 lands on pixels 30 to 130. The shift is in scaled
                // units, so it must follow the scale.
                p.scale(art.extentPx / 1.6, art.extentPx / 1.6);
                p.translate(0.3, 0.3);
                QPainterPath outline;
                // One point per degree, each reach measured from the centre (0.5, 0.5). At i = 90
                // the point is (0.5, 0.5 + r), which is downwards in Qt.
                for (std::size_t i = 0; i < 360; ++i) {
                    const double r = form.bodyReach()[i];
                    const QPointF point(0.5 + r * std::cos(i * M_PI / 180),
                                        0.5 + r * std::sin(i * M_PI / 180));
                    i == 0 ? outline.moveTo(point) : outline.lineTo(point);
                }
                p.fillPath(outline, Qt::white);
                p.drawImage(QRectF(0, 0, 1, 1), tile);
                p.end();
                sink = sink + static_cast<std::size_t>(image.width());
            }
        },
        10);

    // Fills the cache with the arguments of the timed lookup, so the first bake stays out of the
    // figure.
    AgentBotArt::art("codex", AgentBotGround::dark, 28 * 0.76, 2);
    std::mutex lock;
    std::unordered_map<std::string, int> map{{"codex", 1}};
    compare(
        "cached lookup",
        [&] { sink = sink + AgentBotArt::art("codex", AgentBotGround::dark, 28 * 0.76, 2)->markPx; },
        [&] {
            std::lock_guard guard(lock);
            sink = sink + static_cast<std::size_t>(map.find("codex")->second);
        },
        2000);

    double now = 100;
    compare(
        "tool look's tracks",
        [&] {
            AgentBotLayerView view([&] { return now; });
            view.show(art, AgentBotLook::tool, 28, 0, true);
            sink = sink + static_cast<std::size_t>(view.animationCount());
        },
        [&] {
            // Both ends are included, which makes 649 samples spaced 27 / 648 = 1/24 apart.
            for (int j = 0; j <= 648; ++j)
                sink = sink +
                       static_cast<std::size_t>(
                           AgentBotValues(
                               art, AgentBotScript::frame(AgentBotLook::tool, 27.0 * j / 648, 0, true), 28)
                               .eyes.size());
        },
        10);

    AgentBotLayerView view([&] { return now; });
    view.show(art, AgentBotLook::thinking, 28, 0, true);
    double t = 100;
    double frameMs = 0;
    compare(
        "one frame at 28 points",
        [&] {
            // Time moves on by a sixtieth on each call, so successive renders show different
            // moments.
            t += 1.0 / 60;
            sink = sink + static_cast<std::size_t>(
                              ui::qt::LayerPainter::render(view.rootLayer(), {28, 28}, 2, t).width());
        },
        [&] {
            // 28 points at scale 2 make 56 pixels.
            QImage image(56, 56, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(2, 2);
            // QImage wraps these bytes without copying them, so art must outlive logo.
            const QImage logo(art.logo.bytes().data(), art.extentPx, art.extentPx, art.extentPx * 4,
                              QImage::Format_ARGB32_Premultiplied);
            // The rectangle runs from -3 to 31, so each picture overhangs the 28-point frame by 3
            // on every side and is clipped there.
            for (int picture = 0; picture < 5; ++picture)
                p.drawImage(QRectF(-3, -3, 34, 34), logo);
            for (int eye = 0; eye < 2; ++eye) {
                QPainterPath path;
                path.addRoundedRect(QRectF(10 + eye * 6, 12, 3, 5), 1.5, 1.5);
                p.fillPath(path, Qt::black);
            }
            p.end();
            sink = sink + static_cast<std::size_t>(image.width());
        },
        200);
    // 600 frames are ten seconds of animation at 60 a second.
    frameMs = millisecondsOf(
        [&] {
            t += 1.0 / 60;
            sink = sink + static_cast<std::size_t>(
                              ui::qt::LayerPainter::render(view.rootLayer(), {28, 28}, 2, t).width());
        },
        600);
    // Milliseconds spent per second, as a percentage of 1000: a frame of 0.1 ms gives 0.1 * 3 * 60
    // = 18 ms, or 1.8 %.
    std::printf("three robots at 60 frames a second: %.2f %% of one core\n", frameMs * 3 * 60 / 10);

    std::filesystem::remove_all(folder);
    return 0;
}
