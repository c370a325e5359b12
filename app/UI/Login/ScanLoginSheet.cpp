#include "app/UI/Login/ScanLoginSheet.hpp"

#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Crypto/QRCodeGenerator.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/UI/Login/LoginView.hpp"
#include "platform/text/Text.hpp"
#include "platform/ui/Views.hpp"

#include <cmath>

namespace zentrova::app {

using namespace ui;
using Phase = ScanLoginViewModel::Phase;

std::string ScanLoginSheet::grouped(std::string_view code) {
    const auto characters = platform::text::characters(code);
    if (characters.size() != 6)
        return std::string(code);
    return characters[0] + characters[1] + characters[2] + " " + characters[3] + characters[4] +
           characters[5];
}

Node ScanLoginSheet::header(bool dark) const {
    const auto tones = LoginTones::forDark(dark);
    auto vm = viewModel;
    auto close = onClose;
    return HStack(VerticalAlignment::center, 8,
                  {Text(AppResources::tr("用手机扫码登录"))
                       .font(14, FontWeight::semibold)
                       .foreground(tones.primaryText)
                       .accessibilityHeader(),
                   Spacer(0),
                   Button(
                       [vm, close] {
                           // The loop stops at the press unless another sheet on screen shows the
                           // request: no approval lands after "取消".
                           ScanLoginViewModel::letGo(vm);
                           if (close)
                               close();
                       },
                       Text(AppResources::tr("取消")).font(11).foreground(tones.secondaryText))
                       .accessibilityIdentifier(cancelIdentifier)});
}

Node ScanLoginSheet::content(const Environment& env) const {
    const auto tones = LoginTones::forDark(env.dark());
    auto& model = *viewModel;
    std::vector<Node> items;

    // The code is drawn at the display's resolution, without smoothing, on white in both appearances
    // so that a camera always finds its quiet zone.
    std::optional<ImageData> qr;
    if (const auto& url = model.qrURL.get())
        qr = QRCodeGenerator::image(*url,
                                    static_cast<int>(std::lround(qrSide * std::max(1.0, env.displayScale))));
    if (qr)
        items.push_back(Image(std::make_shared<const ImageData>(std::move(*qr)), true, false)
                            .frame(qrSide, qrSide)
                            .padding(qrMargin)
                            .background(RoundedRectangle(10).fill(Color::white()))
                            .accessibilityLabel(AppResources::tr("用手机扫码登录"))
                            .accessibilityIdentifier(qrIdentifier));
    else if (model.phase.get() == Phase::failed)
        // Nothing is on its way once the request failed: the area stands still beside the failure.
        items.push_back(Symbol("exclamationmark.triangle")
                            .font(40, FontWeight::light)
                            .foreground(tones.secondaryText)
                            .frame(qrSide, qrSide)
                            .accessibilityIdentifier(stoppedIdentifier));
    else
        items.push_back(ProgressView().frame(qrSide, qrSide).accessibilityIdentifier(progressIdentifier));

    if (const auto& code = model.shortCode.get())
        items.push_back(Text(grouped(*code))
                            .font(Font::system(24, FontWeight::semibold, FontDesign::monospaced))
                            .foreground(tones.primaryText)
                            .accessibilityIdentifier(codeIdentifier));

    FlexFrame fullWidth;
    fullWidth.maxWidth = infinity;
    fullWidth.alignment = Alignment::leading();
    if (const auto& message = model.errorMessage.get())
        items.push_back(Text(*message)
                            .font(11)
                            .foreground(tones.error)
                            .lineLimit(std::nullopt)
                            .multilineTextAlignment(TextAlignment::leading)
                            .frame(fullWidth)
                            .accessibilityIdentifier(errorIdentifier));
    // When the request was last asked for: a retry that fails again at once still changes the sheet.
    if (const auto& attempt = model.lastAttempt.get(); attempt && model.phase.get() == Phase::failed)
        items.push_back(Text(AppResources::tr("上次尝试：%@", {AppWordings::clockTime(*attempt)}))
                            .font(10)
                            .foreground(tones.secondaryText)
                            .frame(fullWidth)
                            .accessibilityIdentifier(attemptIdentifier));

    if (model.phase.get() == Phase::failed && model.offersRetry.get()) {
        auto vm = viewModel;
        FlexFrame retryFrame;
        retryFrame.maxWidth = infinity;
        retryFrame.minHeight = 24;
        items.push_back(Button([vm] { vm->refresh(); }, Text(AppResources::tr("重试"))
                                                            .font(11, FontWeight::medium)
                                                            .foreground(tones.accent)
                                                            .frame(retryFrame))
                            .accessibilityIdentifier(retryIdentifier));
    }
    FlexFrame column;
    column.maxWidth = infinity;
    return VStack(HorizontalAlignment::center, 12, std::move(items)).frame(column);
}

Node ScanLoginSheet::body(const Environment& env) const {
    const auto tones = LoginTones::forDark(env.dark());
    auto vm = viewModel;
    auto close = dismiss;
    const auto phase = viewModel->phase.get();
    return VStack(HorizontalAlignment::leading, 14, {header(env.dark()), content(env)})
        .padding(20)
        .frame(width, std::nullopt, Alignment::topLeading())
        // A dialog made wider or taller (to cover the card under it) is all sheet.
        .frame(loginSheetCover())
        .background(Rectangle().fill(tones.surface))
        .accessibilityIdentifier(identifier)
        // Another sheet may show the same request: going off screen ends it only when none does.
        .onAppear([vm] { vm->start(); })
        .onDisappear([vm] { ScanLoginViewModel::letGo(vm); })
        // Storing the login is the model's callback's business; the sheet only goes.
        .onChange(std::to_string(static_cast<int>(phase)), [close, phase] {
            if (phase == Phase::succeeded && close)
                close();
        });
}

} // namespace zentrova::app
