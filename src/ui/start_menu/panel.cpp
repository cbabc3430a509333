#include "ui/start_menu/panel.hpp"

#include <algorithm>

namespace voxmire::ui {

Panel::Panel(const StartMenuLayout& layout_, Color background_color_, int corner_radius_, int shadow_offset_,
             int shadow_alpha_)
    : layout(layout_),
      background_color(background_color_),
      corner_radius(corner_radius_),
      shadow_offset(shadow_offset_),
      shadow_alpha(shadow_alpha_) {}

void Panel::draw(Surface& surface) const {
    const Rect& menu = layout.menu_rect;
    const int radius = layout.scale_corner_radius(corner_radius);
    Surface shadow(std::max(0, menu.width), std::max(0, menu.height));
    shadow.fill_rounded_rect(shadow.rect(), {0, 0, 0, static_cast<std::uint8_t>(std::clamp(shadow_alpha, 0, 255))},
                             radius);
    surface.blit(shadow, {menu.left(), menu.top() + layout.scale_pixels(shadow_offset)});
    surface.fill_rounded_rect(menu, background_color, radius);
}

}  // namespace voxmire::ui
