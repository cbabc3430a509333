// The widget interfaces, as concepts: a class conforms by having the operations, so widgets
// name no bases and conformance is checked where a widget is declared (static_assert).
#pragma once

#include <concepts>

#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

template <typename T>
concept Drawable = requires(T& widget, Surface& surface) { widget.draw(surface); };

// handle_event returns true when it consumed the event.
template <typename T>
concept EventHandler = requires(T& widget, const UiEvent& event) {
    { widget.handle_event(event) } -> std::same_as<bool>;
};

template <typename T>
concept Updatable = requires(T& widget, double delta_seconds) { widget.update(delta_seconds); };

template <typename T>
concept ThemeAware = requires(T& widget, const MenuTheme& theme) { widget.set_theme(theme); };

// A whole screen; `resize` takes whatever the screen needs.
template <typename T>
concept ScreenComponent = Drawable<T> && EventHandler<T> && Updatable<T> && ThemeAware<T> && requires {
    &T::resize;
};

// `value()` is a truth value, an option value, a whole number or a text, by control.
template <typename T>
concept ValueControl = EventHandler<T> && requires(const T& widget) { widget.value(); };

template <typename T>
concept SettingWidget =
    Drawable<T> && ValueControl<T> && ThemeAware<T> &&
    requires(T& widget, const Rect& rect, const Font& font, const MenuTheme& theme, bool is_enabled) {
        { widget.rect } -> std::convertible_to<Rect>;
        { widget.font } -> std::convertible_to<Font>;
        { widget.is_enabled } -> std::convertible_to<bool>;
        widget.configure_for_settings_row(rect, font, theme, is_enabled);
    };

}  // namespace voxmire::ui
