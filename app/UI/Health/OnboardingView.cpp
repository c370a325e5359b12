#include "app/UI/Health/OnboardingView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/System/PermissionModel.hpp"
#include "app/UI/Health/PermissionsScreenView.hpp"
#include "app/UI/Kit/BrandTileView.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Kit/MenuBarRobotMark.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/ui/Views.hpp"

#include <vector>

namespace zentrova::app {

using namespace ui;

bool OnboardingView::nextDisabled() const {
    return model->onboarding().get().step == OnboardingStep::pairing && !model->credentialsExist().get();
}

std::string OnboardingView::nextTitle() const {
    switch (model->onboarding().get().step) {
    case OnboardingStep::welcome:
        return AppResources::tr("开始绑定");
    case OnboardingStep::pairing:
        return AppResources::tr("继续");
    case OnboardingStep::permissions:
    case OnboardingStep::complete:
        return AppResources::tr("完成");
    }
    return {};
}

void OnboardingView::next() const {
    const bool last = model->onboarding().peek().step == OnboardingStep::complete;
    model->advanceOnboarding();
    if (last && onFinish)
        onFinish();
}

Node OnboardingView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const Color primary = MBKitColors::primaryText(palette);
    const Color secondary = MBKitColors::secondaryText(palette);
    const Color accent = MBKitColors::accent(palette);
    const Color good = HealthScreenTones::good(palette);
    const OnboardingStep step = model->onboarding().get().step;
    const int raw = OnboardingSteps::rawValue(step);
    std::shared_ptr<ZentrovaModel> m = model;
    const OnboardingView self = *this;

    auto heading = [&](const char* text) {
        return Text(AppResources::tr(text))
            .font(20, FontWeight::semibold)
            .foreground(primary)
            .accessibilityHeader();
    };
    auto boundLabel = [&](const char* text) {
        return HStack(VerticalAlignment::center, 6,
                      {Symbol("checkmark.circle.fill"), Text(AppResources::tr(text))})
            .font(12)
            .foreground(good)
            .accessibilityIdentifier(boundIdentifier);
    };

    std::vector<Node> content;
    switch (step) {
    case OnboardingStep::welcome: {
        FlexFrame tall;
        tall.maxWidth = infinity;
        tall.minHeight = 240;
        content.push_back(heading("欢迎使用 Zentrova"));
        content.push_back(Text(AppResources::tr("用 iPhone "
                                                "查看这台电脑上的会话与结果，并继续发送文字或语音指令。先绑定"
                                                "手机，再用“一键授权”打开所需权限。"))
                              .font(12)
                              .foreground(secondary)
                              .lineLimit(std::nullopt));
        content.push_back(Node(
            MBCard{palette,
                   18,
                   {VStack(HorizontalAlignment::center, 14,
                           {MenuBarRobotMark{96}.body(env),
                            // The computer and the phone, each whole: the desktop's one picture of
                            // both (two joined displays) stands on feet drawn as if cut off.
                            HStack(VerticalAlignment::bottom, 4,
                                   {Symbol("desktopcomputer"), Symbol("iphone").font(40, FontWeight::light)})
                                .font(54, FontWeight::light)
                                .foreground(accent)
                                .accessibilityIdentifier(pictureIdentifier)})
                        .frame(tall)}}));
        break;
    }
    case OnboardingStep::pairing: {
        content.push_back(heading("绑定你的 iPhone"));
        const auto viewModel = loginViewModel.get();
        if (model->credentialsExist().get()) {
            content.push_back(boundLabel("这台电脑已绑定手机"));
        } else if (viewModel) {
            if (!loginCard.get() || loginCard.get()->viewModel != viewModel)
                loginCard.set(LoginView{viewModel, [m] { return m->makeScanLoginViewModel(); },
                                        m->parts().mainExecutor});
            content.push_back(Node(*loginCard.get()));
        } else {
            // The login view model is made once per view, when the step first needs it.
            const auto slot = loginViewModel;
            content.push_back(ProgressView().accessibilityIdentifier(loadingIdentifier).onAppear([m, slot] {
                if (!slot.get())
                    slot.set(m->makeLoginViewModel());
            }));
        }
        break;
    }
    case OnboardingStep::permissions:
        content.push_back(heading("一键授权"));
        content.push_back(Node(PermissionsScreenView{model, [] {}, false}));
        if (!model->permissions().get().missingOnboardingRequired().empty())
            content.push_back(
                Text(AppResources::tr("还有必需权限未确认。可先完成设置，之后随时在菜单栏的“权限”里继续。"))
                    .font(11)
                    .foreground(HealthScreenTones::attention(palette))
                    .lineLimit(std::nullopt)
                    .accessibilityIdentifier(warningIdentifier));
        break;
    case OnboardingStep::complete:
        content.push_back(heading("设置完成"));
        content.push_back(boundLabel("手机已绑定这台电脑"));
        content.push_back(Text(AppResources::tr("之后可以随时从菜单栏的“环境检查”重新一键授权。"))
                              .font(11)
                              .foreground(secondary)
                              .lineLimit(std::nullopt));
        break;
    }
    if (const auto& error = model->errorMessage().get())
        content.push_back(Text(ZentrovaModel::redactingAddresses(*error))
                              .font(11)
                              .foreground(MBKitColors::destructive())
                              .lineLimit(std::nullopt)
                              .accessibilityIdentifier(errorIdentifier));

