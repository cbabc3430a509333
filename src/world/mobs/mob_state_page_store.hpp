// What the mob page saver needs of a save store: writing page snapshots and reading every
// stored mob record. The world's save manager is that store.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace voxmire {

// A page id: a mob id divided by 256, rounded down; never negative.
using MobPageId = std::int64_t;

struct MobStatePageSnapshot;

class MobStatePageStore {
public:
    virtual ~MobStatePageStore() = default;
    // Validates and writes the pages one after the other (a failure leaves the earlier pages
    // of the call written). Throws SaveLoadError. Called by the "MobSaver" thread and by the
    // main thread, never at the same time for one page.
    virtual void save_mob_state_pages(std::span<const MobStatePageSnapshot> snapshots) = 0;
    // Every record of every page, validated, in ascending id order. Throws SaveLoadError.
    virtual std::vector<nlohmann::ordered_json> load_mob_state_metadata() = 0;
};

}  // namespace voxmire
