// GpuVoxelVolume: chunk uploads (residency, runs and column-top tiles).
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/rendering/gpu_voxel_volume.hpp"
#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "core/rendering/voxel_summaries/column_top_reduction.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "utils/errors.hpp"
#include "world/chunk.hpp"

namespace voxmire {

// --- Records ---

bool GpuVoxelVolume::_can_skip_empty_chunk_upload(const Chunk& chunk, std::size_t slot_index, std::int64_t highest,
                                                bool has_fluid) const {
    // True only when the chunk brings nothing to draw (no occupied Y, no fluid, no block or sky
    // light) and the slot's residency already records an empty slot with no fluid and no light, so
    // no texture write would change anything.
    const SlotResidency& slot = residency_[slot_index];
    return highest == EMPTY_HIGHEST_OCCUPIED_Y && !has_fluid && !chunk.block_light() && !chunk.sky_light() &&
           slot_highest_occupied_y_[slot_index] == EMPTY_HIGHEST_OCCUPIED_Y && !slot.fluid &&
           !slot.block_light_has_light && !slot.sky_light_has_light;
}

std::optional<ChunkUploadRecord> GpuVoxelVolume::_chunk_upload_info(Chunk& chunk,
                                                                                std::vector<Chunk*>* resident_chunks) {
    // The ring slot and the chunk's block-array key decide everything below: a slot whose recorded
    // block key equals this key already holds this chunk's block ids.
    const Int3 slot = gpu_chunk_slot(chunk.coord());
    const std::size_t index = _slot_index(slot);
    const ChunkArrayKey key = GpuSlotResidency::_chunk_slot_key(chunk);
    const SlotResidency& residency = residency_[index];
    // Block ids already resident: the chunk is only handed on, when a list is given, so its light
    // and fluid keys can be checked separately; no record is made.
    if (residency.block == key) {
        if (resident_chunks != nullptr) {
            resident_chunks->push_back(&chunk);
        }
        return std::nullopt;
    }
    const std::int64_t highest = payloads_._get_chunk_highest_occupied_y(chunk);
    // Fluid is looked up only for chunks with an occupied Y, so an all-empty chunk always counts
    // as fluid-free here.
    const bool has_fluid = highest != EMPTY_HIGHEST_OCCUPIED_Y && chunk.has_nonempty_fluid_state();
    if (_can_skip_empty_chunk_upload(chunk, index, highest, has_fluid)) {
        // Skip path: the keys are recorded without any write, so the next upload of this same
        // chunk takes the resident branch above. The coarse mask is recorded as the empty mask the
        // slot already shows.
        residency_.mark_block(index, key, payloads_.empty_coarse_mask());
        residency_.mark_block_light(index, GpuSlotResidency::_chunk_block_light_slot_key(chunk), false);
        residency_.mark_sky_light(index, GpuSlotResidency::_chunk_sky_light_slot_key(chunk), false);
        return std::nullopt;
    }
    ChunkUploadRecord record;
    record.chunk = &chunk;
    record.slot = slot;
    record.slot_key = key;
    record.highest_occupied_y = highest;
    record.coarse_mask_upload_bytes = payloads_._chunk_coarse_mask_upload_bytes(chunk);
    // A coarse mask is written when the slot has none recorded or the bytes differ; equal bytes
    // under a new block key are not sent again.
    record.coarse_mask_upload_needed =
        !residency.coarse_mask || *residency.coarse_mask != *record.coarse_mask_upload_bytes;
    record.block_light_slot_key = GpuSlotResidency::_chunk_block_light_slot_key(chunk);
    // A new light key alone is not enough: if the chunk has no block light and the slot holds none
    // either, both are dark and the write is skipped. The sky light test below follows the same
    // rule.
    record.block_light_upload_needed = residency.block_light != record.block_light_slot_key &&
                                       (chunk.block_light() != nullptr || residency.block_light_has_light);
    record.sky_light_slot_key = GpuSlotResidency::_chunk_sky_light_slot_key(chunk);
    record.sky_light_upload_needed = residency.sky_light != record.sky_light_slot_key &&
                                     (chunk.sky_light() != nullptr || residency.sky_light_has_light);
    // Outer optional set only when the fluid key changes. Example: slot recorded a fluid key,
    // chunk now has none, so the field holds an empty inner optional and the empty fluid state is
    // written.
    const auto fluid_key = has_fluid ? GpuSlotResidency::_chunk_fluid_state_slot_key(chunk) : std::nullopt;
    if (residency.fluid != fluid_key) {
        record.fluid_state_slot_key = fluid_key;
    }
    return record;
}

void GpuVoxelVolume::_mark_chunk_resident(const ChunkUploadRecord& record) {
    const std::size_t index = _slot_index(record.slot);
    // Called once the writes for the record are issued; fluid residency is touched only when fluid
    // was rewritten, so an unchanged fluid key is kept.
    residency_.mark_block(index, record.slot_key, record.coarse_mask_upload_bytes);
    if (record.fluid_state_slot_key) {
        residency_.mark_fluid(index, *record.fluid_state_slot_key);
    }
    // The has-light flags come from the chunk's current arrays; later uploads read them to decide
    // whether a dark chunk may skip its light write.
    residency_.mark_block_light(index, record.block_light_slot_key, record.chunk->block_light() != nullptr);
    residency_.mark_sky_light(index, record.sky_light_slot_key, record.chunk->sky_light() != nullptr);
}

void GpuVoxelVolume::_commit_chunk_column_tops(const ChunkUploadRecord& record) {
    const std::size_t index = _slot_index(record.slot);
    // Both per-slot column-top tables must be set before the tile upload, since the column-top
    // rectangles are built from these tables.
    const auto coarse = payloads_._build_chunk_coarse_column_top_y(*record.chunk);
    const auto sky = payloads_._build_chunk_sky_column_top_y(*record.chunk);
    slot_column_tops_.set(index, coarse);
    slot_sky_column_tops_.set(index, sky);
}

// --- Uploads ---

bool GpuVoxelVolume::upload_chunk(Chunk& chunk) {
    std::vector<Chunk*> resident;
    // The resident list gets this chunk only when its block ids already match, and then no record
    // is returned.
    const auto record = _chunk_upload_info(chunk, &resident);
    if (!record) {
        // Nothing new in the block ids: only changed fluid or light arrays are written, and true
        // means at least one such array was.
        return _upload_resident_chunk_updates(resident, true) > 0;
    }
    const std::vector<ChunkUploadRecord> records{*record};
    // A single record forms a one-member run along X whose member index 0 points into the
    // one-element list.
    const ChunkUploadRun run{0, record->slot, {0}};
    // Fluid is written before the block run; a present but empty inner key writes the empty fluid
    // state to clear the slot.
    if (record->fluid_state_slot_key) {
        _write_run_payloads(RunTexture::FLUID_STATE, 0, record->slot,
                            {*record->fluid_state_slot_key ? payloads_._chunk_fluid_state_upload_bytes(chunk)
                                                           : payloads_.empty_fluid_state()});
    }
    // The backend writes the block ids, block light when needed and the coarse mask; by default
    // through write_chunk_upload_run.
    listener_._write_chunk_upload_run(records, run);
    if (record->sky_light_upload_needed) {
        _write_run_payloads(RunTexture::SKY_LIGHT, 0, record->slot, {payloads_._chunk_sky_light_upload_bytes(chunk)});
    }
    _commit_chunk_column_tops(*record);
    // The revision moves on every committed upload, after the column-top tables changed.
    ++column_top_slot_revision_;
    // One X-Z slot column is dirty for both the coarse and the sky column tops.
    const SlotColumnSet dirty{{record->slot[0], record->slot[2]}};
    _upload_or_defer_column_top_y_tiles(dirty, dirty);
    update_chunk_highest_occupied_y_slot_for_slot(record->slot, record->highest_occupied_y);
    // Residency is marked last, after every write of this upload was issued.
    _mark_chunk_resident(*record);
    is_clear_ = false;
    listener_._after_chunk_upload_commit();
    return true;
}

std::size_t GpuVoxelVolume::upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    std::vector<ChunkUploadRecord> records;
    std::vector<Chunk*> resident;
    resident.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        // Each chunk is either turned into a full-upload record, put on the resident list, or
        // skipped as empty with only its keys recorded.
        if (auto record = _chunk_upload_info(*chunk, &resident)) {
            records.push_back(std::move(*record));
        }
    }
    if (records.empty()) {
        // No full upload: the count is just the resident chunks whose fluid or light arrays were
        // rewritten.
        return _upload_resident_chunk_updates(resident, true);
    }
    std::vector<ChunkUploadRecord> fluid_records;
    // Only records whose fluid changed are written, and _write_runs regroups this subset into its
    // own runs.
    std::copy_if(records.begin(), records.end(), std::back_inserter(fluid_records),
                 [](const ChunkUploadRecord& record) { return record.fluid_state_slot_key.has_value(); });
    _write_runs(RunTexture::FLUID_STATE, fluid_records, [this](const ChunkUploadRecord& record) {
        return *record.fluid_state_slot_key ? payloads_._chunk_fluid_state_upload_bytes(*record.chunk)
                                            : payloads_.empty_fluid_state();
    });
    std::vector<Int3> slots;
    for (const auto& record : records) {
        slots.push_back(record.slot);
    }
    for (const ChunkUploadRun& run : chunk_upload_runs(slots)) {
        listener_._write_chunk_upload_run(records, run);
        // A run writes one box covering all its members, so if any member needs sky light every
        // member's sky light is sent.
        const bool needs_sky = std::any_of(run.members.begin(), run.members.end(),
                                           [&](std::size_t i) { return records[i].sky_light_upload_needed; });
        if (needs_sky) {
            std::vector<Payload> payloads;
            for (const std::size_t i : run.members) {
                payloads.push_back(payloads_._chunk_sky_light_upload_bytes(*records[i].chunk));
            }
            _write_run_payloads(RunTexture::SKY_LIGHT, run.axis, run.first_slot, payloads);
        }
    }
    // Column tops, highest Y and residency are committed per record; the dirty set merges records
    // sharing an X-Z slot column.
    SlotColumnSet dirty;
    for (const auto& record : records) {
        _commit_chunk_column_tops(record);
        dirty.insert({record.slot[0], record.slot[2]});
        update_chunk_highest_occupied_y_slot_for_slot(record.slot, record.highest_occupied_y);
        _mark_chunk_resident(record);
    }
    // One revision step for the whole call, however many chunks it committed.
    ++column_top_slot_revision_;
    _upload_or_defer_column_top_y_tiles(dirty, dirty);
    is_clear_ = false;
    listener_._after_chunk_upload_commit();
    // Resident chunks are updated after the full uploads; the total counts both kinds.
    return records.size() + _upload_resident_chunk_updates(resident, true);
}

