#include "app/UI/LoginViewSlot.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/MBCard.hpp"
#include "app/UI/MBKitColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node LoginViewSlot::standIn(const std::shared_ptr<MacLoginViewModel>&, const MakeScanViewModel&) {
    return Node(NodeKind::component, ComponentContent{[](const Environment& env) -> Node {
                    const auto palette = MenuBarPalette::forEnvironment(env);
                    return Node(MBCard{palette,
                                       12,
                                       {Text(AppResources::tr("用手机上的账号登录这台 Mac，即可查看对话。"))
                                            .font(12)
                                            .foreground(MBKitColors::secondaryText(palette))
                                            .lineLimit(std::nullopt)}})
                        .accessibilityIdentifier(standInIdentifier);
                }});
}

Node LoginViewSlot::show(const Make& make, std::shared_ptr<MacLoginViewModel> viewModel,
                         MakeScanViewModel makeScan) {
    if (make)
        return make(std::move(viewModel), std::move(makeScan));
    return standIn(viewModel, makeScan);
}

} // namespace zentrova::app
