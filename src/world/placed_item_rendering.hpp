// The oriented box of a placed item: the one shape that the renderer's placed-item hierarchy
// draws and that targeting rays measure. A floor item stands on the block below its cell, a
// ceiling item hangs upside down from the block above, a wall item leans away from its wall at
// the item's tilt from its mount height. The box is no collision geometry: the renderer
// alpha-tests it against the item's texture. Pure function; the scene caches the boxes.
#pragma once

#include "entities/geometry.hpp"
#include "world/placed_item.hpp"

namespace voxmire {

// The box of `item`: half size from the item's placed form, colour = the attachment face as
// floats (the hierarchy reads it as the attachment normal), emissive as the item, single-bounce
// only, material PLACED_ITEM with the item's texture index. ArgumentError for an item that has
// no placed form.
OrientedBox build_placed_item_render_box(const PlacedItem& item);

}  // namespace voxmire
