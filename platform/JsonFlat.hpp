#pragma once
// A quick path for stored documents of the form {"<list>": [{…}, …]} whose records hold only strings,
// booleans and nulls: the records are read straight from the text and written straight to it, with
// no JSON tree in between. Both sides give exactly what the tree would, or decline, and the caller
// then takes the tree's path; so the quick path never decides what a document means.

#include "platform/Json.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::platform::json {

/// One record of such a list: its members in document order, each value a string, a boolean or null.
class FlatObject {
public:
    /// The member's value, nothing when the record has no such key.
    const Json* member(std::string_view key) const;

    std::vector<std::pair<std::string, Json>> members;
};

/// Reads `text` when it is an object whose member `listKey` is an array of flat records and whose
/// other members are strings, booleans or nulls, and hands each record to `each` in order. Answers
/// false, having handed over nothing or only part, when the text is not of that form: other JSON
/// (numbers, nested values, a `\u` escape, the list twice) as well as text that is no JSON at all.
/// A key given twice within a record keeps its last value, as in the tree.
/// Whatever `each` throws passes through.
template <typename Each>
bool readFlatRecords(std::string_view text, std::string_view listKey, Each&& each);

/// As `readFlatRecords`, answering false too when `each` throws JsonError: a record that does not
/// decode may sit before text that does not parse, and the tree's path then gives the document's own
/// error.
template <typename Each>
bool decodeFlatRecords(std::string_view text, std::string_view listKey, Each&& each);

// The strict reads of Json.hpp over a flat record; the same results and the same errors.
std::string requiredString(const FlatObject& object, std::string_view key);
bool requiredBool(const FlatObject& object, std::string_view key);
std::optional<std::string> optionalString(const FlatObject& object, std::string_view key);
std::optional<bool> optionalBool(const FlatObject& object, std::string_view key);
inline void requireObject(const FlatObject&, std::string_view) {}

/// Writes compact JSON to `out` as `writeCompact` would write the same value, member by member: the
/// caller gives keys in sorted order. `ok()` turns false when a string is not valid UTF-8, which the
/// tree's writer refuses; the text is then unusable.
class FlatWriter {
public:
    explicit FlatWriter(std::string& out)
        : out_(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(std::string_view value);
    void boolean(bool value);
    /// A member written only when the value is there.
    void member(std::string_view name, const std::optional<std::string>& value);
    void member(std::string_view name, const std::optional<bool>& value);
    bool ok() const { return ok_; }

private:
    void separate();
    std::string& out_;
    std::vector<bool> first_;
    bool afterKey_ = false;
    bool ok_ = true;
};

namespace detail {

/// The reader behind `readFlatRecords`, one record at a time.
class FlatRecordReader {
public:
    FlatRecordReader(std::string_view text, std::string_view listKey)
        : text_(text)
        , listKey_(listKey) {}
    /// Moves to the list; false when the text is not of the form.
    bool open();
    /// The next record into `record`; false at the end of the list or when the form breaks (`failed()`).
    bool next(FlatObject& record);
    /// Reads what follows the list to the end of the text; false when the form breaks.
    bool close();
    bool failed() const { return failed_; }

private:
    bool skipSpace();
    bool expect(char c);
    bool readString(std::string& out);
    bool readScalar(Json& out);
    bool skipMembersUntilList();
    bool fail() {
        failed_ = true;
        return false;
    }

    std::string_view text_;
    std::string_view listKey_;
    std::size_t at_ = 0;
    bool sawList_ = false;
    bool firstRecord_ = true;
    bool failed_ = false;
};

} // namespace detail

template <typename Each>
bool readFlatRecords(std::string_view text, std::string_view listKey, Each&& each) {
    detail::FlatRecordReader reader(text, listKey);
    if (!reader.open())
        return false;
    FlatObject record;
    while (reader.next(record))
        each(static_cast<const FlatObject&>(record));
    return !reader.failed() && reader.close();
}

template <typename Each>
bool decodeFlatRecords(std::string_view text, std::string_view listKey, Each&& each) {
    try {
        return readFlatRecords(text, listKey, each);
    } catch (const JsonError&) {
        return false;
    }
}

} // namespace zentrova::platform::json
