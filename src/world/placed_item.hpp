// An item mounted on a block face (a torch on a wall). Not a voxel: it never enters a chunk's
// arrays and never collides; the scene indexes placed items by cell and then by face, so one
// cell may hold several items on different faces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "world/chunk_coord.hpp"
#include "world/item_registry.hpp"

namespace voxmire {

// The most items one world holds. "world.json" stores every one of them and every save rewrites
// it whole under WORLD_METADATA_MAX_BYTES, so play must not add rows without end (about 24,500
// torches would fill the cap). A torch every four blocks along both walls of a 1,000-block
// tunnel takes 1,000; this leaves room for sixteen such builds.
inline constexpr std::size_t WORLD_PLACED_ITEMS_MAX = 16384;

struct PlacedItem {
    ItemType item_id = ItemType::TORCH;
    WorldCell world_cell;         // the air cell the item occupies
    AttachedFace attached_face;   // from the supporting block towards world_cell

    friend constexpr bool operator==(const PlacedItem&, const PlacedItem&) = default;
};

struct PlacedItemHash {
    std::size_t operator()(const PlacedItem& item) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(item.item_id) * 0x9E3779B97F4A7C15ULL;
        for (std::int64_t part : {item.world_cell.x, item.world_cell.y, item.world_cell.z,
                                  std::int64_t{item.attached_face.x}, std::int64_t{item.attached_face.y},
                                  std::int64_t{item.attached_face.z}}) {
            h ^= static_cast<std::uint64_t>(part) * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
        }
        return static_cast<std::size_t>(h);
    }
};

}  // namespace voxmire

template <>
struct std::hash<voxmire::PlacedItem> : voxmire::PlacedItemHash {};