std::size_t GpuVoxelVolume::upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    std::vector<Chunk*> list;
    for (const auto& chunk : chunks) {
        list.push_back(chunk.get());
    }
    // Block light only; fluid and sky light of these chunks stay as they are.
    return _upload_resident_chunk_updates(list, false, true, false);
}

std::size_t GpuVoxelVolume::upload_chunk_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    std::vector<Chunk*> list;
    for (const auto& chunk : chunks) {
        list.push_back(chunk.get());
    }
    // Block and sky light but no fluid.
    return _upload_resident_chunk_updates(list, false, true, true);
}

std::size_t GpuVoxelVolume::_upload_resident_chunk_updates(const std::vector<Chunk*>& chunks, bool include_fluid_state,
                                                         bool include_block_light, bool include_sky_light) {
    std::vector<ResidentUploadRecord> fluid_records;
    std::vector<ResidentUploadRecord> block_light_records;
    std::vector<ResidentUploadRecord> sky_light_records;
    // A set, so a chunk with several rewritten arrays is counted once in the result.
    std::set<const Chunk*> updated;
    for (Chunk* chunk : chunks) {
        const Int3 slot = gpu_chunk_slot(chunk->coord());
        const std::size_t index = _slot_index(slot);
        const SlotResidency& residency = residency_[index];
        // Chunks whose block ids are not resident in their slot are left alone; their arrays go
        // with their next full upload.
        if (residency.block != GpuSlotResidency::_chunk_slot_key(*chunk)) {
            continue;
        }
        if (include_fluid_state) {
            const auto key = GpuSlotResidency::_chunk_fluid_state_slot_key(*chunk);
            // A null fluid key also differs from a recorded one; its record writes the empty fluid
            // state.
            if (residency.fluid != key) {
                fluid_records.push_back({chunk, slot, key});
                updated.insert(chunk);
            }
        }
        if (include_block_light) {
            const ChunkArrayKey key = GpuSlotResidency::_chunk_block_light_slot_key(*chunk);
            if (residency.block_light != key) {
                // Chunk and slot both dark: only the new key is recorded, with no texture write.
                if (!chunk->block_light() && !residency.block_light_has_light) {
                    residency_.mark_block_light(index, key, false);
                } else {
                    block_light_records.push_back({chunk, slot, key});
                    updated.insert(chunk);
                }
            }
        }
        if (include_sky_light) {
            const ChunkArrayKey key = GpuSlotResidency::_chunk_sky_light_slot_key(*chunk);
            if (residency.sky_light != key) {
                if (!chunk->sky_light() && !residency.sky_light_has_light) {
                    residency_.mark_sky_light(index, key, false);
                } else {
                    sky_light_records.push_back({chunk, slot, key});
                    updated.insert(chunk);
                }
            }
        }
    }
    // Fluid, block light and sky light are written in that order, each grouped into its own runs.
    const bool wrote_fluid = _upload_fluid_state_infos(fluid_records);
    const bool wrote_block_light = _upload_block_light_infos(block_light_records);
    const bool wrote_sky_light = _upload_sky_light_infos(sky_light_records);
    if (wrote_fluid || wrote_block_light || wrote_sky_light) {
        is_clear_ = false;
    }
    // Distinct chunks with at least one array queued for writing, not the number of writes.
    return updated.size();
}

