/*
 * Reads the kernel's lock table line by line and keeps the flock entries that parse completely, in
 * table order.
 */
#include "app/AppMain/LocksTable.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/sysmacros.h>

namespace zentrova::app {

std::optional<std::vector<LocksTable::Flock>> LocksTable::flocks() {
    std::ifstream locks("/proc/locks");
    if (!locks.is_open())
        return std::nullopt;
    std::vector<Flock> found;
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:2c:10952978 0 EOF"; a waiter's line has "->" second.
        std::istringstream fields(line);
        std::string index, type, advisory, access, where;
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // On a waiter's line type reads "->", so the line is dropped. Device numbers are
        // hexadecimal, the inode decimal: 00:2c:10952978 gives major 0, minor 44, inode 10952978.
        if (fields >> index >> type >> advisory >> access >> pid >> where && type == "FLOCK" && pid > 0 &&
            std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3)
            found.push_back({static_cast<pid_t>(pid), makedev(major, minor), inode});
    }
    return found;
}

} // namespace zentrova::app
