// Dormant mob records bucketed by horizontal chunk column, so that the mob manager visits only
// the columns around the player however large the population is. A record's bucket is fixed
// when it is added (dormant records never move). Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "utils/numeric.hpp"
#include "world/mobs/mob_state.hpp"

namespace voxmire {

using MobBucketCoord = std::pair<std::int64_t, std::int64_t>;

class MobSpatialIndex {
public:
    using Record = std::shared_ptr<PersistentMobState>;

    // ArgumentError "chunk_size must be greater than zero." for a size <= 0.
    explicit MobSpatialIndex(std::int64_t chunk_size);

    std::int64_t chunk_size() const { return chunk_size_; }

    // Into the bucket of the record's current origin.
    void add(const Record& record);
    // Out of the bucket it was added to, wherever it is now. LookupError when not indexed.
    void remove(const Record& record);
    void rebuild(const std::vector<Record>& records);
    bool contains(const PersistentMobState& record) const { return bucket_of_.contains(&record); }
    std::size_t size() const { return bucket_of_.size(); }

    // Calls `visit(record)` for every record of every bucket whose column lies in the rectangle
    // at chunk granularity, chunk x outer and chunk z inner, each bucket in insertion order.
    // Records of a touched bucket outside the rectangle are visited too. `visit` must not change
    // the index.
    template <typename Visit>
    void for_each_mob_in_bounds(double minimum_x, double maximum_x, double minimum_z, double maximum_z,
                                Visit&& visit) const {
        const std::int64_t low_x = column_of(minimum_x);
        const std::int64_t high_x = column_of(maximum_x);
        const std::int64_t low_z = column_of(minimum_z);
        const std::int64_t high_z = column_of(maximum_z);
        for (std::int64_t cx = low_x; cx <= high_x; ++cx) {
            for (std::int64_t cz = low_z; cz <= high_z; ++cz) {
                const auto found = buckets_.find({cx, cz});
                if (found == buckets_.end()) {
                    continue;
                }
                for (const Record& record : found->second) {
                    visit(record);
                }
            }
        }
    }

private:
    std::int64_t column_of(double coordinate) const;

    std::int64_t chunk_size_;
    std::map<MobBucketCoord, std::vector<Record>> buckets_;
    std::unordered_map<const PersistentMobState*, MobBucketCoord> bucket_of_;
};

}  // namespace voxmire
