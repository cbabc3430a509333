// A button that carries the action value by which its owner tells what it stands for.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ui/widgets/button.hpp"

namespace voxmire::ui {

template <typename Action>
class ActionButton : public Button {
public:
    ActionButton(Rect rect, std::string label, Action action_value, Font font, std::function<void()> on_click,
                 const MenuTheme& theme = MENU_THEME_DARK, std::string style = "primary")
        : Button(rect, std::move(label), std::move(font), std::move(on_click), theme, std::move(style)),
          action(std::move(action_value)) {}

    const std::string& label() const { return text; }

    Action action;
};

}  // namespace voxmire::ui
