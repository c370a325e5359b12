/*
 * Opens files and web addresses by starting the opener program detached, and reveals files through
 * a D-Bus call to the file manager. Paths and addresses are checked before spawnDetached runs, and
 * its true result means only that the program started, not that anything opened. reveal first
 * tries showItems, which sends fileURI texts, and falls back to opening the parent folder.
 */
#include "platform/desktop/SystemDesktopOpener.hpp"

#include "platform/Url.hpp"
#include "platform/desktop/SessionBus.hpp"
#include "platform/process/Spawn.hpp"
#include "platform/process/StreamingChild.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace zentrova::platform {

namespace {

/// Starts `program path` on its own (found on PATH as the shell would, its output where ours goes) and
/// leaves it to be reaped on the runtime's reactor; true when the program started.
bool spawnDetached(const std::string& program, const std::string& path, bool newSession = false) {
    const char* searchPath = std::getenv("PATH");
    // An unset PATH falls back to the two standard directories.
    const auto executable = findExecutable(program, searchPath != nullptr ? searchPath : "/usr/bin:/bin");
    if (!executable)
        return false;
    ChildCommand command;
    command.executablePath = *executable;
    command.arguments = {path};
    command.standardOutput = ChildOutput::into(STDOUT_FILENO);
    command.standardError = ChildOutput::into(STDERR_FILENO);
    command.newSession = newSession;
    // A failed start is reported as false, so standard exceptions don't reach the caller.
    try {
        StreamingChild::startDetached(std::move(command));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

std::string SystemDesktopOpener::fileURI(const std::filesystem::path& path) {
    std::string out = "file://";
    // Works byte by byte, so a UTF-8 "é" (C3 A9) becomes %C3%A9. The unsigned type keeps bytes
    // from 80 up from being sign-extended when formatted.
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating null.
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

bool SystemDesktopOpener::open(const std::filesystem::path& file) {
    // A relative path would depend on the working directory, and one starting with "-" could be
    // read as an option.
    if (!file.is_absolute())
        return false;
    return spawnDetached(opener_, file.string());
}

bool SystemDesktopOpener::isOpenableAddress(const std::string& address) {
    const auto url = Url::parse(address);
    // Line breaks are looked for in the raw text because openURL passes that text on, not the
    // parsed URL.
    return url && (url->scheme == "http" || url->scheme == "https") && url->hasHost() &&
           address.find_first_of("\r\n") == std::string::npos;
}

bool SystemDesktopOpener::openURL(const std::string& address) {
    if (!isOpenableAddress(address))
        return false;
    return spawnDetached(opener_, address, true);
}

bool SystemDesktopOpener::showItems(const std::vector<std::filesystem::path>& files) const {
    const desktop::SessionBus bus(busAddress_);
    if (bus.bus() == nullptr)
        return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    bool ok = sd_bus_message_new_method_call(bus.bus(), &call, "org.freedesktop.FileManager1",
                                             "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                             "ShowItems") >= 0 &&
              sd_bus_message_open_container(call, 'a', "s") >= 0;
    // Once ok is false, the remaining files are skipped without touching the message.
    for (const auto& file : files)
        ok = ok && sd_bus_message_append(call, "s", fileURI(file).c_str()) >= 0;
    // The array must be closed before the second argument, the startup id, is appended; the call
    // then waits at most 5 seconds.
    ok = ok && sd_bus_message_close_container(call) >= 0 && sd_bus_message_append(call, "s", "") >= 0 &&
         sd_bus_call(bus.bus(), call, 5'000'000, &error, &reply) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return ok;
}

bool SystemDesktopOpener::reveal(const std::filesystem::path& file) {
    if (!file.is_absolute())
        return false;
    if (showItems({file}))
        return true;
    return open(file.parent_path());
}

} // namespace zentrova::platform
