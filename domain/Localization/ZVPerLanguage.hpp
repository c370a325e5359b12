#pragma once
// A value built lazily once per user-interface language (a table of texts, a formatter). The build
// runs with no lock held, so it may itself read other per-language values or localise texts; two
// first readers may both build, and the later store wins.

#include "domain/Localization/ZVLanguage.hpp"

#include <functional>
#include <map>
#include <mutex>

namespace zentrova::domain {

template <typename T>
class ZVPerLanguage {
public:
    explicit ZVPerLanguage(std::function<T()> build)
        : build_(std::move(build)) {}
    ZVPerLanguage(const ZVPerLanguage&) = delete;
    ZVPerLanguage& operator=(const ZVPerLanguage&) = delete;

    /// The value for `ZVLanguage::resolved()`.
    T value() const {
        const ZVLanguage language = ZVLanguage::resolved();
        {
            std::lock_guard lock(mutex_);
            if (auto it = built_.find(language.value()); it != built_.end())
                return it->second;
        }
        T fresh = build_();
        std::lock_guard lock(mutex_);
        built_.insert_or_assign(language.value(), fresh);
        return fresh;
    }

private:
    mutable std::mutex mutex_;
    std::function<T()> build_;
    mutable std::map<ZVLanguage::Value, T> built_;
};

} // namespace zentrova::domain
