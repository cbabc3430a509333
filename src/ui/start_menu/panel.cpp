#include "ui/start_menu/panel.hpp"

#include <algorithm>

#include "ui/drawing/draw_log.hpp"

namespace voxmire::ui {

// Draws the menu's rounded background over a shadow offset below it. Sizes are kept in design
// pixels and scaled through the stored layout at each draw.
Panel::Panel(const StartMenuLayout& layout_, Color background_color_, int corner_radius_, int shadow_offset_,
             int shadow_alpha_)
    : layout(layout_),
      background_color(background_color_),
      corner_radius(corner_radius_),
      shadow_offset(shadow_offset_),
      shadow_alpha(shadow_alpha_) {}

void Panel::draw(Surface& surface) const {
    const Rect& menu = layout.menu_rect;
    record_drawn(surface, DrawnKind::PANEL, menu);
    const int radius = layout.scale_corner_radius(corner_radius);
    const Rect shadow{menu.left(), menu.top() + layout.scale_pixels(shadow_offset), menu.width, menu.height};
    // Clamping keeps the alpha within a byte, so 300 gives 255 rather than wrapping.
    const Color shade{0, 0, 0, static_cast<std::uint8_t>(std::clamp(shadow_alpha, 0, 255))};
    if (background_color.a == 255) {
        // An opaque panel covers every shadow row between its corner arcs: blend only the rows
        // that show, which is most of the frame's cost otherwise.
        const Rect outer_clip = surface.clip();
        // The fill drawn last covers every row between one radius below the top and one radius
        // above the bottom. With an offset of 10 and a radius of 10, the top strip has zero height
        // and the bottom strip is 20 rows.
        const int covered_top = menu.top() + radius;
        const int covered_bottom = menu.bottom() - radius;
        for (const Rect rows : {Rect{shadow.left(), shadow.top(), shadow.width, covered_top - shadow.top()},
                                Rect{shadow.left(), covered_bottom, shadow.width, shadow.bottom() - covered_bottom}}) {
            // Intersecting with the caller's clip keeps any clip already set on the surface in
            // force.
            surface.set_clip(outer_clip.intersection(rows));
            surface.blend_rounded_rect(shadow, shade, radius);
        }
        // The caller's clip must be restored before the fill, or the panel would be cut to the
        // last strip.
        surface.set_clip(outer_clip);
    } else {
        surface.blend_rounded_rect(shadow, shade, radius);
    }
    // The panel is drawn after the shadow so that it covers the shadow.
    surface.fill_rounded_rect(menu, background_color, radius);
}

}  // namespace voxmire::ui
