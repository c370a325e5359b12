#include "app/Inject/Service/StateFileWrites.hpp"

#include "platform/Files.hpp"

#include <cstring>
#include <exception>

namespace zentrova::app {

bool writeStateFile(const std::filesystem::path& file, std::string_view bytes,
                    const StateFileWriteObserver& observer) {
    std::optional<std::string> error;
    try {
        platform::Files::writeAtomically(file, bytes);
    } catch (const platform::FileError& e) {
        error = e.operation + ": " + std::strerror(e.errnoValue);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    if (observer)
        observer(file, error);
    return !error;
}

} // namespace zentrova::app
