// Where a player clicks in the start menu and the pause menu, computed from the menus' written
// geometry (design pixels scaled with halves to even), not from the menus' own objects, so a test
// that drives the real game through the display finds the controls as a player would.
#pragma once

#include <algorithm>
#include <cmath>

#include "ui/drawing/surface.hpp"

namespace voxmire::testing {

// The point a click aims at: the middle of a rectangle, halves rounded down.
inline ui::Point click_point(const ui::Rect& rect) { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }

// round(value x scale), halves to even.
inline int scaled_design_pixels(double value, double scale) { return static_cast<int>(std::nearbyint(value * scale)); }

// The start menu of a window of the given size: a 860 x 540 menu designed for 900 x 600,
// centred, at a scale of at least 0.75.
class StartMenuClickPoints {
public:
    StartMenuClickPoints(int window_width, int window_height)
        : scale_(std::max(0.75, std::min(window_width / 900.0, window_height / 600.0))) {
        const int width = sp(860);
        const int height = sp(540);
        menu_ = {window_width / 2 - width / 2, window_height / 2 - height / 2, width, height};
    }

    double scale() const { return scale_; }
    const ui::Rect& menu() const { return menu_; }

    // Title screen: three 250 x 56 buttons down the menu's middle.
    ui::Rect start_game_button() const { return title_button(185); }
    ui::Rect settings_button() const { return title_button(255); }
    ui::Rect quit_game_button() const { return title_button(325); }

    // World setup screen.
    ui::Rect world_name_field() const { return {centre_x() - sp(150), menu_.y + sp(185), sp(300), sp(42)}; }
    ui::Rect world_seed_field() const { return {centre_x() - sp(150), menu_.y + sp(275), sp(300), sp(42)}; }
    ui::Rect launch_world_button() const { return {centre_x() - sp(125), menu_.y + sp(350), sp(250), sp(56)}; }

    // Settings screen: the section tabs down the sidebar (0 Gameplay, 1 Graphics, 2 Controls,
    // 3 Sound), the graphics preset dropdown with its options (0 Low, 1 Normal, 2 High,
    // 3 Custom) opening below it, and the footer buttons.
    ui::Rect settings_tab(int index) const { return {menu_.x, menu_.y + index * sp(62), sidebar_width(), sp(62)}; }
    ui::Rect graphics_preset_dropdown() const {
        return {content_left(), menu_.y + sp(124), (content_right() - content_left() - sp(28)) / 2, sp(34)};
    }
    ui::Rect graphics_preset_option(int index) const {
        const ui::Rect header = graphics_preset_dropdown();
        const int gap = std::max(8, header.height / 6);
        return {header.x, header.y + header.height + gap + index * (header.height + gap), header.width, header.height};
    }
    ui::Rect settings_back_button() const { return footer_button(menu_.x + sp(20), 100); }
    ui::Rect settings_apply_button() const { return footer_button(content_right() - sp(110), 110); }

private:
    int sp(double value) const { return scaled_design_pixels(value, scale_); }
    int centre_x() const { return menu_.x + menu_.width / 2; }
    int sidebar_width() const { return menu_.width / 5; }
    int content_left() const { return menu_.x + sidebar_width() + sp(24); }
    int content_right() const { return menu_.x + menu_.width - sp(24); }
    ui::Rect title_button(double top) const { return {centre_x() - sp(125), menu_.y + sp(top), sp(250), sp(56)}; }
    ui::Rect footer_button(int left, double width) const {
        return {left, menu_.y + menu_.height - sp(58), sp(width), sp(38)};
    }

    double scale_;
    ui::Rect menu_;
};

// The pause page of the in-game menu: a 420 x 330 panel designed for 1024 x 768, centred, with
// "Resume", "Settings" and "Save & Quit" stacked from 132 below its top.
class PauseMenuClickPoints {
public:
    PauseMenuClickPoints(int window_width, int window_height)
        : scale_(std::max(0.75, std::min(window_width / 1024.0, window_height / 768.0))) {
        const int width = sp(420);
        const int height = sp(330);
        panel_ = {window_width / 2 - width / 2, window_height / 2 - height / 2, width, height};
    }

    const ui::Rect& panel() const { return panel_; }
    ui::Rect resume_button() const { return button(0); }
    ui::Rect settings_button() const { return button(1); }
    ui::Rect save_and_quit_button() const { return button(2); }

private:
    int sp(double value) const { return scaled_design_pixels(value, scale_); }
    ui::Rect button(int index) const {
        const int width = sp(250);
        const int height = sp(52);
        return {panel_.x + panel_.width / 2 - width / 2, panel_.y + sp(132) + index * (height + sp(16)), width, height};
    }

    double scale_;
    ui::Rect panel_;
};

}  // namespace voxmire::testing
