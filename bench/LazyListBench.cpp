// A lazy list of 10,000 text rows in the Qt host, offscreen: building the view and showing its first
// screen (the tree of every row built, resolved and laid out, the rows near the viewport realised
// and painted), then paging down 20 viewports with a paint after each. The anchor, in the same
// binary: a bare QListView over a QStringListModel of the same 10,000 texts at the same size, set up
// and painted, then paged down alike. Medians of five rounds; the realised rows are counted too.

#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/NodeWidget.hpp"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zentrova::ui;
using namespace zentrova::ui::qt;

constexpr int rowCount = 10000;
constexpr int rounds = 5;
constexpr int pages = 20;
constexpr int width = 400;
constexpr int height = 600;

std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (int i = 0; i < rowCount; ++i)
        out.push_back("message " + std::to_string(i) + " of the long transcript, with a few words more");
    return out;
}

double millisecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so the caller's list keeps its order. The list must not be empty; with five rounds
// the result is the element at index 2 after sorting.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Finds the first scroll area below root by type, and returns null when the tree has none.
QScrollBar* verticalBar(QWidget* root) {
    auto* area = root->findChild<QScrollArea*>();
    return area ? area->verticalScrollBar() : nullptr;
}

// Rows are recognised by the "row." prefix that main gives their accessibility identifiers.
// isVisibleTo(root) is used because the root is never shown, which would make isVisible() false
// for all of them. It also ignores clipping, so rows realised just outside the viewport count too.
std::size_t realisedRows(QWidget* root) {
    std::size_t n = 0;
    for (auto* w : root->findChildren<NodeWidget*>())
        n += w->objectName().startsWith("row.") && w->isVisibleTo(root) ? 1 : 0;
    return n;
}

} // namespace

// Qt chooses its platform plugin when the application object is created, so the variable has to be
// set before ensure(), and ensure() has to run before the first widget is built.
int main() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    DesktopApplication::ensure();
    // Built once ahead of the rounds, so that neither side is charged for composing the strings,
    // only for converting them to its own form.
    const auto lines = texts();
    std::size_t sink = 0, mostRealised = 0;
    std::vector<double> openAnchor, open, pageAnchor, page;

    for (int round = 0; round < rounds; ++round) {
        // The anchor: a bare list view drawing the same texts.
        {
            // Declared outside the timed lambdas because the paging block reuses the list that the
            // opening block made, and so that deleting both stays out of the measurements.
            QListView* list = nullptr;
            QStringListModel* model = nullptr;
            openAnchor.push_back(millisecondsOf([&] {
                QStringList strings;
                strings.reserve(rowCount);
                for (const auto& t : lines)
                    strings << QString::fromStdString(t);
                model = new QStringListModel(strings);
                list = new QListView;
                // With uniform sizes the view could measure one item and assume the rest alike;
                // here it has to ask for the size of each.
                list->setUniformItemSizes(false);
                list->setModel(model);
                list->resize(width, height);
                // grab() renders the widget into a pixmap, which forces pending layout and a paint
                // although the window is never shown. Adding the width to the sum makes use of the
                // result.
                sink += static_cast<std::size_t>(list->grab().width());
            }));
            pageAnchor.push_back(millisecondsOf([&] {
                for (int p = 0; p < pages; ++p) {
                    // A QListView scrolls by item by default, so its bar does not count pixels and
                    // the page has to come from pageStep() instead of the height.
                    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() +
                                                        list->verticalScrollBar()->pageStep());
                    sink += static_cast<std::size_t>(list->grab().height());
                }
            }));
            // setModel() does not take ownership and the model has no parent, so both are deleted
            // here, the view before the model it reads from.
            delete list;
            delete model;
        }
        // The view tree's lazy list.
        {
            std::unique_ptr<HostedView> view;
            open.push_back(millisecondsOf([&] {
                // The builder captures lines by reference, so lines must outlive the view; it
                // does, as the view is reset at the end of the round.
                view = std::make_unique<HostedView>([&](const Environment&) {
                    std::vector<Node> rows;
                    rows.reserve(lines.size());
                    for (std::size_t i = 0; i < lines.size(); ++i)
                        rows.push_back(Text(lines[i])
                                           .font(13)
                                           .lineLimit(1)
                                           .padding(EdgeInsets{2, 6, 2, 6})
                                           .accessibilityIdentifier("row." + std::to_string(i))
                                           .id(std::to_string(i)));
                    return List(std::move(rows)).lazy();
                });
                view->resize({width, height});
                sink += static_cast<std::size_t>(static_cast<QWidget*>(view->nativeWidget())->grab().width());
            }));
            auto* root = static_cast<QWidget*>(view->nativeWidget());
            mostRealised = std::max(mostRealised, realisedRows(root));
            QScrollBar* bar = verticalBar(root);
            page.push_back(millisecondsOf([&] {
                for (int p = 0; p < pages; ++p) {
                    // This bar moves in points, so one page is the viewport height: 20 pages cover
                    // 12,000 points unless the end comes first, where setValue() stops at the
                    // maximum.
                    bar->setValue(bar->value() + height);
                    sink += static_cast<std::size_t>(root->grab().height());
                    mostRealised = std::max(mostRealised, realisedRows(root));
                }
            }));
            // The view is destroyed first, so that events left over from its teardown are handled
            // here, between the timed blocks, and not during the next round's anchor.
            view.reset();
            DesktopApplication::processEvents();
        }
    }

    std::printf("Lazy list of %d rows at %d x %d, offscreen; medians of %d rounds\n", rowCount, width, height,
                rounds);
    std::printf("%-56s %10s %14s\n", "case", "ms", "x anchor time");
    // Each ratio divides one median by another instead of taking the median of per-round ratios; a
    // value above 1 means the lazy list took longer than the QListView.
    const double oa = median(openAnchor), pa = median(pageAnchor);
    std::printf("%-56s %10.2f %14.2f\n", "QListView over the same texts: set up, first paint (anchor)", oa,
                1.0);
    std::printf("%-56s %10.2f %14.2f\n", "lazy list: tree built, laid out, realised, painted", median(open),
                median(open) / oa);
    std::printf("%-56s %10.2f %14.2f\n", "QListView: 20 page-downs, each painted (anchor)", pa, 1.0);
    std::printf("%-56s %10.2f %14.2f\n", "lazy list: 20 page-downs, each painted", median(page),
                median(page) / pa);
    std::printf("most rows realised at once: %zu of %d (viewport %d points, overscan %g above and below)\n",
                mostRealised, rowCount, height, LayoutEngine::lazyOverscan);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
