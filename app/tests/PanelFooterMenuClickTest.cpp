// The footer's more menu realised by the Qt host offscreen: a mouse click on an item of the open menu
// (sent from a timer once the menu is up, as a user clicks after it has shown) runs that item's action
// on the panel model.

#include "app/Localization/AppResources.hpp"
#include "app/UI/Panel/PanelFooterView.hpp"
#include "app/tests/PanelShellTestSupport.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/Eventually.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace footer_menu_click_test {

using namespace zentrova;
using namespace zentrova::app;

/// Clicks the item titled `path.back()` of the menu that is open, opening the submenus named before
/// it on the way; what it clicked is recorded in `clicked` (empty when no such item showed).
void footerMenuClickLater(std::vector<std::string> path, std::shared_ptr<std::vector<std::string>> clicked) {
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, tries = 0, path, clicked]() mutable {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (++tries > 300)
                timer->stop(), timer->deleteLater();
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text().toStdString() != path.front())
                continue;
            const QPoint at = menu->actionGeometry(action).center();
            if (path.size() > 1) {
                // Opening a submenu: its menu becomes the active popup for the next tick.
                menu->setActiveAction(action);
                if (action->menu())
                    action->menu()->popup(menu->mapToGlobal(at));
                clicked->push_back(path.front());
                path.erase(path.begin());
                return;
            }
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(menu->mapToGlobal(at)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(menu->mapToGlobal(at)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
            QApplication::sendEvent(menu, &release);
            clicked->push_back(path.front());
            timer->stop(), timer->deleteLater();
            return;
        }
        // Not there: close the menus so the test goes on and sees nothing ran.
        timer->stop(), timer->deleteLater();
        while (auto* open = QApplication::activePopupWidget())
            open->close();
    });
    timer->start();
}

TEST(PanelFooterMenuClickTest, AClickOnAnItemOfTheOpenMoreMenuRunsItsAction) {
    ui::qt::OffscreenDesktop::use();
    const auto tr = [](const char* key) { return AppResources::tr(key); };
    struct Row {
        std::vector<std::string> path;
        std::vector<std::string> calls;
        std::optional<PanelConfirm> confirm;
    };
    const std::vector<Row> rows = {
        {{tr("重启后台服务")}, {"restartDaemon"}, std::nullopt},
        {{tr("停止后台服务")}, {"stopDaemon"}, std::nullopt},
        {{tr("上报用量（仅汇总数字，不含对话内容）")}, {"setUsageReportingEnabled(false)"}, std::nullopt},
        {{tr("不同步的项目"), "/w/b"}, {"setMirrorExcluded(/w/b, true)"}, std::nullopt},
        // The unbind item only asks the panel for its confirmation.
        {{tr("解除绑定…")}, {}, PanelConfirm::unbind},
    };
    for (const auto& row : rows) {
        auto model = std::make_shared<paneltest::RecordingPanelModel>();
        model->credentials = true;
        model->onboarded = true;
        model->mirror = PanelMirrorState{true, {"/w/a", "/w/b"}, {}, "dsh", true};
        std::optional<PanelConfirm> asked;
        PanelFooterView footer{model, {}, [&asked](PanelConfirm c) { asked = c; }, {}};
        ui::Environment env;
        env.reduceMotion = true;
        ui::qt::HostedView view([footer](const ui::Environment& e) { return footer.body(e); }, env);
        view.resize({360, view.idealSize().height});
        ui::qt::DesktopApplication::processEvents();
        model->calls.clear();

        auto clicked = std::make_shared<std::vector<std::string>>();
        footerMenuClickLater(row.path, clicked);
        ASSERT_TRUE(view.click(PanelFooterView::moreMenuIdentifier)) << row.path.back();
        // The menu shows without a loop of its own: the click returns while it is open.
        ASSERT_TRUE(zentrova::testing::eventually([] { return QApplication::activePopupWidget() == nullptr; },
                                                  zentrova::testing::eventuallyTimeout,
                                                  [] { ui::qt::DesktopApplication::processEvents(); }));
        ui::qt::DesktopApplication::processEvents();
        EXPECT_EQ(*clicked, row.path);
        EXPECT_EQ(model->calls, row.calls) << row.path.back();
        EXPECT_EQ(asked, row.confirm) << row.path.back();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu closes after the click";
    }
}

} // namespace footer_menu_click_test
