/*
 * Keeps placed items in a cell-keyed map of per-face lists, mirrored by a per-chunk set of the
 * same cells, and raises the revision on each placement, removal batch and restore. Light is
 * tracked per cell rather than per item: the world hears of a source only when a cell goes from
 * giving no light to giving light, or loses its last light-giving item, and a removal batch that
 * dropped a source ends with a single rebuild request. Targeting walks every cell of the ray's
 * bounding box and tests each item's box, built on first use, shrinking the distance limit as
 * nearer hits appear.
 */
#include "world/scene/placed_item_store.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "core/physics.hpp"
#include "entities/geometry.hpp"
#include "world/placed_item_rendering.hpp"

namespace voxmire {

namespace {

// Offsets the cell by the face's vector; with a face of offset (0, 1, 0), cell (4, 10, -2) gives
// (4, 11, -2), the cell whose item on that face hangs on the first cell.
WorldCell cell_beside(const WorldCell& cell, const AttachedFace& face) {
    return {cell.x + face.x, cell.y + face.y, cell.z + face.z};
}

}  // namespace

std::optional<BlockLightSource> placed_item_light_source(const PlacedItem& item) {
    const ItemDefinition& definition = get_item_definition(item.item_id);
    // Written as a negated comparison so a NaN range is refused along with 0 and negative ranges.
    if (!definition.is_emissive || !(definition.emissive_range > 0.0)) {
        return std::nullopt;
    }
    return BlockLightSource{item_id(item.item_id), item.world_cell, definition.emissive_color,
                            definition.emissive_range};
}

// Only replacing the entry, as restore does for a repeated cell and face, clears the box;
// otherwise the first box built is kept.
const std::shared_ptr<OrientedBox>& PlacedItemEntry::render_box() {
    if (!render_box_) {
        render_box_ = std::make_shared<OrientedBox>(build_placed_item_render_box(item_));
    }
    return render_box_;
}

// One body serves both the const and mutable maps: the pointer's type follows the constness of
// `Cells`. Null when the cell holds nothing or nothing on that face.
template <typename Cells>
auto* PlacedItemStore::find_entry_in(Cells& cells, const WorldCell& cell, const AttachedFace& face) {
    const auto found = cells.find(cell);
    decltype(&found->second.front()) entry = nullptr;
    if (found != cells.end()) {
        const auto match = std::ranges::find_if(
            found->second, [&](const PlacedItemEntry& candidate) { return candidate.item().attached_face == face; });
        if (match != found->second.end()) {
            entry = &*match;
        }
    }
    return entry;
}

PlacedItemEntry* PlacedItemStore::find_entry(const WorldCell& cell, const AttachedFace& face) {
    return find_entry_in(cells_, cell, face);
}

std::optional<PlacedItem> PlacedItemStore::get_placed_item(const WorldCell& cell, const AttachedFace& face) const {
    const PlacedItemEntry* entry = find_entry_in(cells_, cell, face);
    return entry != nullptr ? std::optional<PlacedItem>(entry->item()) : std::nullopt;
}

// Used before an insertion and after a removal to tell when a cell starts or stops giving light.
bool PlacedItemStore::cell_gives_light(const WorldCell& cell) const {
    const auto found = cells_.find(cell);
    return found != cells_.end() && std::ranges::any_of(found->second, [](const PlacedItemEntry& entry) {
               return placed_item_light_source(entry.item()).has_value();
           });
}

std::optional<PlacedItem> PlacedItemStore::place_item(std::int64_t item_id, const WorldCell& cell,
                                                      const AttachedFace& face) {
    if (item_count_ >= WORLD_PLACED_ITEMS_MAX) {
        return std::nullopt;
    }
    const ItemDefinition* definition = get_item_definition(item_id);
    if (definition == nullptr || !definition->is_placeable) {
        return std::nullopt;
    }
    if (std::ranges::find(definition->allowed_attached_faces, face) == definition->allowed_attached_faces.end()) {
        return std::nullopt;
    }
    // Any non-zero id refuses, including the -1 a cell of an uncommitted chunk reads.
    if (world_.get_block_at_cell(cell) != 0) {
        return std::nullopt;
    }
    if (find_entry(cell, face) != nullptr) {
        return std::nullopt;
    }
    // Read before the insertion: a second light-giving item on another face of a lit cell adds no
    // source.
    const bool cell_had_light = cell_gives_light(cell);
    const PlacedItem item{definition->item_id, cell, face};
    // Appending keeps the cell's faces in placement order, which raycast tie-breaking relies on.
    cells_[cell].emplace_back(item);
    cells_by_chunk_[chunk_of_cell(cell)].insert(cell);
    ++item_count_;
    mark_changed();
    if (const std::optional<BlockLightSource> source = placed_item_light_source(item); source && !cell_had_light) {
        world_.add_placed_light_source(*source);
    }
    return item;
}

// Empty chunk sets are erased so cells_in_chunk answers null instead of an empty set.
void PlacedItemStore::remove_cell_from_chunk_index(const WorldCell& cell) {
    const auto chunk = cells_by_chunk_.find(chunk_of_cell(cell));
    if (chunk == cells_by_chunk_.end()) {
        return;
    }
    chunk->second.erase(cell);
    if (chunk->second.empty()) {
        cells_by_chunk_.erase(chunk);
    }
}

// Each placement is looked up on its own; one that is absent, or repeated after its item already
// left, is skipped.
std::vector<PlacedItem> PlacedItemStore::remove_placed_items(
    std::span<const std::pair<WorldCell, AttachedFace>> placements) {
    std::vector<PlacedItem> removed;
    bool source_left = false;
    for (const auto& [cell, face] : placements) {
        const auto found = cells_.find(cell);
        if (found == cells_.end()) {
            continue;
        }
        PlacedItemFaces& faces = found->second;
        const auto entry = std::ranges::find_if(
            faces, [&](const PlacedItemEntry& candidate) { return candidate.item().attached_face == face; });
        if (entry == faces.end()) {
            continue;
        }
        const PlacedItem item = entry->item();
        faces.erase(entry);
        // Erasing an emptied cell is what turns has_items_at false and lets a block be placed
        // there.
        if (faces.empty()) {
            cells_.erase(found);
            remove_cell_from_chunk_index(cell);
        }
        --item_count_;
        // Checked after the erase, so a light-giving item still on another face of the cell keeps
        // the source.
        if (placed_item_light_source(item) && !cell_gives_light(cell)) {
            // The call comes before `||` so it runs for every such removal even once a source has
            // already left.
            source_left = world_.remove_placed_light_source(cell) || source_left;
        }
        removed.push_back(item);
    }
    // A batch that removed nothing leaves the revision unchanged.
    if (removed.empty()) {
        return removed;
    }
    mark_changed();
    // One rebuild for the whole batch, however many sources left.
    if (source_left) {
        world_.request_block_light_rebuild();
    }
    return removed;
}

std::optional<PlacedItem> PlacedItemStore::remove_placed_item(const WorldCell& cell, const AttachedFace& face) {
    const std::pair<WorldCell, AttachedFace> placement{cell, face};
    const std::vector<PlacedItem> removed = remove_placed_items(std::span(&placement, 1));
    return removed.empty() ? std::nullopt : std::optional<PlacedItem>(removed.front());
}

std::vector<PlacedItem> PlacedItemStore::remove_placed_items_attached_to(const WorldCell& support) {
    std::vector<std::pair<WorldCell, AttachedFace>> placements;
    placements.reserve(REGISTERED_ITEM_ATTACHED_FACES.size());
    for (const AttachedFace& face : REGISTERED_ITEM_ATTACHED_FACES) {
        const WorldCell cell = cell_beside(support, face);
        if (find_entry(cell, face) != nullptr) {
            placements.emplace_back(cell, face);
        }
    }
    return remove_placed_items(placements);
}

std::optional<PlacedItemRayHit> PlacedItemStore::raycast_placed_item(const Vec3& origin, const Vec3& direction,
                                                                     double max_distance) {
    if (!(max_distance > 0.0) || cells_.empty()) {
        return std::nullopt;
    }
    // The ray's segment is boxed in whole cells; origin (0.5, 64.2, 3.9), direction (1, 0, 0) and
    // distance 5 span x 0 to 5 at y 64, z 3, six cells.
    std::array<std::int64_t, 3> low{};
    std::array<std::int64_t, 3> high{};
    for (int axis = 0; axis < 3; ++axis) {
        const double start = origin[axis];
        const double end = start + direction[axis] * max_distance;
        // A ray that is not finite lies in no cell.
        if (!std::isfinite(start) || !std::isfinite(end)) {
            return std::nullopt;
        }
        low[axis] = static_cast<std::int64_t>(std::floor(std::min(start, end)));
        high[axis] = static_cast<std::int64_t>(std::floor(std::max(start, end)));
    }
    std::optional<PlacedItemRayHit> best;
    // Each hit lowers the limit, so later boxes are only tested up to the nearest hit so far.
    double limit = max_distance;
    for (std::int64_t x = low[0]; x <= high[0]; ++x) {
        for (std::int64_t y = low[1]; y <= high[1]; ++y) {
            for (std::int64_t z = low[2]; z <= high[2]; ++z) {
                const auto found = cells_.find(WorldCell{x, y, z});
                if (found == cells_.end()) {
                    continue;
                }
                for (PlacedItemEntry& entry : found->second) {
                    const std::optional<double> distance =
                        raycast_oriented_box_distance(origin, direction, *entry.render_box(), limit);
                    // A strict comparison keeps the earlier hit on equal distances.
                    if (distance && (!best || *distance < best->distance)) {
                        best = PlacedItemRayHit{entry.item(), *distance};
                        limit = *distance;
                    }
                }
            }
        }
    }
    return best;
}

void PlacedItemStore::restore(std::span<const PlacedItem> items) {
    cells_.clear();
    cells_by_chunk_.clear();
    item_count_ = 0;
    for (const PlacedItem& item : items) {
        // A repeated cell and face replaces the earlier entry in place without counting a second
        // item.
        if (PlacedItemEntry* existing = find_entry(item.world_cell, item.attached_face)) {
            *existing = PlacedItemEntry(item);
            continue;
        }
        cells_[item.world_cell].emplace_back(item);
        cells_by_chunk_[chunk_of_cell(item.world_cell)].insert(item.world_cell);
        ++item_count_;
    }
    std::vector<BlockLightSource> sources;
    for (const auto& [cell, faces] : cells_) {
        for (const PlacedItemEntry& entry : faces) {
            // The break gives each cell one source, from its first light-giving item in face
            // order.
            if (std::optional<BlockLightSource> source = placed_item_light_source(entry.item())) {
                sources.push_back(*source);
                break;
            }
        }
    }
    // The map's iteration order is unspecified, so sorting by position gives the world a fixed
    // order.
    std::ranges::sort(sources, {}, &BlockLightSource::world_position);
    world_.replace_placed_light_sources(sources);
    mark_changed();
}

std::vector<PlacedItem> PlacedItemStore::items_in_cell_face_order() const {
    std::vector<PlacedItem> items;
    items.reserve(item_count_);
    for (const auto& [cell, faces] : cells_) {
        for (const PlacedItemEntry& entry : faces) {
            items.push_back(entry.item());
        }
    }
    // Sorted because the hash map yields cells in no defined order.
    std::ranges::sort(items, [](const PlacedItem& a, const PlacedItem& b) {
        return std::tie(a.world_cell, a.attached_face) < std::tie(b.world_cell, b.attached_face);
    });
    return items;
}

const std::set<WorldCell>* PlacedItemStore::cells_in_chunk(const ChunkCoord& chunk) const {
    const auto found = cells_by_chunk_.find(chunk);
    return found == cells_by_chunk_.end() ? nullptr : &found->second;
}

// The span points into the cell's face list, so a placement or removal at that cell can invalidate
// it.
std::span<PlacedItemEntry> PlacedItemStore::entries_at(const WorldCell& cell) {
    const auto found = cells_.find(cell);
    return found == cells_.end() ? std::span<PlacedItemEntry>() : std::span<PlacedItemEntry>(found->second);
}

}  // namespace voxmire
