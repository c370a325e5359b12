#pragma once
// A clipboard that keeps what was put on it.

#include "platform/ui/Clipboard.hpp"

#include <vector>

namespace zentrova::testing {

class FakeClipboard final : public ui::Clipboard {
public:
    void setString(const std::string& text) override { strings.push_back(text); }
    std::vector<std::string> strings;
};

} // namespace zentrova::testing