bool GpuVoxelVolume::_upload_fluid_state_infos(const std::vector<ResidentUploadRecord>& records) {
    _write_runs(RunTexture::FLUID_STATE, records, [this](const ResidentUploadRecord& record) {
        return record.slot_key ? payloads_._chunk_fluid_state_upload_bytes(*record.chunk)
                               : payloads_.empty_fluid_state();
    });
    // Residency records the written keys only after the runs were written.
    for (const auto& record : records) {
        residency_.mark_fluid(_slot_index(record.slot), record.slot_key);
    }
    return !records.empty();
}

bool GpuVoxelVolume::_upload_block_light_infos(const std::vector<ResidentUploadRecord>& records) {
    _write_runs(RunTexture::BLOCK_LIGHT, records, [this](const ResidentUploadRecord& record) {
        return payloads_._chunk_block_light_upload_bytes(*record.chunk);
    });
    for (const auto& record : records) {
        // Every record here was built from a ChunkArrayKey, so the key is always present.
        residency_.mark_block_light(_slot_index(record.slot), *record.slot_key, record.chunk->block_light() != nullptr);
    }
    return !records.empty();
}

bool GpuVoxelVolume::_upload_sky_light_infos(const std::vector<ResidentUploadRecord>& records) {
    _write_runs(RunTexture::SKY_LIGHT, records, [this](const ResidentUploadRecord& record) {
        return payloads_._chunk_sky_light_upload_bytes(*record.chunk);
    });
    for (const auto& record : records) {
        residency_.mark_sky_light(_slot_index(record.slot), *record.slot_key, record.chunk->sky_light() != nullptr);
    }
    return !records.empty();
}

