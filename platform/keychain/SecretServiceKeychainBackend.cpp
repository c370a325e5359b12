#include "platform/keychain/SecretServiceKeychainBackend.hpp"

#include "platform/Log.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <libsecret/secret.h>
#include <map>
#include <mutex>
#include <thread>

namespace zentrova::platform {

namespace {

// Attributes of our items. "added" orders the items of a service by the time they were stored;
// "labelled" tells a label given by the caller from the one we make up for the keyring's display.
constexpr const char* serviceKey = "service";
constexpr const char* accountKey = "account";
constexpr const char* accessGroupKey = "access-group";
constexpr const char* keychainKey = "keychain";
constexpr const char* accessibleKey = "accessible";
constexpr const char* addedKey = "added";
constexpr const char* labelledKey = "labelled";

constexpr const char* fileKeychain = "file";
constexpr const char* dataProtectionKeychain = "data-protection";

const Logger& log() {
    static const Logger logger(logSubsystem, "keychain");
    return logger;
}

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = SecretServiceKeychainBackend::schemaName;
        s.flags = SECRET_SCHEMA_NONE;
        const char* names[] = {serviceKey,    accountKey, accessGroupKey, keychainKey,
                               accessibleKey, addedKey,   labelledKey};
        for (std::size_t i = 0; i < std::size(names); ++i)
            s.attributes[i] = SecretSchemaAttribute{names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TableDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueDeleter {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectDeleter {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct ItemListDeleter {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;

using Attributes = std::map<std::string, std::string>;

TablePtr makeTable(const Attributes& attributes) {
    TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [key, value] : attributes)
        g_hash_table_insert(table.get(), g_strdup(key.c_str()), g_strdup(value.c_str()));
    return table;
}

Attributes attributesOf(SecretItem* item) {
    Attributes out;
    TablePtr table(secret_item_get_attributes(item));
    if (!table)
        return out;
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table.get());
    while (g_hash_table_iter_next(&it, &key, &value))
        out.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
    return out;
}

std::optional<std::string> attribute(const Attributes& attributes, const char* key) {
    auto it = attributes.find(key);
    if (it == attributes.end())
        return std::nullopt;
    return it->second;
}

Attributes queryAttributes(const KeychainQuery& query) {
    Attributes out{{serviceKey, query.service},
                   {keychainKey, query.dataProtection ? dataProtectionKeychain : fileKeychain}};
    if (query.account)
        out[accountKey] = *query.account;
    if (query.accessGroup)
        out[accessGroupKey] = *query.accessGroup;
    return out;
}

ValuePtr makeValue(const std::vector<std::uint8_t>& data) {
    static const char empty = '\0';
    const char* bytes = data.empty() ? &empty : reinterpret_cast<const char*>(data.data());
    return ValuePtr(secret_value_new(bytes, static_cast<gssize>(data.size()), "application/octet-stream"));
}

std::string defaultLabel(const std::string& service, const std::string& account) {
    return service + " (" + account + ")";
}

/// Items as one add stored them: strictly increasing within the process, nanoseconds since 1970
/// across processes, zero-padded so that the text sorts like the number.
std::string nextAddedStamp() {
    static std::atomic<std::int64_t> last{0};
    std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::int64_t previous = last.load();
    std::int64_t next = 0;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    char text[24];
    std::snprintf(text, sizeof text, "%020lld", static_cast<long long>(next));
    return text;
}

struct FoundItem {
    SecretItem* item; // owned by the search's list
    Attributes attributes;
};

} // namespace

/// A call's completion, delivered on the backend's own main context.
struct Pending {
    GAsyncResult* result = nullptr;
    static void ready(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Pending*>(self)->result = G_ASYNC_RESULT(g_object_ref(result));
    }
    ~Pending() {
        if (result != nullptr)
            g_object_unref(result);
    }
};

// Every libsecret call runs asynchronously on a main context that the backend owns and iterates
// itself, under its lock. Nothing is left queued on a context that nobody runs (as the library's
// blocking calls do), so every reference to a connection is given back and a session bus that went
// away can be replaced by a new one; nor does the backend depend on the program's own main loop.
//
// GIO hands the whole process one session bus connection, and a closed one stays the one handed
// out for as long as anything holds it: a notice of its closing queued on the context it was made
// on, or a backend that has not been called since. So every backend of the process shares one
// connection, one context and one lock: whichever is called next lets go of a closed connection for
// all of them.
struct SecretServiceKeychainBackend::Impl {
    std::mutex mutex;
    GMainContext* context = g_main_context_new();
    GDBusConnection* bus = nullptr;
    SecretService* service = nullptr;

    static Impl& shared() {
        static Impl* const impl = new Impl; // lives as long as the process
        return *impl;
    }

    /// Runs the context until `pending` completed; the caller has pushed the context.
    void wait(const Pending& pending) {
        while (pending.result == nullptr)
            g_main_context_iteration(context, TRUE);
    }

    void flush() {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }

    void disconnect() {
        if (service != nullptr)
            g_object_unref(service);
        if (bus != nullptr)
            g_object_unref(bus);
        service = nullptr;
        bus = nullptr;
        flush();
    }

    /// A call failed: the reason goes to the log and the connection is opened afresh next time, so a
    /// restarted Secret Service or a new session bus is picked up.
    KeychainStatus failed(const char* what, GError* error) {
        ErrorPtr owned(error);
        log().error(std::string("Secret Service ") + what +
                    " failed: " + (error != nullptr ? error->message : "no reason given"));
        disconnect();
        return KeychainStatus::notAvailable;
    }

    SecretService* connect() {
        if (service != nullptr && bus != nullptr && !g_dbus_connection_is_closed(bus))
            return service;
        disconnect();
        GError* error = nullptr;
        // A closed connection that is still handed out goes once the notice of its closing (queued
        // by GIO's worker thread a moment after the bus went away) has run here.
        for (int attempt = 0;; ++attempt) {
            bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (bus == nullptr) {
                failed("session bus connection", error);
                return nullptr;
            }
            if (!g_dbus_connection_is_closed(bus))
                break;
            g_object_unref(bus);
            bus = nullptr;
            if (attempt == 50) {
                log().error(
                    "Secret Service session bus connection failed: the closed connection is still held");
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            flush();
        }
        // A session bus that goes away must not end the program (GDBus's default for bus connections).
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        Pending opened;
        // Secrets travel encrypted between the service and us whenever the service offers it.
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
                            &Pending::ready, &opened);
        wait(opened);
        service = secret_service_open_finish(opened.result, &error);
        if (service == nullptr) {
            failed("open", error);
            return nullptr;
        }
        return service;
    }

    /// The items matching `query`, oldest first, in `*items` (kept alive by `*list`).
    KeychainStatus search(const KeychainQuery& query, bool loadSecrets, ItemListPtr* list,
                          std::vector<FoundItem>* items) {
        SecretService* s = connect();
        if (s == nullptr)
            return KeychainStatus::notAvailable;
        TablePtr table = makeTable(queryAttributes(query));
        int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
        if (loadSecrets)
            flags |= SECRET_SEARCH_LOAD_SECRETS;
        Pending searched;
        secret_service_search(s, schema(), table.get(), static_cast<SecretSearchFlags>(flags), nullptr,
                              &Pending::ready, &searched);
        wait(searched);
        GError* error = nullptr;
        GList* found = secret_service_search_finish(s, searched.result, &error);
        if (error != nullptr) {
            g_list_free_full(found, g_object_unref);
            return failed("search", error);
        }
        list->reset(found);
        items->clear();
        for (GList* node = found; node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (secret_item_get_locked(item)) {
                // The collection could not be unlocked (no prompt, or the user declined it).
                log().error("Secret Service collection is locked");
                return KeychainStatus::notAvailable;
            }
            items->push_back(FoundItem{item, attributesOf(item)});
        }
        std::stable_sort(items->begin(), items->end(), [](const FoundItem& a, const FoundItem& b) {
            return attribute(a.attributes, addedKey).value_or("") <
                   attribute(b.attributes, addedKey).value_or("");
        });
        return items->empty() ? KeychainStatus::itemNotFound : KeychainStatus::success;
    }

    KeychainStatus store(const Attributes& attributes, const std::string& label,
                         const std::vector<std::uint8_t>& data) {
        TablePtr table = makeTable(attributes);
        ValuePtr value = makeValue(data);
        Pending stored;
        secret_service_store(service, schema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                             value.get(), nullptr, &Pending::ready, &stored);
        wait(stored);
        GError* error = nullptr;
        if (!secret_service_store_finish(service, stored.result, &error))
            return failed("store", error);
        return KeychainStatus::success;
    }

    KeychainStatus change(const FoundItem& found, const KeychainChanges& changes) {
        GError* error = nullptr;
        if (changes.data) {
            ValuePtr value = makeValue(*changes.data);
            Pending done;
            secret_item_set_secret(found.item, value.get(), nullptr, &Pending::ready, &done);
            wait(done);
            if (!secret_item_set_secret_finish(found.item, done.result, &error))
                return failed("secret change", error);
        }
        if (changes.label) {
            Pending done;
            secret_item_set_label(found.item, changes.label->c_str(), nullptr, &Pending::ready, &done);
            wait(done);
            if (!secret_item_set_label_finish(found.item, done.result, &error))
                return failed("label change", error);
        }
        if (changes.accessible || changes.label) {
            Attributes attributes = found.attributes;
            attributes.erase("xdg:schema");
            if (changes.accessible)
                attributes[accessibleKey] = *changes.accessible;
            if (changes.label)
                attributes[labelledKey] = "true";
            TablePtr table = makeTable(attributes);
            Pending done;
            secret_item_set_attributes(found.item, schema(), table.get(), nullptr, &Pending::ready, &done);
            wait(done);
            if (!secret_item_set_attributes_finish(found.item, done.result, &error))
                return failed("attribute change", error);
        }
        return KeychainStatus::success;
    }

    KeychainStatus erase(const FoundItem& found) {
        Pending done;
        secret_item_delete(found.item, nullptr, &Pending::ready, &done);
        wait(done);
        GError* error = nullptr;
        if (!secret_item_delete_finish(found.item, done.result, &error))
            return failed("delete", error);
        return KeychainStatus::success;
    }

    KeychainStatus recordOf(const FoundItem& found, KeychainRecord* out) {
        ValuePtr value(secret_item_get_secret(found.item));
        if (!value) {
            log().error("Secret Service item came without its secret");
            return KeychainStatus::notAvailable;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        KeychainRecord record;
        record.service = attribute(found.attributes, serviceKey).value_or("");
        record.account = attribute(found.attributes, accountKey).value_or("");
        record.accessGroup = attribute(found.attributes, accessGroupKey);
        record.dataProtection = attribute(found.attributes, keychainKey) == dataProtectionKeychain;
        record.data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                           reinterpret_cast<const std::uint8_t*>(bytes) + length);
        record.accessible = attribute(found.attributes, accessibleKey);
        if (attribute(found.attributes, labelledKey) == "true") {
            gchar* label = secret_item_get_label(found.item);
            record.label = label != nullptr ? label : "";
            g_free(label);
        }
        *out = std::move(record);
        return KeychainStatus::success;
    }
};

/// One public operation: holds the backend's lock and runs on its main context; whatever the calls
/// left queued there is handled before the lock is given back.
class Operation {
public:
    explicit Operation(SecretServiceKeychainBackend::Impl& impl)
        : impl_(impl)
        , lock_(impl.mutex) {
        g_main_context_push_thread_default(impl_.context);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation() {
        items.reset();
        impl_.flush();
        g_main_context_pop_thread_default(impl_.context);
    }

    SecretServiceKeychainBackend::Impl* operator->() { return &impl_; }
    ItemListPtr items;
    std::vector<FoundItem> found;

private:
    SecretServiceKeychainBackend::Impl& impl_;
    std::lock_guard<std::mutex> lock_;
};

SecretServiceKeychainBackend::SecretServiceKeychainBackend()
    : impl_(Impl::shared()) {}

SecretServiceKeychainBackend::~SecretServiceKeychainBackend() = default;

KeychainStatus SecretServiceKeychainBackend::add(const KeychainRecord& record) {
    Operation op(impl_);
    KeychainQuery identity{record.service, record.account, record.accessGroup, record.dataProtection};
    KeychainStatus status = op->search(identity, false, &op.items, &op.found);
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        return status;
    // A search by access group also finds items without one; only an exact match is the same item.
    bool duplicate = std::any_of(op.found.begin(), op.found.end(), [&](const FoundItem& found) {
        return attribute(found.attributes, accessGroupKey) == record.accessGroup;
    });
    if (duplicate)
        return KeychainStatus::duplicateItem;

    Attributes attributes = queryAttributes(identity);
    if (record.accessible)
        attributes[accessibleKey] = *record.accessible;
    if (record.label)
        attributes[labelledKey] = "true";
    attributes[addedKey] = nextAddedStamp();
    return op->store(attributes, record.label.value_or(defaultLabel(record.service, record.account)),
                     record.data);
}

KeychainStatus SecretServiceKeychainBackend::read(const KeychainQuery& query, KeychainRecord* result) {
    Operation op(impl_);
    KeychainStatus status = op->search(query, true, &op.items, &op.found);
    if (status != KeychainStatus::success)
        return status;
    KeychainRecord record;
    status = op->recordOf(op.found.front(), &record);
    if (status == KeychainStatus::success && result != nullptr)
        *result = std::move(record);
    return status;
}

KeychainStatus SecretServiceKeychainBackend::list(const KeychainQuery& query,
                                                  std::vector<KeychainRecord>* result) {
    Operation op(impl_);
    KeychainStatus status = op->search(query, true, &op.items, &op.found);
    if (status != KeychainStatus::success)
        return status;
    std::vector<KeychainRecord> records(op.found.size());
    for (std::size_t i = 0; i < op.found.size(); ++i)
        if (status = op->recordOf(op.found[i], &records[i]); status != KeychainStatus::success)
            return status;
    if (result != nullptr)
        *result = std::move(records);
    return KeychainStatus::success;
}

KeychainStatus SecretServiceKeychainBackend::update(const KeychainQuery& query,
                                                    const KeychainChanges& changes) {
    Operation op(impl_);
    KeychainStatus status = op->search(query, false, &op.items, &op.found);
    if (status != KeychainStatus::success)
        return status;
    for (const auto& found : op.found)
        if (status = op->change(found, changes); status != KeychainStatus::success)
            return status;
    return KeychainStatus::success;
}

KeychainStatus SecretServiceKeychainBackend::remove(const KeychainQuery& query) {
    Operation op(impl_);
    KeychainStatus status = op->search(query, false, &op.items, &op.found);
    if (status != KeychainStatus::success)
        return status;
    for (const auto& found : op.found)
        if (status = op->erase(found); status != KeychainStatus::success)
            return status;
    return KeychainStatus::success;
}

} // namespace zentrova::platform
