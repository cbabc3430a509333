/*
 * Supplies worker entry points for tests and registers them by name, after the game's own kinds,
 * in test_worker_kinds. Each worker runs serve_worker_jobs over its channel with a job handler,
 * and some also pass an init handler. Locals captured by reference, such as prefix, placer and
 * pool, persist across all jobs of one worker process. The kinds cover echoing with an init
 * prefix, reply-object replies, delays, aborts, truncated frames, descriptor listings,
 * process-group interrupts, opening a world, a game that keeps placing lamps and saving, and a
 * round trip of the start-up batch format. The group host builds a pool of "test-echo" workers, so
 * it depends on that kind being registered here.
 */
#include "support/test_worker_kinds.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <memory>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "utils/errors.hpp"
#include "app/game_worker_kinds.hpp"
#include "core/process/worker_channel.hpp"
#include "core/process/worker_process_pool.hpp"
#include "entities/player.hpp"
#include "support/headless_scene.hpp"
#include "world/block_registry.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_jobs.hpp"
#include "world/scene/scene.hpp"
#include "world/world_save_manager.hpp"
#include "world/world_session.hpp"

namespace voxmire::testing {

namespace {

int echo_worker(WorkerChannel& channel) {
    // Filled by the init handler, the third argument, and copied in front of every reply body.
    Bytes prefix;
    return serve_worker_jobs(
        channel,
        [&](MessageReader& request) {
            Bytes reply = prefix;
            Bytes body = request.read_bytes();
            // Rejects a request that carries data after its bytes field.
            request.expect_end();
            const std::string text(body.begin(), body.end());
            if (text.starts_with("raise:")) {
                throw ArgumentError(text.substr(6));
            }
            reply.insert(reply.end(), body.begin(), body.end());
            return reply;
        },
        [&](MessageReader& init) { prefix = init.read_bytes(); });
}

// Sends the request's text back from the request itself, sends nothing for "none", or raises
// for "raise" before sending.
int replying_worker(WorkerChannel& channel) {
    // The handler replies through the WorkerJobReply instead of a return value, so a job can end
    // without any reply.
    return serve_worker_jobs(channel, WorkerReplyingJobHandler([](MessageReader& request, WorkerJobReply& reply) {
                                 const auto body = request.read_bytes_view();
                                 const std::string text(body.begin(), body.end());
                                 if (text == "raise") {
                                     throw ArgumentError("raised before the reply");
                                 }
                                 if (text != "none") {
                                     reply.send(MessageWriter().write_bytes_in_place(body));
                                 }
                             }));
}

int sleep_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader& request) {
        // The reply is the worker's pid as int64, which lets a test tell which process served each
        // delayed job.
        std::this_thread::sleep_for(std::chrono::milliseconds(request.read<std::uint32_t>()));
        return MessageWriter().write<std::int64_t>(::getpid()).take();
    });
}

// Aborts on the job "crash"; sends any other job's text back.
int crash_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader& request) {
        Bytes body = request.read_bytes();
        if (std::string(body.begin(), body.end()) == "crash") {
            // A core limit of 0 keeps the deliberate abort from leaving a core file.
            const rlimit no_core_file{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core_file);
            std::abort();
        }
        return body;
    });
}

// Writes the header and a few bytes of a reply on its channel's descriptor, then ends.
int half_reply_worker(WorkerChannel& channel) {
    channel.receive();
    // A complete RESULT frame with a 100-byte body is encoded, but only its first 20 bytes are
    // written below.
    const Bytes frame = encode_frame(Message{message_type::RESULT, Bytes(100, 7)});
    // Descriptor 4 is taken as the worker's response descriptor, and the write bypasses the
    // channel.
    constexpr int RESPONSE_FD = 4;
    if (::write(RESPONSE_FD, frame.data(), 20) != 20) {
        return 1;
    }
    // _Exit ends the process at once, with no destructors or atexit handlers, so nothing further
    // reaches the descriptor.
    std::_Exit(0);
}

// Lists the descriptors open in the worker (Linux), leaving out the one that lists them.
int open_fds_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader&) {
        std::vector<std::int32_t> fds;
        // The listing holds a descriptor of its own, which is why dirfd is compared below.
        DIR* listing = ::opendir("/proc/self/fd");
        if (listing == nullptr) {
            throw StateError("/proc/self/fd cannot be listed");
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::stoi(name) != ::dirfd(listing)) {
                fds.push_back(std::stoi(name));
            }
        }
        ::closedir(listing);
        return MessageWriter().write_array(std::span<const std::int32_t>(fds)).take();
    });
}

// Written by the SIGINT handler and polled by the main thread.
std::atomic<bool> interrupt_seen{false};

void note_interrupt(int) { interrupt_seen = true; }