// --- Runs ---

std::vector<ChunkUploadRun> GpuVoxelVolume::chunk_upload_runs_for_axis(const std::vector<Int3>& slots,
                                                                                    int axis) {
    // Only X and Z runs exist; a Y axis (1) or any other value throws.
    if (axis != 0 && axis != 2) {
        throw ArgumentError(fmt::format("Unsupported chunk upload axis: {}", axis));
    }
    // Groups by the two other axes, in order of first appearance.
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The grouping key is the slot's other two coordinates: (y, z) for X runs, (x, y) for Z
        // runs.
        const auto key = axis == 0 ? std::pair{slots[i][1], slots[i][2]} : std::pair{slots[i][0], slots[i][1]};
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.first == key; });
        if (found == groups.end()) {
            groups.push_back({key, {}});
            found = std::prev(groups.end());
        }
        found->second.push_back(i);
    }
    std::vector<ChunkUploadRun> runs;
    for (auto& [key, members] : groups) {
        // Stable sort by the run axis keeps the original order among slots with equal coordinates.
        std::stable_sort(members.begin(), members.end(),
                         [&](std::size_t a, std::size_t b) { return slots[a][axis] < slots[b][axis]; });
        for (std::size_t k = 0; k < members.size(); ++k) {
            const Int3& slot = slots[members[k]];
            // A new run starts at each gap or repeat. Example along X: slots x 3, 1, 2, 5 in one
            // row give sorted 1, 2, 3, 5 and runs {1,2,3} and {5}; a duplicate x also starts its
            // own run.
            if (k == 0 || slots[members[k - 1]][axis] + 1 != slot[axis]) {
                runs.push_back({axis, slot, {}});
            }
            runs.back().members.push_back(members[k]);
        }
    }
    return runs;
}

