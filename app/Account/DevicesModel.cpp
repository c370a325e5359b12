/*
 * Keeps an observed list of the account's devices and signs single devices out through the account
 * service. A load asks for the profile and the device list together, because the profile names the
 * id that marks this computer's row; the devices are then ordered by `sorted`, worded by `detail`
 * and published in `rows`. `load` and `revoke` take a fresh token per run, hold a published value
 * against re-entry while they wait, and hand failures to `handleFailure`. `load` does nothing
 * until `capabilityOn` is true, which `refreshCapability` decides.
 */
#include "app/Account/DevicesModel.hpp"

#include "app/Localization/AppResources.hpp"
#include "kit/Auth/AccountAPI.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cmath>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using namespace boost::asio::experimental::awaitable_operators;

namespace {

using DeviceList = std::vector<kit::AccountDevice>;
using DevicesOutcome = std::pair<std::optional<DeviceList>, std::exception_ptr>;

/// The device list without throwing, so that a failure waits for the profile's outcome.
platform::Async<DevicesOutcome> devicesOutcome(std::shared_ptr<kit::AccountAPI> api, std::string token) {
    // The parameters are values, so the coroutine's own frame keeps the service and the token
    // alive while the request is suspended.
    try {
        co_return DevicesOutcome{co_await api->devices(std::move(token)), nullptr};
    } catch (...) {
        // Were this thrown, two failures inside `&&` would reach `load` as asio's
        // `multiple_exceptions`, and the profile's `AccountError` with its code would be lost.
        co_return DevicesOutcome{std::nullopt, std::current_exception()};
    }
}

std::int64_t unixMs(std::chrono::system_clock::time_point date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

} // namespace

// `registrar` is declared before the published members, so it exists when they are bound to it.
// Keep that order.
DevicesModel::DevicesModel()
    : now(registrar, [] { return std::chrono::system_clock::now(); }) {}

DevicesModel::DevicesModel(std::shared_ptr<kit::AccountAPI> api, TokenProvider tokenProvider)
    : DevicesModel() {
    api_ = std::move(api);
    tokenProvider_ = std::move(tokenProvider);
}

std::shared_ptr<DevicesModel> DevicesModel::make(std::shared_ptr<kit::AccountAPI> api,
                                                 TokenProvider tokenProvider) {
    return std::make_shared<DevicesModel>(std::move(api), std::move(tokenProvider));
}

DevicesModel::~DevicesModel() = default;

void DevicesModel::setOnRevoked(std::function<void()> callback) {
    onRevoked_ = std::move(callback);
}

std::string DevicesModel::description() const {
    return "MacDevicesModel(<fields redacted>)";
}

void DevicesModel::revoked() {
    if (onRevoked_)
        onRevoked_();
}

void DevicesModel::handleFailure(const std::exception_ptr& error) {
    // Holds the fallback until the rethrown exception proves to be an `AccountError`, so the
    // decision below has a code to look at either way.
    kit::AccountError failure(kit::AccountError::Code::unavailable);
    try {
        std::rethrow_exception(error);
    } catch (const kit::AccountError& e) {
        failure = e;
    } catch (...) {
        // Any other failure is shown as the service being unavailable.
    }
    // These two codes mean that this computer's own sign-in has ended, even when the request was
    // about another device. The callback is told and no error text is set.
    if (failure.code == kit::AccountError::Code::invalidCredentials ||
        failure.code == kit::AccountError::Code::deviceRevoked) {
        revoked();
        return;
    }
    errorText.set(kit::AccountSession::message(failure));
}

platform::Async<void> DevicesModel::load() {
    if (!api_ || !capabilityOn.peek() || isLoading.peek())
        co_return;
    // Without a token the load ends before anything is published, so the shown rows and error text
    // stay.
    const auto token = tokenProvider_ ? tokenProvider_() : std::nullopt;
    if (!token)
        co_return;
    // Raised before the first suspension, so a second load started during the wait returns at the
    // guard above.
    isLoading.set(true);
    errorText.set(std::nullopt);
    std::exception_ptr failure;
    try {
        // Both asked at once; a failed profile ends the device list's request too.
        auto [profile, listed] = co_await (api_->me(*token) && devicesOutcome(api_, *token));
        // Reached only when the profile succeeded. If both requests fail, the profile's error is
        // the one handled.
        if (listed.second)
            std::rethrow_exception(listed.second);
        const auto& currentID = profile.deviceId;
        // One clock reading serves the whole list, so two rows cannot be judged against different
        // days around midnight.
        const WallTime at = now.peek()();
        // Built aside and published in one step. A failure before that leaves the earlier rows and
        // `hasLoaded` as they were.
        std::vector<DeviceRow> made;
        for (const auto& device : sorted(std::move(*listed.first), currentID)) {
            made.push_back(DeviceRow{device.id, device.name.value_or(""), device.kind,
                                     detail(device, currentID, at, calendar),
                                     currentID.has_value() && *currentID == device.id});
        }
        rows.set(std::move(made));
        hasLoaded.set(true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        handleFailure(failure);
    // Lowered after the failure is handled, so a load started directly from the revoked callback
    // still finds the flag up and returns.
    isLoading.set(false);
}

platform::Async<void> DevicesModel::revoke(DeviceRow row) {
    if (!api_ || revokingID.peek())
        co_return;
    const auto token = tokenProvider_ ? tokenProvider_() : std::nullopt;
    if (!token)
        co_return;
    // Serves as the guard against a second sign-out as well as naming the device. `row` is a copy,
    // so its id holds even if `rows` changes during the wait.
    revokingID.set(row.id);
    errorText.set(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await api_->revokeDevice(*token, row.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        handleFailure(failure);
    } else if (row.current) {
        revoked();
    } else {
        // The row is looked up again by id because a load may have replaced the list while the
        // request ran. If it is already gone, nothing is erased.
        rows.update([&](std::vector<DeviceRow>& list) {
            std::erase_if(list, [&](const DeviceRow& shown) { return shown.id == row.id; });
        });
    }
    revokingID.set(std::nullopt);
}

std::optional<bool> DevicesModel::phoneSignedIn() const {
    if (!capabilityOn.get() || !hasLoaded.get())
        return std::nullopt;
    const auto& list = rows.get();
    // A loaded but empty list answers false, which differs from the "not known" returned above.
    return std::any_of(list.begin(), list.end(), [](const DeviceRow& row) { return row.kind == "phone"; });
}

void DevicesModel::forgetRows() {
    rows.set({});
    // Without this, `phoneSignedIn` would read the emptied list as "no phone" instead of "not
    // known".
    hasLoaded.set(false);
}

platform::Async<void> DevicesModel::refreshCapability() {
    // The token only gates the question; the service is asked without it.
    const auto token = api_ && tokenProvider_ ? tokenProvider_() : std::nullopt;
    if (!token) {
        capabilityOn.set(false);
        co_return;
    }
    // Stays false if the request throws. Until the answer arrives, `capabilityOn` keeps its
    // earlier value.
    bool offered = false;
    try {
        offered = (co_await api_->capabilities()).login;
    } catch (...) {
        // A service that cannot say hides the devices entry.
    }
    capabilityOn.set(offered);
}

std::vector<kit::AccountDevice> DevicesModel::sorted(std::vector<kit::AccountDevice> devices,
                                                     const std::optional<std::string>& currentID) {
    // With current id c and last-seen values a = 100, b = none, c = 50, the order is c, a, b: the
    // current device wins before times are compared, and b counts as 0.
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const kit::AccountDevice& a, const kit::AccountDevice& b) {
                         if (currentID) {
                             const bool aCurrent = a.id == *currentID;
                             const bool bCurrent = b.id == *currentID;
                             if (aCurrent != bCurrent)
                                 return aCurrent;
                         }
                         return a.lastSeenAt.value_or(0) > b.lastSeenAt.value_or(0);
                     });
    return devices;
}

std::string DevicesModel::detail(const kit::AccountDevice& device,
                                 const std::optional<std::string>& currentID, WallTime now,
                                 const domain::AppCalendar& calendar) {
    if (currentID && *currentID == device.id)
        return AppResources::tr("此设备");
    if (!device.lastSeenAt)
        return "";
    // `lastSeenAt` is in seconds and may have a fraction, which is why it passes through a
    // `double` duration before being cut to the clock's ticks.
    const auto seen = WallTime(
        std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(*device.lastSeenAt)));
    if (calendar.isSameDay(seen, now)) {
        const int hour = platform::text::ZoneCalendar::gregorianHour(static_cast<double>(unixMs(seen)),
                                                                     calendar.timeZoneID)
                             .value_or(0);
        // The hour comes from the zone's calendar because elapsed time misleads after a clock
        // change, while the minute survives a whole-hour shift. Seen at 13:05 on a day that lost
        // an hour, 725 minutes have passed since the day began, and 725 % 60 is 5.
        int minute = 0;
        if (auto start = calendar.startOfDay(seen))
            minute = static_cast<int>(
                std::chrono::duration_cast<std::chrono::minutes>(seen - *start).count() % 60);
        return AppResources::tr("今天 %02d:%02d", {hour, minute});
    }
    // Counts calendar days, not spans of 24 hours: seen at 23:50 and read at 00:10 gives 1.
    long long days = platform::text::ZoneCalendar::localDayNumber(unixMs(now), calendar.timeZoneID) -
                     platform::text::ZoneCalendar::localDayNumber(unixMs(seen), calendar.timeZoneID);
    // Also catches a last-seen time on a later day than `now`, where the difference is negative.
    if (days < 2)
        days = 1;
    return AppResources::tr("%lld 天前", {days});
}

} // namespace zentrova::app
