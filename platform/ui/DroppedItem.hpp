#pragma once
// One item of a drop onto a window, as the toolkit host hands it over: whether it offers a file URL
// (text/uri-list) and how to load that URL, which may come as a URL or as its text.

#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/ui/Binding.hpp"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace zentrova::ui {

struct DroppedItem {
    /// A URL, the bytes of a URL's text, or nothing.
    using Value = std::variant<std::monostate, platform::Url, platform::Bytes>;

    bool hasFileURL = false;
    /// Loads the file-URL item; may throw.
    std::function<platform::Async<Value>()> loadFileURL;
};

/// What a node does with a drop onto it (`Node::onDrop`): `perform` gets the items and answers whether
/// it took them; a refused drop leaves the sender's data where it was. `targeted`, when given, is set
/// while a drag that offers files hovers over the node.
struct DropTarget {
    std::function<bool(std::vector<DroppedItem>)> perform;
    std::optional<Binding<bool>> targeted{};
};

} // namespace zentrova::ui
