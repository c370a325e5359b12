// The checksum list of a Node.js release, downloaded before the package it names. Whatever the list
// holds, the chosen entry names one plain file that ends as asked and appears in the list as written.

#include "app/System/NodeChecksumList.hpp"
#include "fuzz/FuzzCheck.hpp"

#include <string>

using namespace zentrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string list(fuzz::text(data, size));
    const auto entry = app::NodeChecksumList::packageName(list);
    if (!entry)
        return 0;
    const std::string suffix = "-linux-x64.tar.xz";
    FUZZ_CHECK(entry->name.rfind("node-v", 0) == 0);
    FUZZ_CHECK(entry->name.size() >= suffix.size() &&
               entry->name.compare(entry->name.size() - suffix.size(), suffix.size(), suffix) == 0);
    FUZZ_CHECK(entry->name.find('/') == std::string::npos && entry->name.find("..") == std::string::npos);
    FUZZ_CHECK(!entry->hash.empty() && entry->hash.find(' ') == std::string::npos);
    FUZZ_CHECK(list.find(entry->name) != std::string::npos);
    return 0;
}
