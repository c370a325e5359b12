/*
 * Shows the design kit's components and a sample sessions window, each in light and dark, without
 * real data behind them. body() lays out two columns whose controls write to the gallery's own
 * State values. sessionsBody() draws two views over one shared SessionsWindowModel, which is fed
 * by the fixed list and transcript defined here and started by the first build. When the model
 * changes, the observer that run() registers marks the sessions window for another build. run()
 * owns the application, the gallery and both windows, and relies on the order in which they are
 * declared.
 */
#include "app/UI/KitGallery.hpp"

#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBCompactButton.hpp"
#include "app/UI/Kit/MBGroupLabel.hpp"
#include "app/UI/Kit/MBIconTile.hpp"
#include "app/UI/Kit/MBIconTint.hpp"
#include "app/UI/Kit/MBInfoRow.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Kit/MBRow.hpp"
#include "app/UI/Kit/MBSwitch.hpp"
#include "app/UI/Kit/MBToggleRow.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"

namespace zentrova::app {

using namespace ui;

namespace {

// A fixed instant that serves both as the model's clock and as the base of the sessions' activity
// times, so their ages come out the same whenever the gallery is opened.
const SessionItem::Date gallerySampleNow{std::chrono::seconds(1'800'000'000)};

/// The sample's sessions: two folders, a background task, and every kind of row status.
class GallerySessionList final : public SessionListProviding {
public:
    // The requested date is ignored: times are counted back from gallerySampleNow, so an entry
    // added with 2 minutes is exactly 120 seconds old by the model's clock.
    platform::Async<Listing> listSessions(Date) override {
        std::vector<SessionItem> items;
        auto add = [&](std::string id, std::string title, std::string project, SessionStatus status,
                       std::chrono::minutes ago) {
            SessionItem item;
            item.id = std::move(id);
            item.agentName = "Claude Code";
            item.title = std::move(title);
            item.project = std::move(project);
            item.source = SessionSource::terminal;
            item.status = status;
            item.lastActivity = gallerySampleNow - ago;
            items.push_back(std::move(item));
        };
        add("gallery-upload", "Upload retries", "/home/me/zentrova", SessionStatus::waiting(),
            std::chrono::minutes(2));
        add("gallery-parser", "Refactor the parser", "/home/me/zentrova", SessionStatus::running(),
            std::chrono::minutes(1));
        add("gallery-docs", "Update the install notes", "/home/me/site", SessionStatus::done(),
            std::chrono::minutes(90));
        // 60 * 30 minutes is 30 hours, which puts this session more than a day back while the
        // others stay within 90 minutes.
        add("gallery-old", "Try the new fonts", "/home/me/site", SessionStatus::idle(),
            std::chrono::minutes(60 * 30));
        // Goes to items.front(), so "gallery-upload" must stay the first session added. It is the
        // one sample with a transcript reference, and sessionsBody() selects it by the same id.
        SessionTranscriptRef ref;
        ref.url = "/gallery/upload.jsonl";
        ref.sessionId = "gallery-upload";
        items.front().transcript = ref;
        co_return Listing{std::move(items), true};
    }
    platform::Async<std::vector<SessionItem>> archivedItems(Date) override {
        co_return std::vector<SessionItem>{};
    }
};

/// The selected sample conversation: prose, code, a delivered file and a notice.
class GalleryTranscript final : public SessionTranscriptReading {
public:
    // Answers with the same conversation whatever reference it is given, so the path in the sample
    // reference is not opened here.
    platform::Async<SessionWindowTranscript> read(SessionTranscriptRef) const override {
        SessionWindowTranscript t;
        auto add = [&](SessionWindowMessage::Kind kind, std::string text) {
            SessionWindowMessage m;
            // Taken before the push, so the ids run 0, 1, 2, 3 in message order and are unique
            // within the transcript.
            m.id = static_cast<std::int64_t>(t.messages.size());
            m.kind = kind;
            m.text = std::move(text);
            t.messages.push_back(std::move(m));
        };
        add(SessionWindowMessage::Kind::user, "Can you add a retry to the upload?");
        add(SessionWindowMessage::Kind::agent,
            "Here is the change:\n```cpp\nfor (int attempt = 0; attempt < 3; ++attempt)\n    upload();\n```\n"
            "It retries three times.");
        add(SessionWindowMessage::Kind::deliveredFile, "/home/me/reports/upload-retry-notes.md");
        add(SessionWindowMessage::Kind::notice, "The session was resumed.");
        co_return t;
    }
};

} // namespace

// State of the sample sessions window, kept behind a pointer so that the header needs none of its
// types. The pointer also lets the const sessionsBody() set `started`, since constness of the
// gallery does not extend to what it points at. Both views share the one model, so a selection
// made in one appearance shows in the other.
struct KitGallery::Sessions {
    std::shared_ptr<SessionsWindowModel> model;
    std::unique_ptr<SessionWindowView> light;
    std::unique_ptr<SessionWindowView> dark;
    bool started = false;
};

// Wires the model to the sample sources and the fixed clock. Only the address of `sleeper` is
// kept, in the model and in both views, so it must outlive them. Nothing is listed yet; that waits
// for the first sessionsBody().
KitGallery::KitGallery(platform::MainQueue& mainQueue, platform::Sleeper& sleeper, platform::Executor pool)
    : sessions_(std::make_shared<Sessions>()) {
    SessionsWindowModel::Collaborators c;
    c.provider = std::make_shared<GallerySessionList>();
    c.reader = std::make_shared<GalleryTranscript>();
    c.now = [] { return gallerySampleNow; };
    // Hands the model a null database pointer, so the sample has no trash database behind it.
    c.trashDatabaseProvider = [] { return std::shared_ptr<db::KXDB>(); };
    c.executor = mainQueue.executor();
    c.pool = std::move(pool);
    c.sleeper = &sleeper;
    sessions_->model = SessionsWindowModel::make(std::move(c));
    sessions_->light = std::make_unique<SessionWindowView>(
        sessions_->model, SessionWindowView::Options{mainQueue.executor(), &sleeper});
    sessions_->dark = std::make_unique<SessionWindowView>(
        sessions_->model, SessionWindowView::Options{mainQueue.executor(), &sleeper});
}

KitGallery::~KitGallery() = default;

Node KitGallery::sessionsBody(const Environment& env) const {
    // Starts the sample once, on the first build. The flag is set before the calls, so a build
    // that they bring about cannot start it again.
    if (!sessions_->started) {
        sessions_->started = true;
        sessions_->model->refresh();
        sessions_->model->setSelectedID(std::string("gallery-upload"));
    }
    std::vector<Node> windows;
    // False comes first, which puts the light window on top. With no spacing, the two frames of
    // 900 by 520 make a stack of 900 by 1040.
    for (bool dark : {false, true}) {
        // The view's body is called directly here, so it needs a copy of the environment with the
        // scheme already changed. The colorScheme modifier below gives the same scheme to the
        // resulting node.
        Environment appearance = env;
        appearance.colorScheme = dark ? ColorScheme::dark : ColorScheme::light;
        const SessionWindowView& view = dark ? *sessions_->dark : *sessions_->light;
        windows.push_back(
            view.body(appearance).frame(sessionsWidth, sessionsHeight).colorScheme(appearance.colorScheme));
    }
    return VStack(HorizontalAlignment::leading, 0, std::move(windows));
}

// Checks three things, because none is enough alone: a list may be filled while another refresh
// runs, and a finished refresh says nothing about the conversation. The detail is a variant and
// counts only when it holds a transcript. The first sessionsBody() starts this work, so build once
// before waiting on it.
bool KitGallery::sessionsReady() const {
    const auto& m = *sessions_->model;
    return !m.items().empty() && !m.refreshInFlight() &&
           std::holds_alternative<SessionWindowTranscript>(m.detail().value);
}

// The token belongs to this gallery's model. Whatever `changed` captures has to stay alive until
// the token is handed to stopObservingSessions().
std::uint64_t KitGallery::observeSessions(std::function<void()> changed) {
    return sessions_->model->registrar().observe(std::move(changed));
}

void KitGallery::stopObservingSessions(std::uint64_t token) {
    sessions_->model->registrar().cancel(token);
}

// Builds one appearance of the kit. The palette comes from `dark` and not from the environment, so
// both columns can stand in one window whatever the desktop's own scheme is.
Node KitGallery::column(bool dark, const Environment& env) const {
    const MenuBarPalette palette{dark};
    // Both columns share a window, so the suffix keeps their ids apart: "mirror-light" and
    // "mirror-dark".
    const std::string suffix = dark ? "-dark" : "-light";
    // Captures a copy of the State and not `this`, so the action does not depend on the gallery's
    // address. It counts on copies of a State sharing one value, which is how clicks() sees
    // presses from either column.
    auto count = [clicks = clicks_] { clicks.set(clicks.get() + 1); };
    // Each column has its own pair of switches, so turning one on in the light leaves the dark one
    // alone.
    const State<bool>& mirror = dark ? mirrorDark_ : mirrorLight_;
    const State<bool>& notify = dark ? notifyDark_ : notifyLight_;

    std::vector<Node> tiles;
    // Goes through pointers because an initializer list would copy the colours; the addresses can
    // be taken since the tint functions return references.
    for (const Color* tint :
         {&MBIconTint::blue(), &MBIconTint::amber(), &MBIconTint::teal(), &MBIconTint::purple(),
          &MBIconTint::indigo(), &MBIconTint::green(), &MBIconTint::orange(), &MBIconTint::grey()})
        tiles.push_back(MBIconTile{"iphone", *tint, 28});

    std::vector<Node> items;
    items.push_back(MBPageHeader{dark ? "深色" : "浅色", palette, count});
    items.push_back(MBGroupLabel{"手机", palette});
    items.push_back(
        MBCard{palette,
               0,
               {
                   MBRow{.icon = "iphone",
                         .title = "已绑定的 iPhone",
                         .tile = MBIconTint::blue(),
                         .value = "2 台",
                         .chevron = true,
                         .id = "bound-phone" + suffix,
                         .palette = palette,
                         .action = count},
                   MBToggleRow{.icon = "terminal",
                               .title = "终端镜像",
                               .tile = MBIconTint::teal(),
                               .caption = "把终端里运行的会话同步到手机",
                               .id = "mirror" + suffix,
                               .palette = palette,
                               .isOn = mirror.binding()},
                   MBToggleRow{.icon = "bell",
                               .title = "完成提醒",
                               .tile = MBIconTint::amber(),
                               .caption = "智能体完成一轮时通知手机",
                               .problem = "需要通知权限；请在系统设置里允许 Zentrova 发送通知后再打开",
                               .disabled = true,
                               .id = "notify" + suffix,
                               .palette = palette,
                               .isOn = notify.binding()},
               }});
    items.push_back(MBGroupLabel{"这台电脑", palette});
    // Covers the row variants missing above: an info row with a tile and one without, a row with a
    // chevron and no tile, and a destructive one. Fields left out of a designated initializer keep
    // their defaults, and those given must follow declaration order.
    items.push_back(MBCard{
        palette,
        0,
        {
            MBInfoRow{.icon = "cpu",
                      .title = "版本",
                      .value = "0.1.0",
                      .tile = MBIconTint::grey(),
                      .palette = palette},
            MBInfoRow{.icon = "info.circle", .title = "数据目录", .value = "~/.zentrova", .palette = palette},
            MBRow{.icon = "gearshape",
                  .title = "高级",
                  .chevron = true,
                  .id = "advanced" + suffix,
                  .palette = palette,
                  .action = count},
            MBRow{.icon = "person.crop.circle.badge.xmark",
                  .title = "退出登录",
                  .destructive = true,
                  .id = "sign-out" + suffix,
                  .palette = palette,
                  .action = count},
        }});
    items.push_back(MBGroupLabel{"图标与开关", palette});
    // The two switches are bound to constants, so they keep showing on and off and change none of
    // the gallery's State. The tiles are moved into the row, which leaves the vector spent.
    items.push_back(MBCard{palette,
                           12,
                           {
                               HStack(VerticalAlignment::center, 6, std::move(tiles)),
                               HStack(VerticalAlignment::center, 10,
                                      {
                                          MBIconTile{"macbook.and.iphone", MBIconTint::indigo(), 40},
                                          MBSwitch{"开", palette, Binding<bool>::constant(true)},
                                          MBSwitch{"关", palette, Binding<bool>::constant(false)},
                                          Spacer(0),
                                      })
                                   .padding(Edge::top, 10),
                           }});
    items.push_back(MBPillButton{.title = "一键授权",
                                 .systemImage = "checkmark.shield",
                                 .tint = Color::white(),
                                 .fill = MBKitColors::accent(palette),
                                 .id = "authorize" + suffix,
                                 .action = count});
    // The same button in its loading state. It still carries the counting action, so clicks()
    // would reveal a press that gets through.
    items.push_back(MBPillButton{.title = "正在依次请求…",
                                 .tint = MBKitColors::primaryText(palette),
                                 .fill = MBKitColors::cardFill(palette),
                                 .id = "loading" + suffix,
                                 .isLoading = true,
                                 .action = count});
    items.push_back(HStack(
        VerticalAlignment::center, 8,
        {
            MBCompactButton{"复制", "doc.on.doc", MBKitColors::accent(palette),
                            MBKitColors::accent(palette).opacity(0.12), "gallery.copy" + suffix, count},
            MBCompactButton{"刷新", "arrow.clockwise", MBKitColors::primaryText(palette),
                            MBKitColors::cardFill(palette), "gallery.refresh" + suffix, count},
            Spacer(0),
        }));
    (void)env;
    // Order matters: padding comes before the frame, so the 340 points include the 14 on both
    // sides and leave 312 for the items. The background follows the frame and fills all of it, and
    // colorScheme is outermost so that it covers the background's role colour too.
    return VStack(HorizontalAlignment::leading, 10, std::move(items))
        .padding(14)
        .frame(columnWidth, std::nullopt, Alignment::top())
        .background(Rectangle().fill(Color::role(ColorRole::windowBackground)))
        .colorScheme(dark ? ColorScheme::dark : ColorScheme::light);
}

Node KitGallery::body(const Environment& env) const {
    return HStack(VerticalAlignment::top, 0, {column(false, env), column(true, env)});
}

int KitGallery::run(int& argc, char** argv, platform::MainQueue& mainQueue, platform::Sleeper& sleeper,
                    platform::Executor pool) {
    // Comes first because Qt needs its application object before a window is created; being
    // declared first, it is also destroyed last.
    ui::qt::DesktopApplication application(argc, argv);
    // Declared before the windows, whose build callbacks hold a reference to it, so that it is
    // destroyed after them.
    KitGallery gallery(mainQueue, sleeper, std::move(pool));
    ui::qt::DesktopWindow window(
        "Zentrova 设计组件", [&gallery](const Environment& env) { return gallery.body(env); },
        ui::qt::DesktopWindow::Style{true, true, false});
    window.setOnClose([] { ui::qt::DesktopApplication::quit(0); });
    ui::qt::DesktopWindow sessions(
        "Zentrova 会话窗口", [&gallery](const Environment& env) { return gallery.sessionsBody(env); },
        ui::qt::DesktopWindow::Style{true, true, false});
    // Registered before the window is shown, so changes that follow the first build are not
    // missed.
    const auto token = gallery.observeSessions([&sessions] { sessions.view().setNeedsUpdate(); });
    // Both windows quit on closing, so closing either one ends the loop with code 0 and takes the
    // other with it.
    sessions.setOnClose([] { ui::qt::DesktopApplication::quit(0); });
    // The sessions window is shown first and the component window brought to the front after it.
    sessions.show();
    window.front();
    const int code = application.exec();
    // The observer refers to the local `sessions` window, so it is cancelled before that window
    // goes out of scope.
    gallery.stopObservingSessions(token);
    return code;
}

} // namespace zentrova::app