    FlexFrame stepFrame;
    stepFrame.maxWidth = infinity;
    stepFrame.alignment = Alignment::topLeading();
    auto stepStack = [&] {
        std::vector<Node> copy = content;
        return VStack(HorizontalAlignment::leading, 14, std::move(copy))
            .fixedSize(false, true)
            .frame(stepFrame);
    };

    std::vector<Node> segments;
    for (const auto s : OnboardingSteps::all) {
        const bool reached = OnboardingSteps::rawValue(s) <= raw;
        FlexFrame seg;
        seg.height = 4;
        seg.maxWidth = infinity;
        segments.push_back(
            Capsule()
                .fill(reached ? accent : HealthScreenTones::laterSegment(palette))
                .frame(seg)
                .accessibilityIdentifier(segmentPrefix + std::to_string(OnboardingSteps::rawValue(s)))
                .accessibilityValue(reached ? "reached" : "later"));
    }

    std::vector<Node> buttons;
    if (step != OnboardingStep::welcome)
        buttons.push_back(Button([m] { m->backOnboarding(); },
                                 Text(AppResources::tr("上一步")).font(11).foreground(secondary))
                              .accessibilityIdentifier(backIdentifier));
    buttons.push_back(Spacer(0));
    if (step == OnboardingStep::permissions)
        buttons.push_back(Button([m] { m->advanceOnboarding(); },
                                 Text(AppResources::tr("可选权限稍后")).font(11).foreground(secondary))
                              .accessibilityIdentifier(laterIdentifier));
    const bool disabled = nextDisabled();
    buttons.push_back(Node(MBPillButton{nextTitle(), std::nullopt, disabled ? secondary : Color::white(),
                                        disabled ? MBKitColors::cardFill(palette) : accent, "onboarding-next",
                                        std::nullopt, false, [self] { self.next(); }})
                          .frame(150, std::nullopt)
                          .disabled(disabled));

    FlexFrame stepArea;
    stepArea.maxWidth = infinity;
    stepArea.maxHeight = infinity;
    stepArea.alignment = Alignment::topLeading();
    FlexFrame window;
    window.width = width;
    window.maxHeight = infinity;
    window.alignment = Alignment::topLeading();
    return VStack(HorizontalAlignment::leading, 16,
                  {HStack(VerticalAlignment::center, 10,
                          {BrandTileView{32}.body(env).accessibilityHidden(),
                           Text("Zentrova").font(13, FontWeight::bold).foreground(primary), Spacer(0),
                           Text(AppResources::tr("%lld / 4", {OnboardingSteps::displayNumber(step)}))
                               .font(10)
                               .foreground(secondary)
                               .accessibilityIdentifier(counterIdentifier)}),
                   HStack(VerticalAlignment::center, 4, std::move(segments)),
                   // Shown as it is when it fits the height left, else in a scroll view.
                   ViewThatFits(Axis::vertical, {stepStack(), ScrollView(stepStack(), Axis::vertical, false)
                                                                  .accessibilityIdentifier(scrollIdentifier)})
                       .frame(stepArea),
                   HStack(VerticalAlignment::center, 12, std::move(buttons))})
        .padding(24)
        .frame(window)
        .background(Rectangle().fill(HealthScreenTones::surface(palette)))
        .accessibilityIdentifier(identifier);
}

} // namespace zentrova::app
