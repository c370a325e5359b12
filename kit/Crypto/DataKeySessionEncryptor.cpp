/*
 * Seals and opens session data by one of two routes under the same key: a call that wins the busy
 * flag uses the prepared key, and one that loses it goes through the stateless envelope instead of
 * waiting.
 */
#include "kit/Crypto/DataKeySessionEncryptor.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"

namespace zentrova::kit {

namespace {

// Holds the prepared key for one call; releases it however the call ends.
class PreparedUse {
public:
    // test_and_set returns the former value, so false means this call took the flag; acquire pairs
    // with the release below.
    explicit PreparedUse(std::atomic_flag& busy)
        : busy_(busy)
        , taken_(!busy.test_and_set(std::memory_order_acquire)) {}
    ~PreparedUse() {
        // A call that lost the flag must not clear it, or a third call could enter contexts still
        // in use.
        if (taken_)
            busy_.clear(std::memory_order_release);
    }
    PreparedUse(const PreparedUse&) = delete;
    PreparedUse& operator=(const PreparedUse&) = delete;
    bool taken() const { return taken_; }

private:
    std::atomic_flag& busy_;
    bool taken_;
};

} // namespace

DataKeySessionEncryptor::DataKeySessionEncryptor(platform::Bytes dataKey)
    : key(std::move(dataKey)) {
    if (key.size() == AESGCMEnvelope::keySize)
        prepared_.emplace(key);
}

platform::Bytes DataKeySessionEncryptor::encrypt(platform::ByteView json) const {
    if (prepared_) {
        PreparedUse use(busy_);
        if (use.taken())
            return prepared_->encrypt(json);
    }
    return AESGCMEnvelope::encrypt(json, key);
}

platform::Bytes DataKeySessionEncryptor::decrypt(platform::ByteView data) const {
    if (prepared_) {
        PreparedUse use(busy_);
        if (use.taken())
            return prepared_->decrypt(data);
    }
    return AESGCMEnvelope::decrypt(data, key);
}

} // namespace zentrova::kit
