// The records in which the HUD hands its overlay pixels to the renderer. The producer (the HUD)
// guarantees: every update's revision is one above the previous one; a full update asks for a
// whole upload and has no patches; a partial update has one patch, names the update it builds on
// in previous_revision, and its current_pixels already contain the patch; an overlay that did
// not change is handed back as the very same update object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace voxmire {

// A rectangle of the HUD texture: x from the left edge, y from the bottom edge of the window.
struct HudViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const HudViewport&) const = default;
};

// One changed rectangle; pixels are RGBA bytes, rows from the bottom row up.
struct HudTexturePatch {
    std::vector<std::uint8_t> pixels;
    HudViewport viewport;

    bool operator==(const HudTexturePatch&) const = default;
};

// One overlay state. Updates compare by identity: hold them by shared pointer, and "the same
// update" is the same pointer. Not copyable, so no two objects claim one identity.
struct HudTextureUpdate {
    // The whole overlay, window width x height x 4 bytes, RGBA, rows from the bottom row up.
    std::shared_ptr<std::vector<std::uint8_t>> current_pixels;
    bool full_upload = true;
    std::vector<HudTexturePatch> patches;
    std::int64_t revision = 0;
    std::optional<std::int64_t> previous_revision;

    HudTextureUpdate(std::shared_ptr<std::vector<std::uint8_t>> pixels, bool full, std::vector<HudTexturePatch> changed = {},
                     std::int64_t rev = 0, std::optional<std::int64_t> previous = std::nullopt)
        : current_pixels(std::move(pixels)), full_upload(full), patches(std::move(changed)), revision(rev),
          previous_revision(previous) {}
    HudTextureUpdate(const HudTextureUpdate&) = delete;
    HudTextureUpdate& operator=(const HudTextureUpdate&) = delete;
};

using HudTextureUpdatePtr = std::shared_ptr<const HudTextureUpdate>;

}  // namespace voxmire
