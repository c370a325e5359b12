#pragma once
// The panel's port over the central model: every reading is taken from the model at the call, every
// call forwarded to it. The model outlives the panel (the application keeps it for the whole run).

#include "app/UI/Panel/ZentrovaPanelViewModel.hpp"

#include <memory>

namespace zentrova::platform {
class DesktopOpening;
}

namespace zentrova::app {

class ZentrovaModel;

/// `opener` shows files in the file manager; the desktop's own when none.
std::shared_ptr<PanelShellModel>
makeLivePanelModel(std::shared_ptr<ZentrovaModel> model,
                   std::shared_ptr<platform::DesktopOpening> opener = nullptr);

} // namespace zentrova::app
