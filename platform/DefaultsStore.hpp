#pragma once
// The user-defaults store: typed values under string keys, one store per domain. The system store
// keeps each domain in one owner-only JSON file under the defaults location; tests use the
// in-memory store.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova::platform {

/// One stored value; the kinds of the platform's property lists.
struct DefaultsValue {
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue>;
    std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary> value;

    DefaultsValue()
        : value(false) {}
    DefaultsValue(bool v)
        : value(v) {}
    DefaultsValue(int v)
        : value(std::int64_t{v}) {}
    DefaultsValue(std::int64_t v)
        : value(v) {}
    DefaultsValue(double v)
        : value(v) {}
    DefaultsValue(const char* v)
        : value(std::string(v)) {}
    DefaultsValue(std::string v)
        : value(std::move(v)) {}
    DefaultsValue(Data v)
        : value(std::move(v)) {}
    DefaultsValue(Array v)
        : value(std::move(v)) {}
    DefaultsValue(Dictionary v)
        : value(std::move(v)) {}

    const bool* asBool() const { return std::get_if<bool>(&value); }
    const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&value); }
    const double* asDouble() const { return std::get_if<double>(&value); }
    const std::string* asString() const { return std::get_if<std::string>(&value); }
    const Data* asData() const { return std::get_if<Data>(&value); }
    const Array* asArray() const { return std::get_if<Array>(&value); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value); }

    friend bool operator==(const DefaultsValue&, const DefaultsValue&) = default;
};

class DefaultsStore {
public:
    DefaultsStore() = default;
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;
    virtual ~DefaultsStore() = default;

    /// The stored value, or nothing when the key has none. Thread-safe.
    virtual std::optional<DefaultsValue> value(std::string_view key) const = 0;
    /// Stores `value` under `key` and persists the domain. Thread-safe; a failed write is logged and
    /// the value stays in memory.
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    /// Removes the key (nothing happens when it has no value).
    virtual void remove(std::string_view key) = 0;
    /// All keys with a value, sorted.
    virtual std::vector<std::string> keys() const = 0;

    // The platform's convenience reads: false, 0 or nothing when absent or of another kind; a bool
    // read of the integer 1 or the string "YES"/"true" is true, as on the platform.
    bool boolValue(std::string_view key) const;
    std::int64_t integerValue(std::string_view key) const;
    double doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<DefaultsValue::Data> dataValue(std::string_view key) const;
    bool hasValue(std::string_view key) const { return value(key).has_value(); }
};

/// Values held in memory only; for tests and previews.
class InMemoryDefaultsStore final : public DefaultsStore {
public:
    std::optional<DefaultsValue> value(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    std::vector<std::string> keys() const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue, std::less<>> values_;
};

/// One domain's values in "<directory>/<domain>.json", written atomically and owner-only after each
/// change. An unreadable file is moved aside and the domain starts empty.
class SystemDefaultsStore final : public DefaultsStore {
public:
    SystemDefaultsStore(std::filesystem::path directory, std::string domain);

    std::optional<DefaultsValue> value(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    std::vector<std::string> keys() const override;

    const std::filesystem::path& filePath() const { return path_; }

    /// The JSON text of `values` as the file holds it; data values are {"$data": "<base64>"}.
    static std::string encode(const std::map<std::string, DefaultsValue, std::less<>>& values);
    /// Throws on malformed text.
    static std::map<std::string, DefaultsValue, std::less<>> decode(std::string_view text);

private:
    void load();
    void persistLocked();

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue, std::less<>> values_;
};

} // namespace zentrova::platform
