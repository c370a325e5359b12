#pragma once
// What the send controller needs of the send service: one file at a time, with upload progress.

#include "app/Transfers/PhoneFileSendReceipt.hpp"
#include "app/Transfers/PreparedPhoneFile.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <functional>

namespace zentrova::app {

class PhoneFileSending {
public:
    /// (done, total), from whatever thread the upload reports on.
    using Progress = std::function<void(std::int64_t, std::int64_t)>;
    virtual ~PhoneFileSending() = default;
    /// Throws PhoneFileSendError only.
    virtual platform::Async<PhoneFileSendReceipt> send(PreparedPhoneFile file, Progress progress) const = 0;
};

} // namespace zentrova::app
