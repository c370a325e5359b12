#include "app/UI/Login/LoginView.hpp"

#include "app/Account/LoginViewModel.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Login/ScanLoginSheet.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/Views.hpp"

#include <chrono>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using namespace ui;
using ResetStep = LoginViewModel::ResetStep;

namespace {

std::string loginText(std::string_view key) {
    return AppResources::tr(key);
}

FlexFrame loginFullWidth(Alignment alignment = Alignment::leading()) {
    FlexFrame f;
    f.maxWidth = infinity;
    f.alignment = alignment;
    return f;
}

/// Starts one of the model's requests on the main queue; the task is neither kept nor cancelled.
void startLoginRequest(const std::optional<platform::Executor>& main,
                       const std::shared_ptr<LoginViewModel>& model,
                       platform::Async<void> (LoginViewModel::*request)()) {
    if (!main)
        throw std::invalid_argument("LoginView: no main executor");
    platform::Runtime::spawn(*main,
                             [model, request]() -> platform::Async<void> { co_await ((*model).*request)(); });
}

Binding<std::string> boundText(const std::shared_ptr<LoginViewModel>& model,
                               Published<std::string> LoginViewModel::*field) {
    return Binding<std::string>([model, field] { return ((*model).*field).get(); },
                                [model, field](std::string text) { ((*model).*field).set(std::move(text)); });
}

/// A kit pill coloured by whether it may be used, and disabled when it may not.
Node loginPill(std::string title, std::string id, bool enabled, bool loading, Action action,
               const LoginTones& tones) {
    MBPillButton pill;
    pill.title = std::move(title);
    pill.tint = enabled ? Color::white() : tones.secondaryText;
    pill.fill = enabled ? tones.accent : tones.mutedFill;
    pill.id = std::move(id);
    pill.isLoading = loading;
    pill.action = std::move(action);
    return Node(pill).disabled(!enabled);
}

Node errorLine(const std::optional<std::string>& message, const LoginTones& tones) {
    if (!message)
        return Node();
    return Text(*message).font(11).foreground(tones.error).lineLimit(std::nullopt).frame(loginFullWidth());
}

// A title of the two field rows in a column at least 34 points wide, as wide as the wider of both
// titles (the other laid under it, hidden), so that neither wraps in a language with longer words
// and the two fields start at the same place.
Node titleColumn(const std::string& title, const std::string& otherTitle, const LoginTones& tones) {
    FlexFrame column;
    column.minWidth = 34;
    column.alignment = Alignment::leading();
    return ZStack(Alignment::leading(),
                  {Text(otherTitle).font(12).lineLimit(1).hidden().accessibilityHidden(),
                   Text(title).font(12).lineLimit(1).foreground(tones.primaryText)})
        .fixedSize(true, false)
        .frame(column);
}

} // namespace

LoginTones LoginTones::forDark(bool dark) {
    if (dark)
        return {Color::rgb(0.95, 0.95, 0.97), Color::rgb(0.62, 0.62, 0.66),  Color::rgb(0.43, 0.55, 1.0),
                Color::white(0.08),           Color::rgb(0.12, 0.12, 0.135), Color::role(ColorRole::red)};
    return {Color::rgb(0.11, 0.11, 0.12),
            Color::rgb(0.43, 0.43, 0.45),
            Color::rgb(0.29, 0.41, 0.886),
            Color::rgb(0.945, 0.949, 0.961),
            Color::white(),
            Color::role(ColorRole::red)};
}

// ---- The card ----------------------------------------------------------------------------------

namespace {

/// A password field without the desktop's frame, on the field the card draws, as its other fields.
Node plainSecureField(Binding<std::string> text) {
    Node field = SecureField("", std::move(text));
    field.mutableContentAs<FieldContent>()->bordered = false;
    return field;
}

} // namespace

