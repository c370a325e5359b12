#include "app/Screen/TerminalMenuParser.hpp"

#include "app/Screen/ScreenText.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::app {

namespace st = screentext;
using kit::TerminalMenuOption;
using kit::TerminalSelectionMenu;

namespace {

struct Checkbox {
    std::string_view prefix;
    bool checked;
};
constexpr Checkbox checkboxes[] = {{"[ ]", false}, {"[\u2714]", true}, {"[\u2713]", true}, {"[x]", true},
                                   {"[X]", true},  {"\u2610", false},  {"\u2611", true},   {"\u2612", true}};

constexpr std::u32string_view scrollMarkers = U"\u2193\u2191\u21E3\u21E1";
constexpr std::size_t window = 50;

bool hasText(const TerminalMenuParser::Row& r) {
    return !r.text.empty() && !r.isRule;
}

using Rows = std::vector<TerminalMenuParser::Row>;
using Held = std::vector<std::pair<TerminalMenuParser::OptionLine, std::string>>;

std::size_t trailingRows(const Rows& rows, std::size_t from) {
    std::size_t count = 0;
    for (std::size_t i = from; i < rows.size(); ++i)
        if (hasText(rows[i]))
            ++count;
    return count;
}

std::optional<TerminalMenuParser::Title> title(std::size_t above, const Rows& rows, bool leadingRowsOmitted) {
    std::size_t at = above;
    while (at > 0 && !hasText(rows[at - 1]))
        --at;
    if (at == 0)
        return std::nullopt;
    std::vector<std::string> taken;
    bool truncated = false;
    while (at > 0 && hasText(rows[at - 1])) {
        if (taken.size() == 4) {
            truncated = true;
            break;
        }
        taken.insert(taken.begin(), rows[at - 1].text);
        --at;
    }
    if (!truncated && at == 0)
        truncated = leadingRowsOmitted;

    std::vector<std::string> retained;
    for (const std::string& t : taken)
        if (!t.starts_with("\u25D0") && !t.ends_with("\u2594") && !st::contains(t, " \u00B7 /"))
            retained.push_back(t);
    if (retained.empty())
        retained = taken;

    for (const std::string& t : retained) {
        std::string lowered = st::lower(t);
        for (std::string_view prefix :
             {"select ", "choose ", "permission ", "approval", "config", "settings", "custom "}) {
            if (lowered.starts_with(prefix)) {
                std::string text = st::trimSpaces(t);
                if (text.empty() || st::characterCount(text) > 240)
                    return std::nullopt;
                return TerminalMenuParser::Title{text, truncated || retained.size() > 1};
            }
        }
    }
    std::string text = st::trimSpaces(st::join(retained, " "));
    if (text.empty() || st::characterCount(text) > 500)
        return std::nullopt;
    return TerminalMenuParser::Title{text, truncated};
}

bool numbersSelect(std::string_view footer) {
    std::string lowered = st::lower(footer);
    return st::contains(lowered, "select") &&
           (st::contains(lowered, "number") || st::contains(lowered, "digit") ||
            st::contains(lowered, "1-9"));
}

std::optional<TerminalSelectionMenu> makeMenu(const TerminalMenuParser::Title& menuTitle,
                                              std::string_view footer, const Held& parsed) {
    if (parsed.size() < 2 || parsed.size() > 20)
        return std::nullopt;
    if (std::count_if(parsed.begin(), parsed.end(), [](const auto& p) { return p.first.cursor; }) != 1)
        return std::nullopt;
    bool multi =
        std::any_of(parsed.begin(), parsed.end(), [](const auto& p) { return p.first.checked.has_value(); });
    TerminalSelectionMenu menu;
    menu.title = menuTitle.text;
    menu.titleTruncated = menuTitle.truncated;
    menu.kind = multi ? TerminalSelectionMenu::Kind::multiSelect : TerminalSelectionMenu::Kind::singleSelect;
    std::vector<std::string> labels;
    for (const auto& [line, extra] : parsed) {
        TerminalMenuOption out;
        out.label = line.label;
        std::string detail = line.detail.value_or("");
        if (!extra.empty())
            detail = detail.empty() ? extra : detail + " " + extra;
        if (!detail.empty())
            out.detail =
                st::characterCount(detail) > 240 ? platform::text::prefixCharacters(detail, 240) : detail;
        if (line.number)
            out.shortcut = std::to_string(*line.number);
        out.isCursor = line.cursor;
        out.isChecked = line.checked;
        if (multi) {
            std::string lowered = st::lower(line.label);
            if (line.checked)
                out.role = TerminalMenuOption::Role::toggle;
            else if (lowered == "submit" || lowered == "done" || lowered.starts_with("submit "))
                out.role = TerminalMenuOption::Role::submit;
        }
        labels.push_back(out.label);
        menu.options.push_back(std::move(out));
    }
    menu.numbersSelect = numbersSelect(footer);
    menu.allowsCancel = true;
    menu.id = TerminalSelectionMenu::makeID(menu.title, menu.kind, labels);
    return menu;
}

std::optional<TerminalSelectionMenu> numbered(const Rows& rows, std::string_view footer, bool omitted) {
    std::optional<std::size_t> first;
    for (std::size_t i = rows.size(); i-- > 0;) {
        auto o = TerminalMenuParser::option(rows[i], false);
        if (o && o->number == 1) {
            first = i;
            break;
        }
    }
    if (!first)
        return std::nullopt;
    Held held;
    int expected = 1;
    int lastIndent = 0;
    std::size_t end = rows.size();
    for (std::size_t i = *first; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.text.empty() || r.isRule || r.text.starts_with("\u2026") || r.text.starts_with("..."))
            continue;
        auto o = TerminalMenuParser::option(r, false);
        if (!o) {
            end = i;
            break;
        }
        if (!o->number) {
            if (r.indent <= lastIndent) {
                end = i;
                break;
            }
            auto& extra = held.back().second;
            extra = extra.empty() ? r.text : extra + " " + r.text;
            continue;
        }
        if (*o->number != expected)
            return std::nullopt;
        ++expected;
        lastIndent = r.indent;
        held.emplace_back(std::move(*o), std::string());
    }
    if (trailingRows(rows, end) > 2)
        return std::nullopt;
    auto menuTitle = title(*first, rows, omitted);
    if (!menuTitle)
        return std::nullopt;
    return makeMenu(*menuTitle, footer, held);
}