std::vector<ChunkUploadRun> GpuVoxelVolume::chunk_upload_runs(const std::vector<Int3>& slots) {
    auto x_runs = chunk_upload_runs_for_axis(slots, 0);
    auto z_runs = chunk_upload_runs_for_axis(slots, 2);
    // The axis with fewer runs wins. Example: (0,0,0) and (1,0,0) give one X run but two Z runs,
    // so X.
    if (x_runs.size() != z_runs.size()) {
        return x_runs.size() < z_runs.size() ? x_runs : z_runs;
    }
    // On a tie Z is taken only if it actually joins slots; a single slot therefore gives one X
    // run.
    const bool z_joins = std::any_of(z_runs.begin(), z_runs.end(), [](const auto& run) { return run.members.size() > 1; });
    return z_joins ? z_runs : x_runs;
}

template <typename Record, typename PayloadOf>
void GpuVoxelVolume::_write_runs(RunTexture texture, const std::vector<Record>& records, PayloadOf payload_of) {
    // Nothing to write for an empty list; callers may pass one.
    if (records.empty()) {
        return;
    }
    std::vector<Int3> slots;
    for (const auto& record : records) {
        slots.push_back(record.slot);
    }
    // Payloads follow the run's member order, which is sorted along the run axis, so they line up
    // with the run's box.
    for (const ChunkUploadRun& run : chunk_upload_runs(slots)) {
        std::vector<Payload> payloads;
        for (const std::size_t i : run.members) {
            payloads.push_back(payload_of(records[i]));
        }
        _write_run_payloads(texture, run.axis, run.first_slot, payloads);
    }
}

// Block ids are always written for every member of the run.
void GpuVoxelVolume::write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run) {
    std::vector<Payload> payloads;
    for (const std::size_t i : run.members) {
        payloads.push_back(payloads_._chunk_block_upload_bytes(*records[i].chunk));
    }
    _write_run_payloads(RunTexture::BLOCK_IDS, run.axis, run.first_slot, payloads);
    // Block light goes out for the whole run when any member needs it, for the same one-box reason
    // as sky light.
    const bool needs_block_light = std::any_of(run.members.begin(), run.members.end(),
                                               [&](std::size_t i) { return records[i].block_light_upload_needed; });
    if (needs_block_light) {
        payloads.clear();
        for (const std::size_t i : run.members) {
            payloads.push_back(payloads_._chunk_block_light_upload_bytes(*records[i].chunk));
        }
        _write_run_payloads(RunTexture::BLOCK_LIGHT, run.axis, run.first_slot, payloads);
    }
    // Coarse masks are written only for members whose mask bytes changed.
    _write_coarse_mask_uploads(records, run);
}