Node LoginView::fieldRow(const std::string& title, const std::string& otherTitle, Binding<std::string> text,
                         bool secure, const LoginTones& tones) const {
    Node input = secure ? plainSecureField(std::move(text))
                        : Node(TextField("", std::move(text)).autocorrection(false).plainStyle());
    FlexFrame inputFrame;
    inputFrame.maxWidth = infinity;
    inputFrame.height = 32;
    return HStack(VerticalAlignment::center, 10,
                  {titleColumn(title, otherTitle, tones),
                   std::move(input)
                       .font(12)
                       .foreground(tones.primaryText)
                       .padding(Edge::horizontal, 8)
                       .frame(inputFrame)
                       .background(RoundedRectangle(8).fill(tones.surface))
                       .accessibilityLabel(title)
                       .accessibilityIdentifier(secure ? passwordIdentifier : emailIdentifier)});
}

Node LoginView::body(const Environment& env) const {
    const auto tones = LoginTones::forDark(env.dark());
    const MenuBarPalette palette{env.dark()};
    auto& model = *viewModel;
    const bool submitting = model.isSubmitting.get();

    std::vector<Node> rows;
    rows.push_back(fieldRow(loginText("邮箱"), loginText("密码"),
                            boundText(viewModel, &LoginViewModel::email), false, tones));
    rows.push_back(fieldRow(loginText("密码"), loginText("邮箱"),
                            boundText(viewModel, &LoginViewModel::password), true, tones));

    auto vm = viewModel;
    auto resetShown = showsResetSheet;
    FlexFrame linkFrame;
    linkFrame.maxHeight = infinity;
    rows.push_back(HStack(
        VerticalAlignment::center, 10,
        {loginPill(
             loginText("登录"), submitID, model.canSubmit(), false,
             [vm, main = mainExecutor] { startLoginRequest(main, vm, &LoginViewModel::login); }, tones),
         Button(
             [vm, resetShown] {
                 vm->clearError();
                 resetShown.set(true);
             },
             Text(loginText("忘记密码？")).font(11).foreground(tones.accent).frame(linkFrame))
             .accessibilityIdentifier(forgotIdentifier)
             .disabled(submitting)}));

    if (makeScanViewModel) {
        auto make = makeScanViewModel;
        auto scan = scanViewModel;
        FlexFrame scanFrame = loginFullWidth(Alignment::center());
        scanFrame.minHeight = 28;
        rows.push_back(Button(
                           [make, scan] {
                               // A model kept from a request that ended (a login stored, every
                               // sheet closed) is replaced: a new press asks the central model,
                               // which hands out the request under way or a fresh one.
                               if (const auto& held = scan.get(); !held || !held->wantsSheet())
                                   scan.set(make());
                           },
                           Text(loginText("用手机扫码登录"))
                               .font(11, FontWeight::medium)
                               .foreground(tones.secondaryText)
                               .frame(scanFrame))
                           .accessibilityIdentifier(scanIdentifier)
                           .disabled(submitting));
    }

    if (submitting)
        rows.push_back(HStack(VerticalAlignment::center, 6,
                              {ProgressView().controlSize(ControlSize::small),
                               Text(loginText("登录")).font(10).foreground(tones.secondaryText)})
                           .frame(loginFullWidth(Alignment::center()))
                           .accessibilityElement(AccessibilityChildren::combine)
                           .accessibilityIdentifier(progressIdentifier));

    if (auto line = errorLine(model.errorMessage.get(), tones); !line.isEmpty())
        rows.push_back(std::move(line).accessibilityIdentifier(errorIdentifier));

    // Every way the scan sheet leaves the screen lets go of the card's hold: "取消", a dismissal
    // without it (Escape, the window manager's close, the panel or window under it closed: the host's
    // dismiss action), a success, and the card itself going off the screen with it. The card keeps no
    // request that no sheet of its own shows; a press then asks for the one under way or a fresh one.
    auto scan = scanViewModel;
    auto leaveScan = [scan] {
        ScanLoginViewModel::letGo(scan.get());
        scan.set(nullptr);
    };
    Node card =
        Node(MBCard{palette,
                    16,
                    {VStack(HorizontalAlignment::leading, 12, std::move(rows)).frame(loginFullWidth())}})
            .accessibilityIdentifier(identifier)
            .onDisappear(leaveScan);

    // The two sheets: the reset sheet over the card's model, the scan sheet over its own model.
    if (showsResetSheet.get()) {
        auto close = [resetShown] { resetShown.set(false); };
        return std::move(card).sheet(Node(PasswordResetSheet{viewModel, close, close, mainExecutor}), close);
    }
    if (auto scanModel = scanViewModel.get(); scanModel && scanModel->wantsSheet())
        return std::move(card).sheet(Node(ScanLoginSheet{scanModel, leaveScan, leaveScan}), leaveScan);
    return card;
}

