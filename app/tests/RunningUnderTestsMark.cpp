// The app test binary marks its own process as running under tests before any test starts; a
// `zentrova` binary a test starts is not marked, whatever its environment says.

#include "app/ZentrovaModel.hpp"

namespace {

const bool marked = [] {
    zentrova::app::ZentrovaModel::markRunningUnderTests();
    return true;
}();

} // namespace