std::optional<TerminalSelectionMenu> unnumbered(const Rows& rows, std::string_view footer, bool omitted) {
    std::optional<std::size_t> cursorRow;
    int column = 0;
    for (std::size_t i = rows.size(); i-- > 0;) {
        auto o = TerminalMenuParser::option(rows[i], false);
        if (o && o->cursor && !o->number) {
            cursorRow = i;
            column = o->labelColumn;
            break;
        }
    }
    if (!cursorRow)
        return std::nullopt;
    std::size_t first = *cursorRow;
    for (std::size_t i = *cursorRow; i-- > 0;) {
        const auto& r = rows[i];
        if (!hasText(r))
            break;
        auto o = TerminalMenuParser::option(r, false);
        if (o && !o->number && !o->cursor && o->labelColumn == column) {
            first = i;
            continue;
        }
        if (r.indent <= column)
            break;
    }
    Held held;
    std::size_t end = rows.size();
    for (std::size_t i = first; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (!hasText(r)) {
            end = i;
            break;
        }
        auto o = TerminalMenuParser::option(r, false);
        if (o && !o->number && o->labelColumn == column) {
            held.emplace_back(std::move(*o), std::string());
            continue;
        }
        if (held.empty() || r.indent <= column) {
            end = i;
            break;
        }
        auto& extra = held.back().second;
        extra = extra.empty() ? r.text : extra + " " + r.text;
    }
    if (trailingRows(rows, end) > 2)
        return std::nullopt;
    auto menuTitle = title(first, rows, omitted);
    if (!menuTitle)
        return std::nullopt;
    return makeMenu(*menuTitle, footer, held);
}

