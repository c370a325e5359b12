/*
 * Writes and reads lists of flat JSON records directly as text, without building a tree. The
 * writer keeps one flag per open container to decide where commas go. The reader moves a single
 * position through the text: open() stops inside the list, next() yields records until the closing
 * bracket, and close() checks the rest, so they must be called in that order. Any form the reader
 * does not handle makes it answer false rather than guess.
 */
#include "platform/JsonFlat.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::platform::json {

// The pointer leads into members, so it does not outlast the reader's next record when the same
// object is reused.
const Json* FlatObject::member(std::string_view key) const {
    // A key given twice keeps its last value, as the tree does.
    const auto found =
        std::find_if(members.rbegin(), members.rend(), [&](const auto& entry) { return entry.first == key; });
    return found == members.rend() ? nullptr : &found->second;
}

// ---- writer ----

void FlatWriter::separate() {
    // A value right after its key needs no comma, since key() has already separated the pair.
    // Otherwise the innermost flag decides: in [true,false] the first value clears it and the
    // second writes the comma. With no container open there is nothing to separate.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty())
        return;
    if (first_.back())
        first_.back() = false;
    else
        out_ += ',';
}

void FlatWriter::beginObject() {
    // The comma belongs to the enclosing container, so it must be settled before this object's own
    // flag is pushed.
    separate();
    out_ += '{';
    first_.push_back(true);
}

void FlatWriter::endObject() {
    out_ += '}';
    // Uncovers the enclosing container's flag. Every end needs its matching begin, as popping an
    // empty vector is undefined.
    first_.pop_back();
}

void FlatWriter::beginArray() {
    separate();
    out_ += '[';
    first_.push_back(true);
}

void FlatWriter::endArray() {
    out_ += ']';
    first_.pop_back();
}

void FlatWriter::key(std::string_view name) {
    string(name);
    out_ += ':';
    // Set only after string() has run; set earlier, string() would use it up and drop the comma
    // before the key.
    afterKey_ = true;
}

void FlatWriter::string(std::string_view value) {
    separate();
    // The text is still written, but ok_ stays false from here on.
    if (!text::isValidUTF8(value))
        ok_ = false;
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up count as large and are copied unchanged instead of
        // being taken for control characters.
        const auto c = static_cast<unsigned char>(value[i]);
        const char* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\r':
            escape = "\\r";
            break;
        default:
            break;
        }
        if (escape == nullptr && c >= 0x20)
            continue;
        out_.append(value.data() + run, i - run);
        run = i + 1;
        if (escape != nullptr) {
            out_ += escape;
        } else {
            out_ += "\\u00";
            out_ += hex[c >> 4];
            out_ += hex[c & 0xF];
        }
    }
    out_.append(value.data() + run, value.size() - run);
    out_ += '"';
}

void FlatWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

// An absent value leaves no trace: neither key, null nor comma.
void FlatWriter::member(std::string_view name, const std::optional<std::string>& value) {
    if (!value)
        return;
    key(name);
    string(*value);
}

void FlatWriter::member(std::string_view name, const std::optional<bool>& value) {
    if (!value)
        return;
    key(name);
    boolean(*value);
}

// ---- reader ----

namespace detail {

// True guarantees that text_[at_] can be read, which callers rely on before indexing.
bool FlatRecordReader::skipSpace() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return true;
        ++at_;
    }
    return false;
}

bool FlatRecordReader::expect(char c) {
    if (!skipSpace() || text_[at_] != c)
        return false;
    ++at_;
    return true;
}

bool FlatRecordReader::readString(std::string& out) {
    out.clear();
    if (!expect('"'))
        return false;
    std::size_t run = at_;
    bool wide = false;
    while (at_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"') {
            out.append(text_.data() + run, at_ - run);
            ++at_;
            // Raw bytes above ASCII must form valid UTF-8, as the tree's parser demands.
            return !wide || text::isValidUTF8(out);
        }
        // JSON forbids raw control characters inside strings; they must be escaped.
        if (c < 0x20)
            return false;
        if (c >= 0x80)
            wide = true;
        if (c != '\\') {
            ++at_;
            continue;
        }
        // Flushes the plain bytes before the backslash; once the escape is decoded, run restarts
        // just after it.
        out.append(text_.data() + run, at_ - run);
        if (++at_ >= text_.size())
            return false;
        switch (text_[at_]) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            return false; // \u and anything else: the tree decides
        }
        run = ++at_;
    }
    return false;
}

// On false, out may already have been overwritten. Numbers, arrays and objects end in the default
// case. A word such as truex matches its first four letters here and fails at the caller's check
// for the next separator.
bool FlatRecordReader::readScalar(Json& out) {
    if (!skipSpace())
        return false;
    const auto word = [&](std::string_view literal) {
        if (text_.substr(at_, literal.size()) != literal)
            return false;
        at_ += literal.size();
        return true;
    };
    switch (text_[at_]) {
    case '"': {
        std::string value;
        if (!readString(value))
            return false;
        out = std::move(value);
        return true;
    }
    case 't':
        out = true;
        return word("true");
    case 'f':
        out = false;
        return word("false");
    case 'n':
        out = nullptr;
        return word("null");
    default:
        return false;
    }
}

bool FlatRecordReader::skipMembersUntilList() {
    // Members before the list are skipped (scalars only); the list's key stops the walk.
    std::string key;
    Json ignored;
    while (true) {
        if (!readString(key) || !expect(':'))
            return fail();
        if (key == listKey_)
            return expect('[') || fail();
        // Without the list, the closing brace turns up where this comma is expected, so the text
        // is declined.
        if (!readScalar(ignored) || !expect(','))
            return fail();
    }
}

bool FlatRecordReader::open() {
    if (!expect('{'))
        return fail();
    if (!skipMembersUntilList())
        return false;
    sawList_ = true;
    return true;
}

// False means either the end of the list or a broken form; failed() tells them apart.
bool FlatRecordReader::next(FlatObject& record) {
    if (!skipSpace())
        return fail();
    if (text_[at_] == ']') {
        ++at_;
        return false;
    }
    if (!firstRecord_ && !expect(','))
        return fail();
    firstRecord_ = false;
    if (!expect('{'))
        return fail();
    std::size_t used = 0;
    if (!skipSpace())
        return fail();
    if (text_[at_] == '}') {
        ++at_;
        record.members.clear();
        return true;
    }
    while (true) {
        // Slots from the previous record are reused. After a record of three members, one of two
        // overwrites the first two, and the final resize drops the third.
        if (used == record.members.size())
            record.members.emplace_back();
        auto& [key, value] = record.members[used++];
        if (!readString(key) || !expect(':') || !readScalar(value))
            return fail();
        if (!skipSpace())
            return fail();
        const char c = text_[at_++];
        if (c == '}')
            break;
        if (c != ',')
            return fail();
    }
    record.members.resize(used);
    return true;
}

// Reports a broken form only through its result, not through failed(). By now the records have
// been handed out, so on false the caller must discard them.
bool FlatRecordReader::close() {
    std::string key;
    Json ignored;
    while (true) {
        if (!skipSpace())
            return false;
        const char c = text_[at_++];
        if (c == '}')
            break;
        if (c != ',' || !readString(key) || !expect(':'))
            return false;
        // A second list is the tree's to judge (it keeps the last).
        if (key == listKey_ || !readScalar(ignored))
            return false;
    }
    // Only whitespace may follow the closing brace.
    return !skipSpace();
}

} // namespace detail

} // namespace zentrova::platform::json
