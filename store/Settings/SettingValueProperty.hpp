#pragma once
// A setting as a property of a view: reading gives the current value, assigning writes through the
// store, and the projected binding changes what the view shows without writing. Copies of the
// property share one box, made on first use and kept for as long as the view holds the property, so
// rebuilding the view value neither makes a new box nor reads the store again.

#include "platform/ui/Binding.hpp"
#include "store/Settings/SettingValueBox.hpp"

#include <memory>

namespace zentrova::store {

template <SettingValueConvertible T>
class SettingValueProperty {
public:
    /// The box is made over `store` and runs on `queue`, which must outlive the property.
    SettingValueProperty(SettingKey<T> key, std::shared_ptr<SettingsStore> store, platform::MainQueue& queue)
        : cell_(std::make_shared<Cell>(std::move(key), std::move(store), queue)) {}

    /// The box of the property, built on first use.
    const std::shared_ptr<SettingValueBox<T>>& box() const {
        if (!cell_->box)
            cell_->box = SettingValueBox<T>::make(cell_->key, cell_->store, cell_->queue);
        return cell_->box;
    }

    T wrappedValue() const { return box()->value(); }
    void setWrappedValue(T value) const { box()->write(std::move(value)); }
    /// For controls: reads the shown value, assigns it without writing the store.
    ui::Binding<T> projectedValue() const {
        auto held = box();
        return ui::Binding<T>([held] { return held->value(); },
                              [held](T value) { held->setValue(std::move(value)); });
    }

private:
    struct Cell {
        Cell(SettingKey<T> k, std::shared_ptr<SettingsStore> s, platform::MainQueue& q)
            : key(std::move(k))
            , store(std::move(s))
            , queue(q) {}
        SettingKey<T> key;
        std::shared_ptr<SettingsStore> store;
        platform::MainQueue& queue;
        std::shared_ptr<SettingValueBox<T>> box;
    };
    std::shared_ptr<Cell> cell_;
};

} // namespace zentrova::store
