// The hierarchy over the visible mounted items. Their bounds grow to cover each item's contact
// shadow, a disc on the supporting face that the shaders draw with the item, so a refit (which
// knows nothing of the disc) never serves it: the scene rebuilds it whenever its list of boxes
// changes. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "core/rendering/oriented_box_bvh.hpp"
#include "core/rendering/render_scene_layout.hpp"

namespace voxmire {

using PlacedItemBvh = OrientedBoxBvh;
using PlacedItemBvhPtr = OrientedBoxBvhPtr;

inline constexpr float PLACED_ITEM_BVH_BOUNDS_EPSILON = ORIENTED_BOX_BVH_BOUNDS_EPSILON;
// The shaders use the same two values for the disc.
inline constexpr float PLACED_ITEM_CONTACT_SHADOW_RADIUS_FACTOR = 2.4f;
inline constexpr float PLACED_ITEM_CONTACT_SHADOW_SURFACE_OFFSET = 0.0002f;

// The shared empty hierarchy under this name.
inline const PlacedItemBvhPtr& empty_placed_item_bvh() { return empty_oriented_box_bvh(); }

// Builds over at most PLACED_ITEM_BVH_BOX_CAPACITY boxes ("Too many placed-item boxes for the
// renderer: count={n}, capacity=1024" beyond). The bounds of every PLACED_ITEM box cover its
// contact-shadow disc: centred below the item's base on the support, radius 2.4 times its larger
// horizontal half size, 0.0002 thick along the attachment direction held in its colour slots.
PlacedItemBvhPtr build_placed_item_bvh(std::span<const std::shared_ptr<OrientedBox>> boxes);

}  // namespace voxmire