void GpuVoxelVolume::_write_coarse_mask_uploads(const std::vector<ChunkUploadRecord>& records,
                                              const ChunkUploadRun& run) {
    // The subset is copied, so its runs are rebuilt from new indices and may split a block run
    // into several.
    std::vector<ChunkUploadRecord> needed;
    for (const std::size_t i : run.members) {
        if (records[i].coarse_mask_upload_needed) {
            needed.push_back(records[i]);
        }
    }
    _write_runs(RunTexture::COARSE_MASK, needed,
                [](const ChunkUploadRecord& record) { return record.coarse_mask_upload_bytes; });
}

void GpuVoxelVolume::_write_run_payloads(RunTexture texture, int axis, const Int3& first_slot,
                                       const std::vector<Payload>& payloads) {
    const std::int64_t c = layout_.chunk_size;
    Int3 chunk_extent{c, c, c};
    VoxelVolumeTexture target = VoxelVolumeTexture::BLOCK_IDS;
    switch (texture) {
        case RunTexture::BLOCK_IDS:
            break;
        case RunTexture::BLOCK_LIGHT:
            target = VoxelVolumeTexture::BLOCK_LIGHT;
            break;
        case RunTexture::FLUID_STATE:
            target = VoxelVolumeTexture::FLUID_STATE;
            // Fluid and sky light textures store half the chunk size in X, so each chunk covers
            // (c/2)·c·c texels there.
            chunk_extent[0] = c / 2;
            break;
        case RunTexture::SKY_LIGHT:
            target = VoxelVolumeTexture::SKY_LIGHT;
            chunk_extent[0] = c / 2;
            break;
        case RunTexture::COARSE_MASK:
            target = VoxelVolumeTexture::COARSE_MASK;
            // The coarse mask covers coarse_chunk_size texels on every axis per chunk.
            chunk_extent.fill(layout_.coarse_chunk_size);
            break;
    }
    const auto n = static_cast<std::int64_t>(payloads.size());
    // The box starts at the first slot times the per-chunk extent and grows along the run axis by
    // the member count. Example: c = 32, block run of 3 along X from slot (2,1,5) gives origin
    // (64,32,160) and extent (96,32,32).
    TexelBox box{{first_slot[0] * chunk_extent[0], first_slot[1] * chunk_extent[1], first_slot[2] * chunk_extent[2]},
                 chunk_extent};
    box.extent[static_cast<std::size_t>(axis)] *= n;
    const auto& texture_ref = textures_[static_cast<std::size_t>(target)];
    // A single payload already has the box's layout and is written as it is.
    if (n == 1) {
        texture_api_->write(texture_ref, box, std::as_bytes(std::span(*payloads.front())));
        return;
    }
    const auto chunk_bytes = static_cast<std::size_t>(chunk_extent[0] * chunk_extent[1] * chunk_extent[2]);
    std::vector<std::uint8_t> joined;
    joined.reserve(chunk_bytes * payloads.size());
    // Along Z each member's data is whole Z slabs of the box in X-fastest order, so the payloads
    // are simply concatenated.
    if (axis == 2) {
        for (const auto& payload : payloads) {
            joined.insert(joined.end(), payload->begin(), payload->end());
        }
    } else {
        // Along X: each row of the run is the members' rows side by side.
        const auto row = static_cast<std::size_t>(chunk_extent[0]);
        const auto rows = static_cast<std::size_t>(chunk_extent[1] * chunk_extent[2]);
        // Example: two members with 32-byte rows give a joined row of 64 bytes: 32 from the first,
        // then 32 from the second, repeated for every Y-Z row.
        for (std::size_t r = 0; r < rows; ++r) {
            for (const auto& payload : payloads) {
                joined.insert(joined.end(), payload->begin() + static_cast<std::ptrdiff_t>(r * row),
                              payload->begin() + static_cast<std::ptrdiff_t>((r + 1) * row));
            }
        }
    }
    texture_api_->write(texture_ref, box, std::as_bytes(std::span(joined)));
}

// --- Column tops ---

