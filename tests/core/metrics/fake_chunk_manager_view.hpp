// A chunk manager view whose live values a test sets by hand.
#pragma once

#include <functional>

#include "world/chunk_streaming/chunk_manager_diagnostics_view.hpp"

namespace voxmire::testing {

// Every size query hands back its public field through read, unchanged and unclamped, so a test
// can set a count to any value, negative ones included, and see exactly that value reported; the
// fields start at zero, so a view the test leaves alone reports zero everywhere.
struct FakeChunkManagerView : ChunkManagerDiagnosticsView {
    std::int64_t pending_missing = 0;
    std::int64_t pending_window = 0;
    std::int64_t committed = 0;
    std::int64_t staged = 0;
    std::int64_t cached = 0;
    std::int64_t load_queue = 0;
    std::int64_t pending_worker = 0;
    std::int64_t in_flight_worker = 0;
    std::int64_t version = 0;
    std::int64_t pool_pending = 0;
    std::int64_t upload_queue = 0;
    std::int64_t needing_save = 0;
    std::int64_t workers = 0;
    std::int64_t capacity = 0;
    ChunkManagerUpdateProfile profile;
    // Runs inside every size query, as the real accessors take locks of their own.
    std::function<void()> on_read;

    // Calls on_read first when one is set, so a hook sees each size query as it happens, then
    // returns the value it was given; with an empty on_read it is a plain pass-through.
    std::int64_t read(std::int64_t value) const {
        if (on_read) {
            on_read();
        }
        return value;
    }

    std::int64_t pending_missing_chunk_count() const override { return read(pending_missing); }
    std::int64_t pending_window_chunk_count() const override { return read(pending_window); }
    std::int64_t committed_chunk_count() const override { return read(committed); }
    std::int64_t staged_chunk_count() const override { return read(staged); }
    std::int64_t cached_chunk_count() const override { return read(cached); }
    std::int64_t load_queue_size() const override { return read(load_queue); }
    std::int64_t pending_worker_chunk_count() const override { return read(pending_worker); }
    std::int64_t in_flight_worker_chunk_count() const override { return read(in_flight_worker); }
    std::int64_t load_request_version() const override { return read(version); }
    std::int64_t process_generation_pending_jobs() const override { return read(pool_pending); }
    std::int64_t upload_queue_size() const override { return read(upload_queue); }
    std::int64_t chunks_needing_save_count() const override { return read(needing_save); }
    std::int64_t generation_worker_count() const override { return read(workers); }
    std::int64_t chunk_window_capacity() const override { return read(capacity); }
    // The update profile skips read, so an on_read hook is run by the fourteen size queries above
    // and never by this one.
    ChunkManagerUpdateProfile last_update_profile() const override { return profile; }
};

}  // namespace voxmire::testing
