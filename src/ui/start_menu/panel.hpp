// The start menu's background panel: a rounded rectangle over a soft shadow.
#pragma once

#include "ui/drawing/surface.hpp"
#include "ui/start_menu/layout.hpp"

namespace voxmire::ui {

class Panel {
public:
    Panel(const StartMenuLayout& layout, Color background_color, int corner_radius = 10, int shadow_offset = 10,
          int shadow_alpha = 95);

    void resize(const StartMenuLayout& new_layout) { layout = new_layout; }
    void set_background_color(Color color) { background_color = color; }
    // The shadow (black at shadow_alpha, blended) shadow_offset below the menu rectangle, then
    // the rectangle itself, both rounded; sizes in design pixels.
    void draw(Surface& surface) const;

    StartMenuLayout layout;
    Color background_color;
    int corner_radius = 10;
    int shadow_offset = 10;
    int shadow_alpha = 95;
};

}  // namespace voxmire::ui