// kill(0, ...) signals the caller's whole process group, so the host must lead its own group. Its
// handler is installed first, so the host survives the interrupt and waits until the signal has
// arrived. Twenty echo jobs then run through the pool, and an unchanged pid list shows that no
// worker ended or was replaced. The reply is those pids.
Bytes interrupt_own_group_and_use_pool(WorkerProcessPool& pool) {
    if (::getpgrp() != ::getpid()) {
        throw StateError("the group host does not lead a process group of its own");
    }
    const auto pids_before = pool.worker_pids();
    struct sigaction handler {};
    handler.sa_handler = note_interrupt;
    sigemptyset(&handler.sa_mask);
    ::sigaction(SIGINT, &handler, nullptr);
    ::kill(0, SIGINT);
    while (!interrupt_seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int job = 0; job < 20; ++job) {
        // Each .get() blocks on its job's result before the next job is submitted.
        pool.submit(MessageWriter().write_bytes(Bytes{static_cast<std::uint8_t>(job)}).take()).get();
    }
    if (pool.worker_pids() != pids_before) {
        throw StateError("the interrupt ended the pool's workers");
    }
    // Copied into a contiguous int64 vector, because write_array takes a span.
    const std::vector<std::int64_t> pids(pids_before.begin(), pids_before.end());
    return MessageWriter().write_array(std::span<const std::int64_t>(pids)).take();
}

// Opens a world as a second game would: the save root and the world name as strings; replies
// with "opened" or the error's message.
int open_world_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader& request) {
        const std::string root = request.read_string();
        const std::string name = request.read_string();
        std::string outcome = "opened";
        try {
            // Constructing the manager is the whole test: any SaveLoadError raised here becomes
            // the reply, and the manager is destroyed at the end of the try block.
            WorldSaveManager manager(name, CHUNK_SIZE, std::filesystem::path(root));
        } catch (const SaveLoadError& error) {
            outcome = error.what();
        }
        return MessageWriter().write_string(outcome).take();
    });
}

// One run of the game over a headless scene, from the start-up's load of the world on.
class LampPlacer {
public:
    LampPlacer(const std::string& root, const std::string& name)
        : save_manager_(name, CHUNK_SIZE, std::filesystem::path(root)) {
        // A new world gets the seed 1337; an existing world keeps its saved seed.
        const WorldStartupState world = WorldSession::load_or_create(save_manager_, 1337);
        SceneServices services;
        services.block_light_executor = &light_executor_;
        services.events = &events_;
        scene_ = std::make_unique<Scene>(renderer_, world.seed, RenderDistances(), &save_manager_, 1, nullptr,
                                         std::move(services));
        scene_->restore_world_metadata(world.metadata);
        const auto& [x, y, z] = world.player_position;
        // A saved player resumes from its metadata, while a new one starts at SKY_PLAYER_ORIGIN
        // with LAMP_PLACER_LAMPS lamps in hotbar slot 0.
        player_ = std::make_unique<Player>(world.player_metadata ? Vec3{x, y, z} : SKY_PLAYER_ORIGIN, events_,
                                           PlayerViewSettings{});
        if (world.player_metadata) {
            player_->restore_from_metadata(*world.player_metadata);
        } else {
            *player_->inventory = PlayerInventory();
            player_->inventory->hotbar_stacks[0] = InventoryStack::of(LAMP, LAMP_PLACER_LAMPS);
        }
        scene_->add_entity(player_->body());
        scene_->add_player(*player_);
    }