bool LoginView::presentsSheet() const {
    const auto& scan = scanViewModel.get();
    return showsResetSheet.get() || (scan && scan->wantsSheet());
}

// ---- The reset sheet ---------------------------------------------------------------------------

FlexFrame loginSheetCover() {
    FlexFrame cover;
    cover.maxWidth = infinity;
    cover.maxHeight = infinity;
    cover.alignment = Alignment::top();
    return cover;
}

std::string PasswordResetSheet::stepTitle() const {
    switch (viewModel->resetStep.get()) {
    case ResetStep::idle:
    case ResetStep::email:
        return loginText("重设密码");
    case ResetStep::code:
        return loginText("输入验证码");
    case ResetStep::newPassword:
        return loginText("设置新密码");
    }
    return loginText("重设密码");
}

Node PasswordResetSheet::header(const LoginTones& tones) const {
    const auto step = viewModel->resetStep.get();
    auto vm = viewModel;
    auto close = onClose;
    std::vector<Node> items;
    // The back button stands on the steps that have one before them; the first step (`idle` or
    // `email`) shows none.
    if (step == ResetStep::code || step == ResetStep::newPassword)
        items.push_back(
            Button(
                [vm] { vm->stepBack(); },
                Symbol("chevron.left").font(12, FontWeight::semibold).foreground(tones.accent).frame(28, 28))
                .accessibilityLabel(loginText("上一步"))
                .accessibilityIdentifier(backIdentifier));
    items.push_back(
        Text(stepTitle()).font(14, FontWeight::semibold).foreground(tones.primaryText).accessibilityHeader());
    items.push_back(Spacer(0));
    items.push_back(Button(
                        [vm, close] {
                            vm->cancelPasswordReset();
                            if (close)
                                close();
                        },
                        Text(loginText("取消")).font(11).foreground(tones.secondaryText))
                        .accessibilityIdentifier(cancelIdentifier));
    return HStack(VerticalAlignment::center, 8, std::move(items));
}