bool GpuVoxelVolume::should_upload_full_column_top_texture(std::int64_t dirty_tile_count) const {
    // Column-top textures are 2-D over the X and Z slot counts.
    const std::int64_t total = layout_.gpu_chunk_slots_per_axis[0] * layout_.gpu_chunk_slots_per_axis[2];
    // No slots configured: never a full upload.
    if (total <= 0) {
        return false;
    }
    // Both limits must hold. Example: 16 by 16 = 256 slots with 128 dirty tiles reaches 128 and
    // one half, so full; 20 by 20 = 400 with 150 dirty gives 0.375, so tile by tile.
    return dirty_tile_count >= COLUMN_TOP_FULL_UPLOAD_MIN_DIRTY_TILES &&
           static_cast<double>(dirty_tile_count) / static_cast<double>(total) >= COLUMN_TOP_FULL_UPLOAD_DIRTY_FRACTION;
}

std::vector<std::int32_t> GpuVoxelVolume::build_column_top_y_strip_data(const ColumnTopSlotTable& slot_column_top_y,
                                                                       int tile_size, std::int64_t slot_x,
                                                                       std::int64_t slot_z, std::int64_t slot_count_x,
                                                                       std::int64_t slot_count_z) const {
    return reduce_column_top_slots(slot_column_top_y.view(layout_.gpu_chunk_slots_per_axis, tile_size),
                                   {slot_x, slot_z, slot_count_x, slot_count_z});
}

void GpuVoxelVolume::write_full_column_top_texture(VoxelVolumeTexture texture, std::span<const std::byte> texels) {
    const VoxelTexture& target = textures_[static_cast<std::size_t>(texture)];
    // The box covers the whole texture from its origin; the texels must fill it in texture order.
    texture_api_->write(target, TexelBox{{0, 0, 0}, target.size}, texels);
}

std::pair<SlotColumnSet, SlotColumnSet> GpuVoxelVolume::take_deferred_column_top_xz_slots() {
    return {std::exchange(deferred_column_top_xz_slots_, {}), std::exchange(deferred_sky_column_top_xz_slots_, {})};
}

void GpuVoxelVolume::_upload_column_top_rectangle(VoxelVolumeTexture texture, std::int64_t slot_x, std::int64_t slot_z,
                                                std::int64_t count_x, std::int64_t count_z) {
    // COLUMN_TOP_Y reads the coarse table and tile size; any other texture reads the sky table and
    // sky tile size.
    const bool coarse = texture == VoxelVolumeTexture::COLUMN_TOP_Y;
    const int tile = coarse ? layout_.column_top_chunk_size : layout_.sky_column_top_chunk_size;
    const auto texels = build_column_top_y_strip_data(coarse ? slot_column_tops_ : slot_sky_column_tops_, tile,
                                                       slot_x, slot_z, count_x, count_z);
    // Slot Z maps to the texture's second axis, one layer deep. Example: tile 8, slot (3,5), one
    // by one gives origin (24,40,0) and extent (8,8,1).
    const TexelBox box{{slot_x * tile, slot_z * tile, 0}, {count_x * tile, count_z * tile, 1}};
    texture_api_->write(textures_[static_cast<std::size_t>(texture)], box,
                              std::as_bytes(std::span(texels)));
}

void GpuVoxelVolume::_upload_dirty_tiles(VoxelVolumeTexture texture, const SlotColumnSet& dirty) {
    if (dirty.empty()) {
        return;
    }
    // Past the threshold one whole-texture rectangle replaces the per-tile writes.
    if (should_upload_full_column_top_texture(static_cast<std::int64_t>(dirty.size()))) {
        _upload_column_top_rectangle(texture, 0, 0, layout_.gpu_chunk_slots_per_axis[0],
                                     layout_.gpu_chunk_slots_per_axis[2]);
        return;
    }
    // Otherwise each dirty slot column is written as its own one-tile rectangle.
    for (const auto& [sx, sz] : dirty) {
        _upload_column_top_rectangle(texture, sx, sz, 1, 1);
    }
}

