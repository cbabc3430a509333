/*
 * Indexes mob records by the chunk column of their origin's x and z, with one map from column to
 * its records and one from record to its column. The column is fixed at add time, so removal goes
 * through the second map, not the record's current origin. Both maps always change together.
 */
#include "world/mobs/mob_spatial_index.hpp"

#include <algorithm>

#include "utils/errors.hpp"

namespace voxmire {

MobSpatialIndex::MobSpatialIndex(std::int64_t chunk_size) : chunk_size_(chunk_size) {
    if (chunk_size <= 0) {
        throw ArgumentError("chunk_size must be greater than zero.");
    }
}

// Floors rather than truncates, so negative coordinates land in their own columns: with chunk size
// 16, x = -0.5 gives floor(-0.03125) = -1, not 0.
std::int64_t MobSpatialIndex::column_of(double coordinate) const {
    return static_cast<std::int64_t>(std::floor(coordinate / static_cast<double>(chunk_size_)));
}

void MobSpatialIndex::add(const Record& record) {
    const MobBucketCoord bucket{column_of(record->origin()[0]), column_of(record->origin()[2])};
    // An already indexed record is ignored, so it is never listed twice in a bucket.
    if (!bucket_of_.emplace(record.get(), bucket).second) {
        return;
    }
    buckets_[bucket].push_back(record);
}

void MobSpatialIndex::remove(const Record& record) {
    const auto found = bucket_of_.find(record.get());
    if (found == bucket_of_.end()) {
        throw LookupError("Mob record is not in the spatial index.");
    }
    const auto bucket = buckets_.find(found->second);
    std::vector<Record>& members = bucket->second;
    members.erase(std::find(members.begin(), members.end(), record));
    // Empty buckets are dropped, so the map holds only occupied columns.
    if (members.empty()) {
        buckets_.erase(bucket);
    }
    bucket_of_.erase(found);
}

void MobSpatialIndex::rebuild(const std::vector<Record>& records) {
    buckets_.clear();
    bucket_of_.clear();
    for (const Record& record : records) {
        add(record);
    }
}

}  // namespace voxmire
