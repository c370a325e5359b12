#include "app/ZentrovaModel.hpp"

#include "platform/DefaultsStore.hpp"

namespace zentrova::app {

std::string_view ZentrovaModel::rawValue(Screen screen) {
    switch (screen) {
    case Screen::status:
        return "status";
    case Screen::setup:
        return "setup";
    case Screen::agents:
        return "agents";
    case Screen::permissions:
        return "permissions";
    }
    return "status";
}

std::optional<ZentrovaModel::Screen> ZentrovaModel::screenFromRawValue(std::string_view raw) {
    for (Screen screen : {Screen::status, Screen::setup, Screen::agents, Screen::permissions})
        if (rawValue(screen) == raw)
            return screen;
    return std::nullopt;
}

std::shared_ptr<ZentrovaModel> ZentrovaModel::make(ZentrovaModelParts parts) {
    std::shared_ptr<ZentrovaModel> model(new ZentrovaModel(std::move(parts)));
    model->construct();
    return model;
}

ZentrovaModel::ZentrovaModel(ZentrovaModelParts parts)
    : parts_(std::move(parts)) {
    if (!parts_.defaults)
        parts_.defaults = std::make_shared<platform::InMemoryDefaultsStore>();
}

ZentrovaModel::~ZentrovaModel() = default;

void ZentrovaModel::construct() {}

platform::DefaultsStore& ZentrovaModel::defaults() const {
    return *parts_.defaults;
}

} // namespace zentrova::app
