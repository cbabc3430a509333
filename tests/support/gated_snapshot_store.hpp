#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "support/call_gate.hpp"
#include "world/chunk_snapshot_store.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire::testing {

// The real save manager behind a saver whose writes wait at a gate.
class GatedStore : public ChunkSnapshotStore {
public:
    explicit GatedStore(WorldSaveManager& manager) : manager_(manager) {}
    void save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) override {
        gate.enter();
        manager_.save_region_chunk_snapshots(snapshots);
    }
    std::optional<std::int64_t> region_file_read_count() const override { return manager_.region_file_read_count(); }
    CallGate gate;

private:
    WorldSaveManager& manager_;
};

}  // namespace voxmire::testing