Node PasswordResetSheet::content(const LoginTones& tones, const MenuBarPalette&) const {
    auto& model = *viewModel;
    auto vm = viewModel;
    const bool submitting = model.isSubmitting.get();
    auto field = [&tones](Node input, double height, std::string label, const char* id) {
        FlexFrame frame;
        frame.maxWidth = infinity;
        frame.height = height;
        return std::move(input)
            .foreground(tones.primaryText)
            .padding(Edge::horizontal, 8)
            .frame(frame)
            .background(RoundedRectangle(8).fill(tones.mutedFill))
            .accessibilityLabel(std::move(label))
            .accessibilityIdentifier(id);
    };

    std::vector<Node> items;
    switch (model.resetStep.get()) {
    case ResetStep::idle:
    case ResetStep::email:
        items.push_back(Text(loginText("邮箱")).font(12).foreground(tones.primaryText));
        items.push_back(field(
            Node(TextField("", boundText(vm, &LoginViewModel::resetEmail)).autocorrection(false).plainStyle())
                .font(12),
            32, loginText("邮箱"), emailIdentifier));
        items.push_back(errorLine(model.errorMessage.get(), tones));
        items.push_back(loginPill(
            loginText("发送验证码"), "login-reset-send", model.canSendCode(), submitting,
            [vm, main = mainExecutor] { startLoginRequest(main, vm, &LoginViewModel::sendResetCode); },
            tones));
        break;
    case ResetStep::code: {
        items.push_back(Text(model.resetSentToText()).font(11).foreground(tones.secondaryText));
        items.push_back(field(
            Node(TextField("", boundText(vm, &LoginViewModel::resetCode)).autocorrection(false).plainStyle())
                .font(Font::system(16, FontWeight::regular, FontDesign::monospaced)),
            36, loginText("输入验证码"), codeIdentifier));
        items.push_back(errorLine(model.errorMessage.get(), tones));
        // No request: the account service checks the code only with the new password.
        items.push_back(loginPill(
            loginText("继续"), "login-reset-continue", model.canConfirmCode(), false,
            [vm] {
                if (!vm->canConfirmCode())
                    return;
                vm->errorMessage.set(std::nullopt);
                vm->resetStep.set(ResetStep::newPassword);
            },
            tones));
        const bool offered = !submitting && model.resendSecondsLeft() == 0;
        FlexFrame resendFrame = loginFullWidth(Alignment::center());
        resendFrame.minHeight = 24;
        items.push_back(
            Button([vm, main = mainExecutor] { startLoginRequest(main, vm, &LoginViewModel::sendResetCode); },
                   Text(model.resendTitle())
                       .font(11)
                       .foreground(offered ? tones.accent : tones.secondaryText)
                       .frame(resendFrame))
                .accessibilityIdentifier(resendIdentifier)
                .disabled(!offered));
        break;
    }
    case ResetStep::newPassword: {
        FlexFrame inputFrame;
        inputFrame.maxWidth = infinity;
        inputFrame.height = 32;
        items.push_back(HStack(VerticalAlignment::center, 10,
                               {Text(loginText("新密码"))
                                    .font(12)
                                    .foreground(tones.primaryText)
                                    .frame(48, std::nullopt, Alignment::leading()),
                                field(plainSecureField(boundText(vm, &LoginViewModel::newPassword)).font(12),
                                      32, loginText("新密码"), newPasswordIdentifier)}));
        items.push_back(Text(loginText("至少 10 位")).font(10).foreground(tones.secondaryText));
        items.push_back(errorLine(model.errorMessage.get(), tones));
        items.push_back(loginPill(
            loginText("完成"), "login-reset-finish", model.canSubmitNewPassword(), submitting,
            [vm, main = mainExecutor] { startLoginRequest(main, vm, &LoginViewModel::submitNewPassword); },
            tones));
        break;
    }
    }
    return VStack(HorizontalAlignment::leading, 12, std::move(items));
}

Node PasswordResetSheet::body(const Environment& env) const {
    const auto tones = LoginTones::forDark(env.dark());
    const MenuBarPalette palette{env.dark()};
    // The step content is built again every second, so the resend countdown and its state follow
    // the model's clock; the model itself holds no timer.
    auto sheet = *this;
    auto content = TimelineView(std::chrono::seconds(1),
                                [sheet, tones, palette](auto) { return sheet.content(tones, palette); });
    auto close = dismiss;
    const auto step = viewModel->resetStep.get();
    return VStack(HorizontalAlignment::leading, 14, {header(tones), std::move(content)})
        .padding(20)
        .frame(width, std::nullopt, Alignment::topLeading())
        // A dialog made wider or taller (to cover the card under it) is all sheet.
        .frame(loginSheetCover())
        .background(Rectangle().fill(tones.surface))
        .accessibilityIdentifier(identifier)
        // Back at the first step after a finished or cancelled reset: the sheet closes itself.
        .onChange(std::to_string(static_cast<int>(step)), [close, step] {
            if (step == ResetStep::idle && close)
                close();
        });
}

} // namespace zentrova::app
