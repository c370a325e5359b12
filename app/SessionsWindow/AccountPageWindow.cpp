#include "app/SessionsWindow/AccountPageWindow.hpp"

#include <set>
#include <string>

namespace zentrova::app {

AccountPageWindow::AccountPageWindow(const kit::MessagePage& page)
    : hasMore(page.hasMore()) {
    std::set<std::string> seen;
    for (const auto& message : page.messages())
        if (seen.insert(message.id).second)
            records.push_back(message);
}

std::int64_t AccountPageWindow::bytes() const {
    std::int64_t total = 0;
    for (const auto& record : records)
        total += static_cast<std::int64_t>(record.content.c.size());
    return total;
}

std::optional<std::int64_t> AccountPageWindow::before() const {
    if (!hasMore || stalled || records.empty() || records.size() >= maxRecords)
        return std::nullopt;
    if (records.front().seq <= 0 || bytes() >= maxBytes)
        return std::nullopt;
    return records.front().seq;
}

void AccountPageWindow::prepend(const kit::MessagePage& page, std::int64_t before) {
    std::set<std::string> seen;
    for (const auto& record : records)
        seen.insert(record.id);
    std::vector<kit::SessionMessage> taken;
    std::int64_t takenBytes = 0;
    for (const auto& message : page.messages()) {
        if (message.seq <= 0 || message.seq >= before || !seen.insert(message.id).second)
            continue;
        takenBytes += static_cast<std::int64_t>(message.content.c.size());
        taken.push_back(message);
    }
    if (taken.empty()) {
        stalled = true;
        hasMore = !page.messages().empty() || page.hasMore();
        return;
    }
    if (takenBytes + bytes() > maxBytes) {
        stalled = true;
        return;
    }
    records.insert(records.begin(), taken.begin(), taken.end());
    hasMore = page.hasMore();
}

} // namespace zentrova::app
