// The scene's store of placed items (torches on block faces): a sparse map from cell to the items
// on its faces in placement order, an index of the same cells by chunk for the renderer's
// selection, one oriented box per item built on first use and kept until the item leaves, and a
// revision that every change raises. Placement, removal, the removal of what hangs on a broken
// block and targeting rays live here; what they need of the world (the block in a cell, the
// block-light side of light-emitting items) comes through `PlacedItemWorld`, which the scene's
// block-light coordinator implements. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "entities/player_world.hpp"
#include "utils/math_utils.hpp"
#include "world/lighting/block_light_source.hpp"
#include "world/placed_item.hpp"

namespace voxmire {

class OrientedBox;

// What the store needs of the scene. Called on the main thread from inside the store's
// operations, so an implementation must not call back into the store.
class PlacedItemWorld {
public:
    virtual ~PlacedItemWorld() = default;
    // The block id in a cell: -1 when its chunk is not committed.
    virtual std::int64_t get_block_at_cell(const WorldCell& cell) const = 0;
    // A light-emitting item went into a cell where no item yielded light: index the source and
    // merge its light at once.
    virtual void add_placed_light_source(const BlockLightSource& source) = 0;
    // The cell's last light-emitting item left: drop the cell's placed source from the index.
    // True when the index held one.
    virtual bool remove_placed_light_source(const WorldCell& cell) = 0;
    // Once after a removal batch in which a placed source left the index.
    virtual void request_block_light_rebuild() = 0;
    // A restore replaced the store: one source per cell that holds a light-emitting item.
    virtual void replace_placed_light_sources(std::span<const BlockLightSource> sources) = 0;
};

// The light a placed item gives: its item's emissive colour and range when the item is emissive
// with a range above 0, else none. A cell gives one source however many such items it holds.
std::optional<BlockLightSource> placed_item_light_source(const PlacedItem& item);

// One item of a cell with its box, which stays the same object for the item's whole stay.
class PlacedItemEntry {
public:
    explicit PlacedItemEntry(const PlacedItem& item) : item_(item) {}

    const PlacedItem& item() const { return item_; }
    // Built on first use by targeting or rendering, then reused.
    const std::shared_ptr<OrientedBox>& render_box();

private:
    PlacedItem item_;
    std::shared_ptr<OrientedBox> render_box_;
};

// The faces of one cell in the order they were filled; at most six, one item per face.
using PlacedItemFaces = std::vector<PlacedItemEntry>;

class PlacedItemStore {
public:
    explicit PlacedItemStore(PlacedItemWorld& world) : world_(world) {}
    PlacedItemStore(const PlacedItemStore&) = delete;
    PlacedItemStore& operator=(const PlacedItemStore&) = delete;

    std::optional<PlacedItem> get_placed_item(const WorldCell& cell, const AttachedFace& face) const;
    // Whether any face of the cell holds an item (the scene then refuses to put a block there).
    bool has_items_at(const WorldCell& cell) const { return cells_.contains(cell); }

    // Refused (absent, nothing changes), in this order: the store holds WORLD_PLACED_ITEMS_MAX
    // items; the id is no placeable item; the face is not one the item allows; the cell's block
    // is not air (a cell of an uncommitted chunk reads -1); the cell already holds an item on
    // that face. Neither a supporting block nor the player's body is checked: the caller
    // chooses the cell.
    std::optional<PlacedItem> place_item(std::int64_t item_id, const WorldCell& cell, const AttachedFace& face);
    // The removed item, or absent when that face of that cell holds none (the revision stays).
    std::optional<PlacedItem> remove_placed_item(const WorldCell& cell, const AttachedFace& face);
    // Removes, in one batch, every item that hangs on the block at `support` (the item in cell
    // support + f on face f, for f in REGISTERED_ITEM_ATTACHED_FACES order) and returns them in
    // that order.
    std::vector<PlacedItem> remove_placed_items_attached_to(const WorldCell& support);

    // The nearest item whose box the ray meets within max_distance, among the cells of the ray's
    // bounding box; equal distances go to the cell visited first (X, then Y, then Z ascending)
    // and within a cell to the item placed first. Absent for max_distance <= 0 or an empty store.
    std::optional<PlacedItemRayHit> raycast_placed_item(const Vec3& origin, const Vec3& direction,
                                                        double max_distance = 5.0);

    // Replaces the whole store with the given items (rows of "world.json" in file order: a later
    // row for the same cell and face replaces the earlier item in its place), rebuilds the chunk
    // index, replaces the placed light sources and drops every box. The items are trusted to be
    // placeable on their faces, and to be no more than WORLD_PLACED_ITEMS_MAX (the world's
    // opening refuses a file that holds more).
    void restore(std::span<const PlacedItem> items);

    // Every item ascending by (cell, face), the order "world.json" stores them in.
    std::vector<PlacedItem> items_in_cell_face_order() const;

    // Raised by every placement, removal batch and restore; never lowered.
    std::int64_t revision() const { return revision_; }
    bool empty() const { return cells_.empty(); }
    std::size_t item_count() const { return item_count_; }

    // The cells of one chunk that hold items, ascending; null when there are none.
    const std::set<WorldCell>* cells_in_chunk(const ChunkCoord& chunk) const;
    // The items of one cell in placement order; empty when it holds none.
    std::span<PlacedItemEntry> entries_at(const WorldCell& cell);

private:
    struct CellHash {
        std::size_t operator()(const WorldCell& cell) const noexcept {
            return ChunkCoordHash{}(ChunkCoord{cell.x, cell.y, cell.z});
        }
    };
    using CellMap = std::unordered_map<WorldCell, PlacedItemFaces, CellHash>;

    template <typename Cells>
    static auto* find_entry_in(Cells& cells, const WorldCell& cell, const AttachedFace& face);
    PlacedItemEntry* find_entry(const WorldCell& cell, const AttachedFace& face);
    void remove_cell_from_chunk_index(const WorldCell& cell);
    std::vector<PlacedItem> remove_placed_items(std::span<const std::pair<WorldCell, AttachedFace>> placements);
    bool cell_gives_light(const WorldCell& cell) const;
    void mark_changed() { ++revision_; }

    PlacedItemWorld& world_;
    CellMap cells_;
    std::unordered_map<ChunkCoord, std::set<WorldCell>, ChunkCoordHash> cells_by_chunk_;
    std::size_t item_count_ = 0;
    std::int64_t revision_ = 0;
};

}  // namespace voxmire
