#include "zent/MachineStoreNotice.hpp"

#include "domain/Localization/DomainBundle.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "zent/ZentClient.hpp"

namespace zentrova::zent {

std::string MachineStoreNotice::text(const ZentStatus::StoreError& error, domain::ZVLanguage language) {
    using Code = ZentStatus::StoreError::Code;
    std::string key;
    switch (error.code) {
    case Code::storeCorrupt:
        key = "这台电脑上的设置文件已损坏，已保留一份备份，没有做任何改动。请在电脑上打开 "
              "Zentrova，点「修复…」。";
        break;
    case Code::storeRekeyFailed:
        key = "这台电脑没能完成数据升级，原有数据没有改动。请在电脑上重启后台服务后再试。";
        break;
    case Code::other:
        key = "这台电脑上的数据文件有问题。请在电脑上打开 Zentrova 查看。";
        break;
    }
    auto bundle = domain::DomainBundle::bundle();
    return domain::ZVLocalizer::string(key, bundle.get(), language);
}

platform::Async<std::optional<std::string>>
MachineStoreNotice::check(std::string machineID, const ZentClient& client, domain::ZVLanguage language) {
    std::optional<ZentStatus> status;
    try {
        status = co_await client.status(std::move(machineID));
    } catch (...) {
        // A caller's cancellation stays a cancellation; every failure of the call means no notice.
        if (platform::isCancellation(std::current_exception()))
            throw;
    }
    if (!status || !status->storeError)
        co_return std::nullopt;
    co_return text(*status->storeError, language);
}

} // namespace zentrova::zent