std::optional<TerminalSelectionMenu> textInput(const Rows& rows, std::string_view footer, bool omitted) {
    std::string lowered = st::lower(footer);
    if (st::contains(lowered, "to navigate"))
        return std::nullopt;
    if (!st::contains(lowered, "enter to submit") && !st::contains(lowered, "enter to confirm") &&
        !st::contains(lowered, "enter to set") && !st::contains(lowered, "press enter"))
        return std::nullopt;
    std::optional<std::size_t> lowest;
    for (std::size_t i = rows.size(); i-- > 0;)
        if (hasText(rows[i])) {
            lowest = i;
            break;
        }
    if (!lowest)
        return std::nullopt;
    auto o = TerminalMenuParser::option(rows[*lowest], true);
    if (!o || !o->cursor || o->number)
        return std::nullopt;
    auto menuTitle = title(*lowest, rows, omitted);
    if (!menuTitle)
        return std::nullopt;
    TerminalSelectionMenu menu;
    menu.title = menuTitle->text;
    menu.titleTruncated = menuTitle->truncated;
    menu.kind = TerminalSelectionMenu::Kind::textInput;
    menu.numbersSelect = false;
    menu.allowsCancel = true;
    menu.id = TerminalSelectionMenu::makeID(menu.title, menu.kind, {});
    return menu;
}

} // namespace

bool TerminalMenuParser::isMenuFooter(std::string_view line) {
    std::string lowered = st::lower(line);
    bool out = false;
    for (std::string_view s : {"esc to cancel", "esc to exit", "esc to close", "esc to interrupt"})
        out = out || st::contains(lowered, s);
    bool pick = false;
    for (std::string_view s : {"enter to", "press enter", "to navigate", "space to"})
        pick = pick || st::contains(lowered, s);
    return out && pick;
}

TerminalMenuParser::Row TerminalMenuParser::row(std::string_view line) {
    Row r;
    r.raw = st::replaced(st::withoutCR(line), "\u00A0", " ");
    r.indent = static_cast<int>(st::leadingSpaces(r.raw));
    r.text = st::trimSpaces(r.raw);
    r.isRule = st::isDialogRule(r.text);
    return r;
}

std::optional<TerminalMenuParser::OptionLine> TerminalMenuParser::option(const Row& r, bool allowEmpty) {
    OptionLine o;
    o.indent = r.indent;
    int column = r.indent;
    std::string_view rest = std::string_view(r.raw).substr(static_cast<std::size_t>(r.indent));
    auto dropGlyphAndSpaces = [&](std::size_t glyphLength) {
        rest.remove_prefix(glyphLength);
        ++column;
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
            ++column;
        }
    };
    st::Scalar first = st::firstScalar(rest);
    if (first.value == U'\u276F' || first.value == U'\u203A' || first.value == U'>') {
        o.cursor = true;
        dropGlyphAndSpaces(first.length);
    } else if (first.length > 0 && scrollMarkers.find(first.value) != std::u32string_view::npos) {
        dropGlyphAndSpaces(first.length);
    }
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits > 0 && digits <= 9 && digits < rest.size() && rest[digits] == '.') {
        o.number = std::stoi(std::string(rest.substr(0, digits)));
        rest = st::dropLeadingSpaces(rest.substr(digits + 1));
    }
    std::string body = st::trimSpaces(rest);
    for (const Checkbox& box : checkboxes) {
        if (std::string_view(body).starts_with(box.prefix)) {
            o.checked = box.checked;
            body = st::trimSpaces(std::string_view(body).substr(box.prefix.size()));
            break;
        }
    }
    if (std::size_t pair = body.find("  "); pair != std::string::npos) {
        o.label = st::trimSpaces(std::string_view(body).substr(0, pair));
        std::string detail = st::trimSpaces(std::string_view(body).substr(pair + 2));
        if (!detail.empty())
            o.detail = std::move(detail);
    } else {
        o.label = std::move(body);
    }
    if (o.label.empty() && !allowEmpty)
        return std::nullopt;
    o.labelColumn = column;
    return o;
}

std::optional<TerminalSelectionMenu> TerminalMenuParser::parse(const std::vector<std::string>& lines) {
    bool omitted = lines.size() > window;
    std::size_t from = omitted ? lines.size() - window : 0;
    Rows rows;
    rows.reserve(lines.size() - from);
    for (std::size_t i = from; i < lines.size(); ++i)
        rows.push_back(row(lines[i]));
    while (!rows.empty() && rows.back().text.empty() && !rows.back().isRule)
        rows.pop_back();
    if (rows.empty() || !isMenuFooter(rows.back().text))
        return std::nullopt;
    std::string footer = rows.back().text;
    rows.pop_back();
    if (auto menu = numbered(rows, footer, omitted))
        return menu;
    if (auto menu = unnumbered(rows, footer, omitted))
        return menu;
    return textInput(rows, footer, omitted);
}

} // namespace zentrova::app