void GpuVoxelVolume::_upload_or_defer_column_top_y_tiles(const SlotColumnSet& dirty, const SlotColumnSet& dirty_sky) {
    // While deferring, the columns only accumulate; the sets merge repeats until they are flushed
    // or taken.
    if (defer_column_top_y_uploads_) {
        deferred_column_top_xz_slots_.insert(dirty.begin(), dirty.end());
        deferred_sky_column_top_xz_slots_.insert(dirty_sky.begin(), dirty_sky.end());
        return;
    }
    _upload_dirty_tiles(VoxelVolumeTexture::COLUMN_TOP_Y, dirty);
    _upload_dirty_tiles(VoxelVolumeTexture::SKY_COLUMN_TOP_Y, dirty_sky);
}

std::vector<std::array<std::int64_t, 4>> GpuVoxelVolume::_column_top_y_dirty_strips(const SlotColumnSet& dirty) {
    std::set<std::int64_t> xs;
    std::set<std::int64_t> zs;
    for (const auto& [x, z] : dirty) {
        xs.insert(x);
        zs.insert(z);
    }
    // Groups by the coordinate with fewer distinct values, X on a tie, so the fewest groups
    // result.
    const bool by_x = xs.size() <= zs.size();
    std::map<std::int64_t, std::vector<std::int64_t>> groups;
    for (const auto& [x, z] : dirty) {
        groups[by_x ? x : z].push_back(by_x ? z : x);
    }
    std::vector<std::array<std::int64_t, 4>> strips;
    for (auto& [key, values] : groups) {
        std::sort(values.begin(), values.end());
        std::size_t start = 0;
        // Running i up to the size closes the last strip. Example: dirty (1,4), (1,5), (1,7),
        // (2,4) groups by X and gives strips (1,4,1,2), (1,7,1,1) and (2,4,1,1).
        for (std::size_t i = 1; i <= values.size(); ++i) {
            if (i < values.size() && values[i] == values[i - 1] + 1) {
                continue;
            }
            const std::int64_t count = static_cast<std::int64_t>(i - start);
            // Each strip is slot x, slot z, count along X, count along Z, one slot wide across the
            // grouping axis.
            strips.push_back(by_x ? std::array<std::int64_t, 4>{key, values[start], 1, count}
                                  : std::array<std::int64_t, 4>{values[start], key, count, 1});
            start = i;
        }
    }
    return strips;
}

void GpuVoxelVolume::_upload_dirty_strips(VoxelVolumeTexture texture, const SlotColumnSet& dirty) {
    if (dirty.empty()) {
        return;
    }
    if (should_upload_full_column_top_texture(static_cast<std::int64_t>(dirty.size()))) {
        _upload_column_top_rectangle(texture, 0, 0, layout_.gpu_chunk_slots_per_axis[0],
                                     layout_.gpu_chunk_slots_per_axis[2]);
        return;
    }
    // Below the threshold adjacent dirty columns are joined into strips, fewer writes than one per
    // tile.
    for (const auto& [x, z, count_x, count_z] : _column_top_y_dirty_strips(dirty)) {
        _upload_column_top_rectangle(texture, x, z, count_x, count_z);
    }
}

void GpuVoxelVolume::upload_dirty_column_top_y_strips(const SlotColumnSet& dirty_xz_slots) {
    _upload_dirty_strips(VoxelVolumeTexture::COLUMN_TOP_Y, dirty_xz_slots);
}

void GpuVoxelVolume::upload_dirty_sky_column_top_y_strips(const SlotColumnSet& dirty_xz_slots) {
    _upload_dirty_strips(VoxelVolumeTexture::SKY_COLUMN_TOP_Y, dirty_xz_slots);
}

void GpuVoxelVolume::flush_deferred_column_top_y_uploads() {
    // Both sets are emptied before the writes; the deferral flag itself is left as it was.
    const SlotColumnSet dirty = std::exchange(deferred_column_top_xz_slots_, {});
    const SlotColumnSet dirty_sky = std::exchange(deferred_sky_column_top_xz_slots_, {});
    upload_dirty_column_top_y_strips(dirty);
    upload_dirty_sky_column_top_y_strips(dirty_sky);
}

}  // namespace voxmire