    // Never returns, so the job that calls it never replies and the worker runs until it is ended
    // from outside. Every third step acts, and steps 89, 179 and so on save the world.
    [[noreturn]] void play() {
        for (std::int64_t step = 0;; ++step) {
            scene_->update(SCENE_STEP);
            if (step % 3 == 0) {
                act();
            }
            if (step % 90 == 89) {
                scene_->save_world(player_.get(), false);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    static constexpr int LAMP = block_id(BlockType::LAMP);

    bool holds_lamp(const WorldCell& cell) const {
        return scene_->get_block_at(static_cast<double>(cell.x) + 0.5, static_cast<double>(cell.y) + 0.5,
                                    static_cast<double>(cell.z) + 0.5) == LAMP;
    }
    void set(const WorldCell& cell, int block) {
        if (!scene_->set_block(static_cast<double>(cell.x) + 0.5, static_cast<double>(cell.y) + 0.5,
                               static_cast<double>(cell.z) + 0.5, block)) {
            throw StateError("the lamp placer's world refused a block");
        }
    }

    // The player's own placement: the block, then the slot; taking one back is the reverse.
    void act() {
        const std::int64_t held = player_->inventory->hotbar_stacks[0].count();
        // Placing continues until the slot is empty; taking back then continues until the slot
        // holds LAMP_PLACER_LAMPS again, when placing starts over.
        placing_ = placing_ ? held > 0 : held == LAMP_PLACER_LAMPS;
        const std::vector<WorldCell> cells = lamp_placer_cells();
        if (placing_) {
            // Lamps go into the first free cell in list order and are taken back from the last
            // occupied cell, so the cells fill and empty as a stack.
            const auto free = std::find_if(cells.begin(), cells.end(), [&](const WorldCell& c) { return !holds_lamp(c); });
            set(*free, LAMP);
            player_->inventory->consume_selected_content(1);
        } else {
            const auto taken = std::find_if(cells.rbegin(), cells.rend(), [&](const WorldCell& c) { return holds_lamp(c); });
            set(*taken, block_id(BlockType::AIR));
            player_->inventory->add_content_up_to_capacity(LAMP, 1);
        }
    }

    // Declared first, so it is destroyed last and outlives the scene that holds a pointer to it;
    // events_ and light_executor_ likewise outlive the scene.
    WorldSaveManager save_manager_;
    EventManager events_;
    ManualBlockLightExecutor light_executor_;
    RecordingRenderer renderer_{1};
    // The scene goes first: it holds the player's body.
    std::unique_ptr<Player> player_;
    std::unique_ptr<Scene> scene_;
    // Starts true, so the first act places a lamp.
    bool placing_ = true;
};

int lamp_placer_worker(WorkerChannel& channel) {
    std::unique_ptr<LampPlacer> placer;
    // `placer` lives across jobs: "open" creates it and replies "ready", and any other command
    // calls play, which never comes back.
    return serve_worker_jobs(channel, [&](MessageReader& request) {
        const std::string command = request.read_string();
        if (command == "open") {
            const std::string root = request.read_string();
            const std::string name = request.read_string();
            placer = std::make_unique<LampPlacer>(root, name);
            return MessageWriter().write_string("ready").take();
        }
        placer->play();
    });
}

int batch_shifter_worker(WorkerChannel& channel) {
    return serve_worker_jobs(
        channel,
        [](MessageReader& request) {
            // The leading byte is read and discarded before the batch itself.
            request.read<std::uint8_t>();
            StartupGenerationBatchJob batch = read_startup_batch_job(request);
            GeneratedVerticalChunkColumn column;
            for (ChunkColumnGenerationJob& job : batch.generation_jobs) {
                // Moves every job one chunk along x, so a test can see that the batch was decoded,
                // changed and encoded again; the column lists all the batch's coords as empty.
                job.chunk_x += 1;
            }
            column.empty_coords = batch.coords();
            MessageWriter writer;
            write_startup_batch_job(writer, batch);
            write_generated_column(writer, column);
            return writer.take();
        },
        // The generation settings: seed, chunk size, coarse scale and the highest-Y flag.
        [](MessageReader& init) {
            // Each init field is read and discarded, in order, so the whole init message is
            // consumed.
            init.read<std::int64_t>();
            init.read<std::int32_t>();
            init.read_bool();
            init.read<std::int32_t>();
            init.read_bool();
        });
}

int group_host_worker(WorkerChannel& channel) {
    std::unique_ptr<WorkerProcessPool> pool;
    // Each job replaces the pool with a new two-worker "test-echo" pool, which destroys the
    // previous one.
    return serve_worker_jobs(channel, [&](MessageReader&) {
        pool = std::make_unique<WorkerProcessPool>("test-echo", 2);
        return interrupt_own_group_and_use_pool(*pool);
    });
}

}  // namespace

std::vector<WorldCell> lamp_placer_cells() {
    std::vector<WorldCell> cells;
    for (std::int64_t i = 0; i < LAMP_PLACER_LAMPS; ++i) {
        // A grid 8 cells wide, six below SKY_HEIGHT: i = 0 gives x -4, z -4, and i = 9 gives x -3,
        // z -3.
        cells.push_back({i % 8 - 4, static_cast<std::int64_t>(SKY_HEIGHT) - 6, i / 8 - 4});
    }
    return cells;
}

std::span<const WorkerKind> test_worker_kinds() {
    // Built once, on the first call; the game's kinds come first and the test kinds are appended
    // after them.
    static const std::vector<WorkerKind> kinds = [] {
        std::vector<WorkerKind> all(game_worker_kinds().begin(), game_worker_kinds().end());
        all.push_back({"test-echo", echo_worker});
        all.push_back({"test-replying", replying_worker});
        all.push_back({"test-sleep", sleep_worker});
        all.push_back({"test-crash", crash_worker});
        all.push_back({"test-open-fds", open_fds_worker});
        all.push_back({"test-half-reply", half_reply_worker});
        all.push_back({"test-group-host", group_host_worker});
        all.push_back({"test-open-world", open_world_worker});
        all.push_back({"test-lamp-placer", lamp_placer_worker});
        all.push_back({"test-batch-shifter", batch_shifter_worker});
        return all;
    }();
    return kinds;
}

}  // namespace voxmire::testing
