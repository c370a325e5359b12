// The sessions window in the Qt host, offscreen, over the window model with in-memory providers:
// from `refresh()` to the first painted list of 2,000 conversations in 40 folders; from the end of
// a 10,000-message transcript's read to its first painted screen; page-down steps through that
// transcript, each painted (median and 95th percentile). The anchors, in the same binary: a bare
// QListView over the same titles, and over the same message texts, set up, painted and paged alike.
// The two open figures are also given as the main thread's CPU time, steadier on a loaded machine.
// Also counted: the most transcript rows realised at once, and the resident memory after the first
// paint, after scrolling to the end and back, and after ten more opens and closes of the window,
// with the heap in use at the same points (what stays allocated, apart from freed memory the
// allocator keeps).

#include "app/Sessions/MacSessionWindowModel.hpp"
#include "app/UI/SessionWindowView.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/HostedView.hpp"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zentrova;
using namespace zentrova::app;

constexpr int conversations = 2000;
constexpr int folders = 40;
constexpr int messages = 10000;
constexpr int pages = 30;
constexpr int width = 900;
constexpr int height = 580;
constexpr int rounds = 3;

const MacSessionItem::Date benchNow{std::chrono::seconds(1'800'000'000)};

class BenchListProvider final : public MacSessionListProviding {
public:
    std::vector<MacSessionItem> items;
    platform::Async<Listing> listSessions(Date) override { co_return Listing{items, true}; }
    platform::Async<std::vector<MacSessionItem>> archivedItems(Date) override {
        co_return std::vector<MacSessionItem>{};
    }
};

class BenchTranscriptReader final : public SessionTranscriptReading {
public:
    SessionWindowTranscript transcript;
    platform::Async<SessionWindowTranscript> read(SessionTranscriptRef) const override {
        co_return transcript;
    }
};

std::vector<MacSessionItem> benchItems() {
    std::vector<MacSessionItem> out;
    for (int i = 0; i < conversations; ++i) {
        MacSessionItem item;
        item.id = "conv-" + std::to_string(i);
        item.agentName = "Claude Code";
        item.title = "Conversation " + std::to_string(i) + " about the upload retries";
        item.project = "/work/project-" + std::to_string(i % folders);
        item.source = MacSessionSource::terminal;
        item.status = i % 7 == 0 ? MacSessionStatus::running() : MacSessionStatus::done();
        item.lastActivity = benchNow - std::chrono::minutes(i);
        out.push_back(std::move(item));
    }
    SessionTranscriptRef ref;
    ref.url = "/nonexistent/long.jsonl";
    ref.sessionId = "long";
    out.front().transcript = ref;
    return out;
}

SessionWindowTranscript benchTranscript() {
    SessionWindowTranscript t;
    for (int i = 0; i < messages; ++i) {
        SessionWindowMessage m;
        m.id = i;
        m.kind = i % 2 ? SessionWindowMessage::Kind::agent : SessionWindowMessage::Kind::user;
        m.text = "message " + std::to_string(i) + " of the long transcript, with a few words more";
        t.messages.push_back(std::move(m));
    }
    return t;
}

double threadCpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// The main thread's CPU time of the last timed piece of work: on a loaded machine the wall time
/// also counts the time the thread waited for a processor.
double lastCpuMilliseconds = 0;

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMilliseconds();
    work();
    lastCpuMilliseconds = threadCpuMilliseconds() - cpuStart;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// The heap in use (allocated and not freed), apart from what the allocator keeps of freed memory.
double heapMegabytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

QScrollArea* transcriptArea(QWidget* root) {
    QScrollArea* found = nullptr;
    for (auto* area : root->findChildren<QScrollArea*>())
        if (!found || area->verticalScrollBar()->maximum() > found->verticalScrollBar()->maximum())
            found = area;
    return found;
}

/// The realised rows of the transcript: the most visible children one widget of its content has
/// (the lazy stack's widget holds only the realised rows).
std::size_t realisedTranscriptRows(QScrollArea* area) {
    std::size_t most = 0;
    if (!area || !area->widget())
        return 0;
    for (auto* w : area->widget()->findChildren<QWidget*>()) {
        std::size_t n = 0;
        for (auto* child : w->children())
            if (auto* cw = qobject_cast<QWidget*>(child); cw && cw->isVisibleTo(area))
                ++n;
        most = std::max(most, n);
    }
    return most;
}

struct Window {
    platform::MainQueue& queue;
    std::shared_ptr<MacSessionWindowModel> model;
    std::unique_ptr<SessionWindowView> view;
    std::unique_ptr<ui::qt::HostedView> host;
    std::optional<ObservationRegistrar::Token> observer;

    void open() {
        view =
            std::make_unique<SessionWindowView>(model, SessionWindowView::Options{queue.executor(), nullptr});
        ui::Environment env;
        env.reduceMotion = true;
        host = std::make_unique<ui::qt::HostedView>(
            [this](const ui::Environment& e) { return view->body(e); }, env);
        observer = model->registrar().observe([this] {
            if (host)
                host->setNeedsUpdate();
        });
        host->resize({width, height});
    }
    void close() {
        model->flushDraft();
        model->registrar().cancel(*observer);
        host.reset();
        view.reset();
        ui::qt::DesktopApplication::processEvents();
    }
    int paint() {
        host->update();
        return static_cast<QWidget*>(host->nativeWidget())->grab().width();
    }
    QWidget* root() const { return static_cast<QWidget*>(host->nativeWidget()); }
};

} // namespace

int main() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::qt::DesktopApplication::ensure();
    platform::MainQueue& queue = platform::MainQueue::shared();
    auto provider = std::make_shared<BenchListProvider>();
    provider->items = benchItems();
    auto reader = std::make_shared<BenchTranscriptReader>();
    reader->transcript = benchTranscript();

    std::vector<std::string> titles, lines;
    for (const auto& item : provider->items)
        titles.push_back(item.title);
    for (const auto& m : reader->transcript.messages)
        lines.push_back(m.text);

    std::size_t sink = 0, mostRealised = 0;
    std::vector<double> listAnchor, list, shownAnchor, shown, stepAnchor, step;
    std::vector<double> listAnchorCpu, listCpu, shownAnchorCpu, shownCpu;
    double rssFirst = 0, rssScrolled = 0, rssReopened = 0;
    double heapFirst = 0, heapScrolled = 0, heapReopened = 0;

    auto anchorList = [&](const std::vector<std::string>& texts, std::vector<double>& open,
                          std::vector<double>& openCpu, std::vector<double>* steps) {
        QListView* view = nullptr;
        QStringListModel* model = nullptr;
        open.push_back(millisecondsOf([&] {
            QStringList strings;
            strings.reserve(static_cast<int>(texts.size()));
            for (const auto& t : texts)
                strings << QString::fromStdString(t);
            model = new QStringListModel(strings);
            view = new QListView;
            view->setModel(model);
            view->resize(width - 260, height);
            sink += static_cast<std::size_t>(view->grab().width());
        }));
        openCpu.push_back(lastCpuMilliseconds);
        if (steps)
            for (int p = 0; p < pages; ++p)
                steps->push_back(millisecondsOf([&] {
                    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() +
                                                        view->verticalScrollBar()->pageStep());
                    sink += static_cast<std::size_t>(view->grab().height());
                }));
        delete view;
        delete model;
    };

    for (int round = 0; round < rounds; ++round) {
        anchorList(titles, listAnchor, listAnchorCpu, nullptr);
        anchorList(lines, shownAnchor, shownAnchorCpu, &stepAnchor);

        MacSessionWindowModel::Collaborators c;
        c.provider = provider;
        c.reader = reader;
        c.now = [] { return benchNow; };
        c.trashDatabaseProvider = [] { return std::shared_ptr<db::KXDB>(); };
        c.executor = queue.executor();
        Window window{queue, MacSessionWindowModel::make(std::move(c)), {}, {}, {}};
        window.open();
        list.push_back(millisecondsOf([&] {
            window.model->refresh();
            queue.runUntil(
                [&] { return !window.model->items().empty() && !window.model->refreshInFlight(); });
            sink += static_cast<std::size_t>(window.paint());
        }));
        listCpu.push_back(lastCpuMilliseconds);

        window.model->setSelectedID(provider->items.front().id);
        queue.runUntil(
            [&] { return std::holds_alternative<SessionWindowTranscript>(window.model->detail().value); });
        shown.push_back(millisecondsOf([&] {
            sink += static_cast<std::size_t>(window.paint());
            ui::qt::DesktopApplication::processEvents();
        }));
        shownCpu.push_back(lastCpuMilliseconds);
        if (round == 0) {
            rssFirst = residentMegabytes();
            heapFirst = heapMegabytes();
        }
        QScrollArea* area = transcriptArea(window.root());
        QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
        if (bar) {
            bar->setValue(0);
            for (int p = 0; p < pages; ++p)
                step.push_back(millisecondsOf([&] {
                    bar->setValue(bar->value() + bar->pageStep());
                    sink += static_cast<std::size_t>(window.root()->grab().height());
                    mostRealised = std::max(mostRealised, realisedTranscriptRows(area));
                }));
            bar->setValue(bar->maximum());
            sink += static_cast<std::size_t>(window.root()->grab().height());
            bar->setValue(0);
            sink += static_cast<std::size_t>(window.root()->grab().height());
        }
        if (round == 0) {
            rssScrolled = residentMegabytes();
            heapScrolled = heapMegabytes();
        }
        window.close();
        if (round == 0) {
            for (int i = 0; i < 10; ++i) {
                window.open();
                sink += static_cast<std::size_t>(window.paint());
                window.close();
            }
            rssReopened = residentMegabytes();
            heapReopened = heapMegabytes();
        }
        window.model.reset();
        queue.drain();
    }

    const double la = percentile(listAnchor, 0.5), sa = percentile(shownAnchor, 0.5);
    std::printf("Sessions window at %d x %d, offscreen; medians of %d rounds (steps: all rounds)\n", width,
                height, rounds);
    std::printf("%-64s %10s %14s\n", "case", "ms", "x anchor time");
    std::printf("%-64s %10.2f %14.2f\n", "QListView over 2,000 titles: set up, first paint (anchor)", la,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "window: refresh() to the first painted list of 2,000",
                percentile(list, 0.5), percentile(list, 0.5) / la);
    std::printf("%-64s %10.2f %14.2f\n", "QListView over 10,000 texts: set up, first paint (anchor)", sa,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "window: 10,000-message transcript painted after its read",
                percentile(shown, 0.5), percentile(shown, 0.5) / sa);
    const double lac = percentile(listAnchorCpu, 0.5), sac = percentile(shownAnchorCpu, 0.5);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: QListView over 2,000 titles (anchor)", lac,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: window, first painted list",
                percentile(listCpu, 0.5), percentile(listCpu, 0.5) / lac);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: QListView over 10,000 texts (anchor)", sac,
                1.0);
    std::printf("%-64s %10.2f %14.2f\n", "main thread's CPU time: window, transcript painted",
                percentile(shownCpu, 0.5), percentile(shownCpu, 0.5) / sac);
    if (!step.empty()) {
        const double a50 = percentile(stepAnchor, 0.5), a95 = percentile(stepAnchor, 0.95);
        std::printf("%-64s %10.2f %14.2f\n", "QListView: page-down step, painted, median (anchor)", a50, 1.0);
        std::printf("%-64s %10.2f %14.2f\n", "window: transcript page-down step, painted, median",
                    percentile(step, 0.5), percentile(step, 0.5) / a50);
        std::printf("%-64s %10.2f %14.2f\n", "QListView: page-down step, painted, p95 (anchor)", a95, 1.0);
        std::printf("%-64s %10.2f %14.2f\n", "window: transcript page-down step, painted, p95",
                    percentile(step, 0.95), percentile(step, 0.95) / a95);
    }
    std::printf("most transcript rows realised at once: %zu of %d (overscan %g points above and below)\n",
                mostRealised, messages, ui::LayoutEngine::lazyOverscan);
    std::printf("resident memory: %.1f MB at the first paint, %.1f MB after scrolling to the end and back, "
                "%.1f MB after ten more opens and closes\n",
                rssFirst, rssScrolled, rssReopened);
    std::printf("heap in use: %.1f MB at the first paint, %.1f MB after scrolling to the end and back, "
                "%.1f MB after ten more opens and closes\n",
                heapFirst, heapScrolled, heapReopened);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
