/*
 * Puts a layer source inside a node tree, renders the tree through a HostedView on offscreen Qt,
 * and checks what reaches the source and the screen. The host struct builds the tree and keeps a
 * share of the source, so a test can read the source's counters after each view update. One test
 * follows creation, updates and painted pixels. The other hides and shows the native widget and
 * reads the frozen reports.
 */
#include "platform/ui/LayerSource.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

namespace {

/// A red square that reports what the host tells it.
class RedSquareSource final : public LayerSource {
public:
    RedSquareSource() {
        root.bounds = {0, 0, 20, 20};
        root.position = {10, 10};
        root.backgroundColor = RGBA{1, 0, 0, 1};
    }
    const Layer& rootLayer() const override { return root; }
    double mediaTime() const override { return 0; }
    bool isAnimating() const override { return true; }
    // Keeps each report in order, so the last element is the state the source was told most
    // recently.
    void setFrozen(bool frozen) override { frozenReports.push_back(frozen); }
    void ask() const { changed(); }

    Layer root;
    int updates = 0;
    std::vector<bool> frozenReports;
};

struct RedSquareHost {
    int made = 0;
    std::shared_ptr<RedSquareSource> source;
    int label = 0;

    // The lambdas capture this, so the host must outlive the view. Both tests declare it before
    // the view for that reason.
    Node body() {
        return VStack(HorizontalAlignment::leading, 0,
                      {Text("label " + std::to_string(label)),
                       LayerHost(
                           "square", {20, 20},
                           [this] {
                               // Counts factory calls: a rebuilt tree that made a new source would
                               // raise this above 1.
                               ++made;
                               source = std::make_shared<RedSquareSource>();
                               return source;
                           },
                           [](LayerSource& s) { ++static_cast<RedSquareSource&>(s).updates; },
                           Rectangle().fill(Color::rgb(0, 0, 1)))
                           .accessibilityIdentifier("square")});
    }
};

} // namespace

TEST(LayerHostNodeQtTest, MakesTheSourceOnceUpdatesItAndPaintsItsLayers) {
    OffscreenDesktop::use();
    RedSquareHost host;
    HostedView view([&](const Environment&) { return host.body(); });
    ASSERT_TRUE(host.source);
    // Taken as a baseline, so the test does not depend on how many updates building the view
    // causes.
    const int updatesBefore = host.source->updates;
    host.label = 1;
    view.update();
    // Nothing changed since the previous update, yet this one must reach the source too, hence the
    // + 2 below.
    view.update();
    EXPECT_EQ(host.made, 1);
    EXPECT_EQ(host.source->updates, updatesBefore + 2);

    zentrova::testing::TempDir dir;
    ASSERT_TRUE(view.saveImage(dir / "square.png"));
    const QImage image(QString::fromStdString((dir / "square.png").string()));
    ASSERT_FALSE(image.isNull());
    const auto frame = view.frameOf("square");
    ASSERT_TRUE(frame);
    // Image pixels per view unit. A 40-wide view saved 80 pixels wide gives 2, so a point 10 units
    // in lies 20 pixels in.
    const double scale = image.width() / view.size().width;
    const QColor middle = image.pixelColor(static_cast<int>((frame->x + 10) * scale),
                                           static_cast<int>((frame->y + 10) * scale));
    EXPECT_GT(middle.red(), 200); // the layer tree, not the blue resting picture
    EXPECT_LT(middle.blue(), 60);
}

TEST(LayerHostNodeQtTest, TellsTheSourceWhenItCannotBeSeen) {
    OffscreenDesktop::use();
    RedSquareHost host;
    HostedView view([&](const Environment&) { return host.body(); });
    auto* widget = static_cast<QWidget*>(view.nativeWidget());
    widget->show();
    DesktopApplication::processEvents();
    view.update();
    ASSERT_TRUE(host.source);
    widget->hide();
    DesktopApplication::processEvents();
    // Calling back() on an empty vector is undefined, so an empty list must stop the test here.
    ASSERT_FALSE(host.source->frozenReports.empty());
    EXPECT_TRUE(host.source->frozenReports.back());
    widget->show();
    DesktopApplication::processEvents();
    host.source->ask(); // a source moving again by itself is painted again
    EXPECT_FALSE(host.source->frozenReports.back());
}
