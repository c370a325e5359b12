/*
 * Takes a snapshot of an X display's top-level windows over a connection opened for the one call.
 * stackedWindows lists the root's children, goes down from each to its client window through
 * clientUnder, then asks the server for attributes, geometry and properties, one request after
 * another. A window can vanish between two requests, so the helpers turn a missing reply into
 * nothing, zero or an empty list, and the loop drops an entry whose attributes or place could not
 * be read.
 */
#include "testing/XStacking.hpp"

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <xcb/xcb.h>

namespace zentrova::testing {

namespace {

// xcb allocates each reply with malloc and leaves it to the caller, so the deleter is free and not
// delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The 1 is only_if_exists: a name that no client has interned yet gives XCB_ATOM_NONE instead
    // of a new atom, and property() then answers without asking the server.
    const auto reply = owned(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::string(name).size()), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

/// The bytes of a window's property `name` of any type; none when it has none or is gone.
std::optional<std::string> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    // The length counts 4-byte units, so at most 16 KiB of a value is read; a longer one is cut.
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, bytes + xcb_get_property_value_length(reply.get()));
}

std::uint32_t firstWord(const std::optional<std::string>& bytes) {
    if (!bytes || bytes->size() < 4)
        return 0;
    std::uint32_t word = 0;
    // Puts the least significant byte first: the bytes 39 05 00 00 (hex) give 0x539, which is
    // 1337. Missing or short values give 0, which the header uses for "none".
    for (int i = 3; i >= 0; --i)
        word = word << 8 | static_cast<unsigned char>((*bytes)[static_cast<std::size_t>(i)]);
    return word;
}

std::vector<xcb_window_t> children(xcb_connection_t* connection, xcb_window_t window) {
    const auto reply = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!reply)
        return {};
    const auto* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
}

/// The client window under a root's child: the first with WM_CLASS, breadth first, a few levels down
/// (a window manager's frame holds it directly or inside a container of its own).
xcb_window_t clientUnder(xcb_connection_t* connection, xcb_window_t top) {
    std::deque<std::pair<xcb_window_t, int>> queue{{top, 0}};
    while (!queue.empty()) {
        const auto [window, depth] = queue.front();
        queue.pop_front();
        if (property(connection, window, XCB_ATOM_WM_CLASS))
            return window;
        // `top` has depth 0 and children are queued from depths 0 to 2, so windows down to depth 3
        // are examined.
        if (depth < 3)
            for (const auto child : children(connection, window))
                queue.emplace_back(child, depth + 1);
    }
    return top;
}

} // namespace

std::vector<StackedWindow> stackedWindows(const std::string& display) {
    const auto connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(
        xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
    // xcb_connect reports failure through an object in an error state, not through null, so the
    // error check is what catches a display that cannot be opened.
    if (!connection || xcb_connection_has_error(connection.get()) != 0)
        throw std::runtime_error("cannot open the X display " + display);
    auto* c = connection.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto pidAtom = atom(c, "_NET_WM_PID");
    const auto nameAtom = atom(c, "_NET_WM_NAME");
    std::vector<StackedWindow> stacked;
    // The query lists the root's children bottom to top.
    for (const auto top : children(c, root)) {
        StackedWindow entry;
        entry.frame = top;
        entry.window = clientUnder(c, top);
        const auto attributes =
            owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, entry.window), nullptr));
        const auto frameAttributes =
            owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
        const auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, entry.window), nullptr));
        // Translates the client window's own corner (0, 0) to the root, so x and y leave out any
        // frame border or title bar around it.
        const auto place = owned(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, entry.window, root, 0, 0), nullptr));
        if (!attributes || !frameAttributes || !geometry || !place)
            continue;
        entry.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Read from the root's child and not from the client: that is the window a window manager
        // would have framed or left alone.
        entry.overrideRedirect = frameAttributes->override_redirect != 0;
        entry.transientFor = firstWord(property(c, entry.window, XCB_ATOM_WM_TRANSIENT_FOR));
        entry.pid = firstWord(property(c, entry.window, pidAtom));
        // An existing but empty _NET_WM_NAME stays an empty title; WM_NAME counts when the
        // property is absent.
        entry.title = property(c, entry.window, nameAtom)
                          .value_or(property(c, entry.window, XCB_ATOM_WM_NAME).value_or(""));
        entry.x = place->dst_x;
        entry.y = place->dst_y;
        entry.width = geometry->width;
        entry.height = geometry->height;
        stacked.push_back(std::move(entry));
    }
    return stacked;
}

} // namespace zentrova::testing
