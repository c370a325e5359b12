#include "testing/FirstThreadRecorder.hpp"

#include "testing/TestEnvironment.hpp"

#include <cstdlib>

namespace zentrova::testing {

FirstThreadRecorder::Environment FirstThreadRecorder::variables(const std::filesystem::path& records) {
    // A sanitized process refuses to start when a library comes before the sanitizer's runtime, as
    // the recorder does.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string options = sanitizer != nullptr && sanitizer[0] != '\0' ? std::string(sanitizer) + ":" : "";
    return {
        {"LD_PRELOAD", ZV_FIRST_THREAD_RECORDER_PATH},
        {"ZENTROVA_TEST_FIRST_THREAD_RECORDS", records.string()},
        {"ASAN_OPTIONS", options + "verify_asan_link_order=0"},
    };
}

std::optional<FirstThreadRecorder::Environment>
FirstThreadRecorder::environmentOf(const std::filesystem::path& records, pid_t pid) {
    const auto path = records / std::to_string(pid);
    if (!std::filesystem::exists(path))
        return std::nullopt;
    return nulSeparatedEnvironment(fileText(path));
}

} // namespace zentrova::testing
