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
    explicit SettingValueProperty(SettingKey<T> key)
        : cell_(std::make_shared<Cell>(std::move(key))) {}

    /// The box of the property, built on first use over the key surface's shared store.
    const std::shared_ptr<SettingValueBox<T>>& box() const {
        if (!cell_->box)
            cell_->box = SettingValueBox<T>::make(cell_->key);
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
        explicit Cell(SettingKey<T> k)
            : key(std::move(k)) {}
        SettingKey<T> key;
        std::shared_ptr<SettingValueBox<T>> box;
    };
    std::shared_ptr<Cell> cell_;
};

} // namespace zentrova::store
