// A real scene without a window: a real chunk manager (one worker, so the main thread loads the
// start-up window itself) saving under a temporary root, the recording renderer (or a real one
// the test passes), an event bus of its own, a fixed drop velocity and a block-light executor
// that runs a job only when the test says so. By default the player stands high in the sky, so
// the committed window is empty air that tests build in with `set_block`.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/events.hpp"
#include "entities/player.hpp"
#include "support/recording_renderer.hpp"
#include "support/temp_dir.hpp"
#include "world/lighting/block_light_sources.hpp"
#include "world/scene/scene.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire::testing {

// Keeps every submitted job; `finish` runs one on the calling thread with the real flood.
class ManualBlockLightExecutor final : public BlockLightRebuildExecutor {
public:
    struct Job {
        BlockLightRebuildInput input;
        std::optional<BlockLightRebuildResult> result;
    };

    std::unique_ptr<BlockLightRebuildFuture> submit(BlockLightRebuildInput rebuild_input) override {
        jobs.push_back(std::make_shared<Job>(Job{std::move(rebuild_input), std::nullopt}));
        return std::make_unique<Future>(jobs.back());
    }
    void shutdown(bool, bool) override { ++shutdown_calls; }

    void finish(std::size_t index) { jobs.at(index)->result = build_block_light_rebuild_result(jobs.at(index)->input); }
    // Finishes every job that has not run yet.
    void finish_all() {
        for (std::size_t index = 0; index < jobs.size(); ++index) {
            if (!jobs[index]->result) {
                finish(index);
            }
        }
    }

    std::vector<std::shared_ptr<Job>> jobs;
    int shutdown_calls = 0;

private:
    class Future final : public BlockLightRebuildFuture {
    public:
        explicit Future(std::shared_ptr<Job> job) : job_(std::move(job)) {}
        bool done() const override { return job_->result.has_value(); }
        BlockLightRebuildResult result() override { return *job_->result; }

    private:
        std::shared_ptr<Job> job_;
    };
};

inline constexpr double SCENE_STEP = 1.0 / 60.0;
// The player's eye level cell row: chunk row 125, far above any terrain.
inline constexpr double SKY_HEIGHT = 2008.0;
inline constexpr Vec3 SKY_PLAYER_ORIGIN{8.5, SKY_HEIGHT + 0.9, 8.5};
inline constexpr Vec3 FIXED_DROP_VELOCITY{0.25, 3.0, -0.5};

// The revisions of everything the scene publishes to the renderer.
struct PublishedRevisions {
    std::int64_t spheres;
    std::int64_t boxes;
    std::int64_t oriented_boxes;
    std::int64_t lights;
    std::int64_t dropped_stacks;
    std::int64_t placed_items;

    static PublishedRevisions of(const Scene& scene) {
        return {scene.spheres_revision(),         scene.boxes_revision(),
                scene.oriented_boxes_revision(),  scene.lights_revision(),
                scene.dropped_stack_bvh_revision(), scene.placed_item_bvh_revision()};
    }
    bool operator==(const PublishedRevisions&) const = default;
};

struct HeadlessSceneOptions {
    // Without it the scene owns a real block-light worker process.
    bool manual_block_light = true;
    bool save_manager = true;
    std::int64_t world_seed = 1337;
    // The renderer the scene streams into; none: the scene's own recording renderer. Must
    // outlive the headless scene.
    SceneRenderer* renderer = nullptr;
    // The moves, waits and syncs of the save manager's writes.
    AtomicReplaceHooks save_hooks = default_atomic_replace_hooks();
};

class HeadlessScene {
public:
    explicit HeadlessScene(HeadlessSceneOptions options = {}, const TempDir* shared_save_root = nullptr)
        : save_root_(shared_save_root != nullptr ? shared_save_root : &own_save_root_) {
        if (options.save_manager) {
            save_manager =
                std::make_unique<WorldSaveManager>("headless", CHUNK_SIZE, save_root_->path(), std::move(options.save_hooks));
        }
        SceneServices services;
        services.block_light_executor = options.manual_block_light ? &light_executor : nullptr;
        services.events = &events;
        services.drop_velocity = [] { return FIXED_DROP_VELOCITY; };
        SceneRenderer& scene_renderer = options.renderer != nullptr ? *options.renderer : renderer;
        scene = std::make_unique<Scene>(scene_renderer, options.world_seed, RenderDistances(), save_manager.get(), 1,
                                        nullptr, std::move(services));
    }
    ~HeadlessScene() {
        // The scene's components hold the renderer and the save manager.
        scene.reset();
    }

    // Builds the player, adds its body and itself: the window around it loads.
    Player& add_player(const Vec3& origin = SKY_PLAYER_ORIGIN) {
        player = std::make_unique<Player>(origin, events, PlayerViewSettings{});
        scene->add_entity(player->body());
        scene->add_player(*player);
        return *player;
    }

    // A block at the cell, which must change.
    void put(const WorldCell& cell, int block_id) {
        const std::optional<WorldCell> changed = scene->set_block(static_cast<double>(cell.x) + 0.5,
                                                                  static_cast<double>(cell.y) + 0.5,
                                                                  static_cast<double>(cell.z) + 0.5, block_id);
        if (!changed) {
            throw std::logic_error("the headless scene refused a block");
        }
    }

    void step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            scene->update(SCENE_STEP);
        }
    }

    // The block light stored at a cell, 0 where its chunk has none or is not committed.
    int block_light_at(const WorldCell& cell) const {
        const auto location = scene->committed_voxel_world().get_committed_chunk_location(cell.x, cell.y, cell.z);
        if (!location || location->chunk->block_light() == nullptr) {
            return 0;
        }
        return (*location->chunk->block_light())[static_cast<std::size_t>(
            location->lx + CHUNK_SIZE * (location->ly + CHUNK_SIZE * location->lz))];
    }

    const TempDir& save_root() const { return *save_root_; }

private:
    TempDir own_save_root_;
    const TempDir* save_root_;

public:
    RecordingRenderer renderer{1};
    EventManager events;
    ManualBlockLightExecutor light_executor;
    std::unique_ptr<WorldSaveManager> save_manager;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Player> player;
};

}  // namespace voxmire::testing
