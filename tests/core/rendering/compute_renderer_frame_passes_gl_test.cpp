// The compute backend's frames over small fixture programs on a real window: the mode table, the
// order of dispatches, image bindings and barriers (recorded over the real calls), the per-frame
// and the blocking prewarm, anti-aliasing changes and family installation.
#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <stdexcept>

#include "core/logger.hpp"
#include "core/rendering/compute_pass_commands.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/gl_uniform_type.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using testing::program_uniform_int;

// Forwards every call to OpenGL and records it as text: programs by slot name, images by role
// (as named when `name_resources` last ran).
class RecordingPassCommands final : public ComputePassCommands {
public:
    // Rebuilds both name maps from the renderer's current slots and targets. Call it again
    // whenever programs are installed or the adaptive textures change; otherwise the recorded text
    // falls back to "unnamed program" or "texture N".
    void name_resources(const ComputeRenderer& renderer) {
        program_names_.clear();
        // Only slots holding a program are named. A program held by two slots gets the name of the
        // later slot in this list, since each write overwrites its map entry.
        for (const std::string_view slot : ComputeProgramSet::STORABLE_PROGRAM_SLOTS) {
            if (const ShaderProgram* program = renderer.compute_program(slot)) {
                program_names_[program] = std::string(slot);
            }
        }
        // The adaptive textures are named by index: 0 center, 1 metadata, 2 edge, the roles the
        // expected adaptive passes bind.
        const auto adaptive = renderer.frame_targets().adaptive_textures();
        texture_names_ = {{renderer.frame_targets().output_texture(), "output"},
                          {adaptive[0], "center"},
                          {adaptive[1], "metadata"},
                          {adaptive[2], "edge"}};
    }

    // Records unit, texture role and access. Any access other than READ_ONLY is written as
    // "write", and the layered flag and format are left out of the text.
    void bind_image(unsigned int unit, unsigned int texture, bool layered, ComputeImageAccess access,
                    ComputeImageFormat format) override {
        const auto named = texture_names_.find(texture);
        calls.push_back(fmt::format("image {} {} {}", unit,
                                    named != texture_names_.end() ? named->second : fmt::format("texture {}", texture),
                                    access == ComputeImageAccess::READ_ONLY ? "read" : "write"));
        // Every call still reaches OpenGL, so the recorded frames really render.
        real_->bind_image(unit, texture, layered, access, format);
    }
    void dispatch(ShaderProgram& program, std::uint32_t groups_x, std::uint32_t groups_y,
                  std::uint32_t groups_z) override {
        // The counter rises before the check and never resets. fail_on_dispatch therefore counts
        // dispatches from 1 over the recorder's whole life, and 0 never matches.
        ++dispatch_count;
        if (fail_on_dispatch == dispatch_count) {
            // Throwing before recording and before the real dispatch leaves no trace of the failed
            // dispatch in `calls`.
            throw std::runtime_error("injected dispatch failure");
        }
        const auto named = program_names_.find(&program);
        calls.push_back(fmt::format("dispatch {} {}x{}x{}",
                                    named != program_names_.end() ? named->second : std::string("unnamed program"),
                                    groups_x, groups_y, groups_z));
        real_->dispatch(program, groups_x, groups_y, groups_z);
    }
    void memory_barrier(std::uint32_t barriers) override {
        std::string text = "barrier";
        // Only these three bits are named, always in this order, e.g. image plus fetch bits give
        // "barrier image fetch". Other bits still reach OpenGL but add nothing to the text.
        for (const auto& [bit, name] : {std::pair{SHADER_IMAGE_ACCESS_BARRIER, " image"},
                                        std::pair{TEXTURE_FETCH_BARRIER, " fetch"},
                                        std::pair{TEXTURE_UPDATE_BARRIER, " update"}}) {
            if ((barriers & bit) != 0U) {
                text += name;
            }
        }
        calls.push_back(text);
        real_->memory_barrier(barriers);
    }
    void wait_for_gpu() override {
        calls.push_back("wait");
        real_->wait_for_gpu();
    }

    // The calls since the last take.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    // Public so a test can read it directly, though take() is the usual way to drain it.
    std::vector<std::string> calls;
    // Shared by every renderer a fixture builds, since they all use this one recorder.
    int dispatch_count = 0;
    // Number of the dispatch to throw on; 0 turns injection off.
    int fail_on_dispatch = 0;

private:
    // The OpenGL commands that every recorded call is forwarded to.
    std::shared_ptr<ComputePassCommands> real_ = make_opengl_compute_pass_commands();
    std::map<const ShaderProgram*, std::string> program_names_;
    std::map<unsigned int, std::string> texture_names_;
};

using PassCalls = std::vector<std::string>;

// The expected calls of one uniform frame on the 64x48 window. The final program writes the output
// image in 4x3x1 groups, then a fetch barrier follows.
PassCalls uniform_frame(std::string_view mode) {
    return {"image 0 output write", fmt::format("dispatch compute_prog_final_uniform_{} 4x3x1", mode),
            "barrier fetch"};
}

// The expected calls of one adaptive frame. The center pass writes center and metadata, the edge
// pass reads both and writes edge, and the final pass reads center and edge into the output. Image
// barriers separate the passes and a fetch barrier ends the frame. `groups` lets the same list
// describe a one-workgroup prewarm.
PassCalls adaptive_frame(std::string_view mode, std::string_view groups = "4x3x1") {
    return {"image 1 center write",
            "image 2 metadata write",
            fmt::format("dispatch compute_prog_adaptive_center_{} {}", mode, groups),
            "barrier image",
            "image 1 center read",
            "image 2 metadata read",
            "image 3 edge write",
            fmt::format("dispatch adaptive_edge_prog {}", groups),
            "barrier image",
            "image 1 center read",
            "image 3 edge read",
            "image 0 output write",
            fmt::format("dispatch compute_prog_final_adaptive_{} {}", mode, groups),
            "barrier fetch"};
}

// A one-workgroup prewarm of a uniform-family mode.
PassCalls uniform_prewarm(std::string_view mode) {
    return {"image 0 output write", fmt::format("dispatch compute_prog_final_uniform_{} 1x1x1", mode),
            "barrier fetch"};
}

// Concatenates the lists in the given order, e.g. a prewarm followed by the frame it precedes.
PassCalls pass_calls_joined(std::initializer_list<PassCalls> parts) {
    PassCalls all;
    for (const PassCalls& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Builds an orthonormal camera whose front has vertical part y and points horizontally toward -z.
// y must lie in [-1, 1] or sqrt gets a negative. For y 0.9, horizontal is sqrt(0.19) ≈ 0.436, so
// front is (0, 0.9, -0.436) and up is (0, 0.436, 0.9). The default position lies above both chunks
// the fixture adds.
CameraView camera_with_front_y(double y, const Vec3& position = {8.5, 40.5, 8.5}) {
    const double horizontal = std::sqrt(1.0 - y * y);
    CameraView camera;
    camera.position = position;
    camera.front = {0.0, y, -horizontal};
    camera.right = {1.0, 0.0, 0.0};
    camera.up = {0.0, horizontal, y};
    return camera;
}

class ComputeFramePassesGlTest : public ::testing::Test {
protected:
    // root_ is declared before cache_env_, so the temporary folder exists when cache_env_ points
    // the cache variable at root_/cache.
    ComputeFramePassesGlTest() : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {
        // The fixture shaders are written before any test builds a renderer from shaders_.
        testing::write_compute_fixture_shaders(shaders_);
        // Water up to y 16 in chunk (0, 0, 0), a lava cell at (8, 20, 8) in the chunk above,
        // all source levels; the camera stands in them to change its medium.
        ChunkBytes water{};
        ChunkBytes water_levels{};
        water.fill(testing::WATER);
        water_levels.fill(8);
        scene_.chunks[ChunkCoord{0, 0, 0}] = std::make_shared<Chunk>(ChunkCoord{0, 0, 0}, water, water_levels);
        ChunkBytes lava{};
        ChunkBytes lava_levels{};
        // Local cell (8, 4, 8) of chunk (0, 1, 0) is world cell (8, 20, 8), the cell in_lava_ at y
        // 20.2 stands in.
        lava[chunk_index(8, 4, 8)] = testing::LAVA;
        lava_levels[chunk_index(8, 4, 8)] = 8;
        scene_.chunks[ChunkCoord{0, 1, 0}] = std::make_shared<Chunk>(ChunkCoord{0, 1, 0}, lava, lava_levels);
    }

    // Builds a renderer whose passes all go through the shared recorder and names its resources.
    // It then discards the calls of construction and the first distance-field update, so the next
    // take() holds only frame work.
    std::unique_ptr<ComputeRenderer> build(bool deferred, AntialiasingMode mode = AntialiasingMode::UNIFORM,
                                           int samples = 1) {
        RendererSettings settings;
        settings.defer_full_shader_compile = deferred;
        settings.antialiasing_mode = mode;
        settings.antialiasing_samples = samples;
        ComputeRendererOptions options;
        options.shader_dir = shaders_;
        options.pass_commands = recorder_;
        auto renderer = std::make_unique<ComputeRenderer>(window_size_, settings, std::nullopt, options);
        recorder_->name_resources(*renderer);
        // The distance field starts dirty; build it now so the recorded frames hold only their passes.
        renderer->_run_coarse_distance_update_if_dirty();
        recorder_->take();
        return renderer;
    }

    // Renders one frame; returns the mode it was traced with.
    int frame(ComputeRenderer& renderer, const CameraView& camera) {
        renderer.render(scene_, camera);
        return renderer.program_set().compute_raytrace_mode().value_or(-1);
    }

    const CameraView level_ = camera_with_front_y(0.0);
    const CameraView in_water_ = camera_with_front_y(0.0, {8.5, 4.5, 8.5});
    // Looks steeply up (y 0.9) from inside the lava cell.
    const CameraView in_lava_ = camera_with_front_y(0.9, {8.5, 20.2, 8.5});
    testing::TempDir root_;
    fs::path shaders_ = root_ / "shaders";
    testing::ScopedEnv cache_env_;
    PixelSize window_size_{64, 48};
    // window_ is a member, so its GL context exists before any test body calls build().
    testing::HiddenGlContext window_{window_size_.width, window_size_.height};
    testing::FakeRenderScene scene_;
    // build() renames this recorder's resources for the newest renderer it makes.
    std::shared_ptr<RecordingPassCommands> recorder_ = std::make_shared<RecordingPassCommands>();
};

TEST_F(ComputeFramePassesGlTest, TheModeFollowsTheCameraBlockAndTheSkyHysteresis) {
    auto deferred = build(true);
    // A deferred renderer traces with the start-up program alone, even in water.
    EXPECT_EQ(frame(*deferred, in_water_), ComputeProgramSet::RAYTRACE_MODE_STARTUP_BASIC);
    EXPECT_EQ(recorder_->take(), (PassCalls{"image 0 output write", "dispatch compute_prog_startup_basic 4x3x1",
                                        "barrier fetch"}));
    deferred.reset();

    auto renderer = build(false);
    // Prewarming first empties the pending set, so the frames below trace the mode they want at
    // once.
    renderer->prewarm_active_compute_shader_family(scene_, level_);
    EXPECT_EQ(frame(*renderer, in_water_), ComputeProgramSet::RAYTRACE_MODE_UNDERWATER);
    // Standing in lava gives normal mode whether the camera looks up, level or down, so y 0.9
    // gives no sky here.
    for (const double y : {0.9, 0.0, -0.9}) {
        EXPECT_EQ(frame(*renderer, camera_with_front_y(y, in_lava_.position)), ComputeProgramSet::RAYTRACE_MODE_NORMAL)
            << y;
    }
    // Sky turns on between y 0.5 and 0.8 and off only between 0.7 and 0.6. At 0.7 the camera stays
    // in sky because it came from sky, while 0.6 drops back to normal.
    const std::array<std::pair<double, int>, 4> rising_and_falling{{
        {0.5, ComputeProgramSet::RAYTRACE_MODE_NORMAL},
        {0.8, ComputeProgramSet::RAYTRACE_MODE_SKY},
        {0.7, ComputeProgramSet::RAYTRACE_MODE_SKY},
        {0.6, ComputeProgramSet::RAYTRACE_MODE_NORMAL},
    }};
    for (const auto& [y, mode] : rising_and_falling) {
        EXPECT_EQ(frame(*renderer, camera_with_front_y(y)), mode) << y;
    }
    // Both 1 and 5 are rejected as modes, and the message names the value.
    EXPECT_THROW(renderer->_set_compute_raytrace_mode(1), ArgumentError);
    try {
        renderer->_set_compute_raytrace_mode(5);
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Unknown compute raytrace mode: 5");
    }
}

TEST_F(ComputeFramePassesGlTest, UniformAndAdaptiveFramesRunTheirPassesWithTheirBarriers) {
    auto renderer = build(false);
    renderer->prewarm_active_compute_shader_family(scene_, level_);
    // The prewarm's dispatches are discarded so the frame's passes are compared alone.
    recorder_->take();
    frame(*renderer, level_);
    EXPECT_EQ(recorder_->take(), uniform_frame("normal"));

    renderer->set_antialiasing_mode(AntialiasingMode::ADAPTIVE);
    renderer->set_antialiasing_samples(4);
    // Names are rebuilt after the switch so the adaptive textures and programs are recorded by
    // role. The switch also marks sky and underwater again, hence the second prewarm.
    recorder_->name_resources(*renderer);
    renderer->prewarm_active_compute_shader_family(scene_, level_);
    recorder_->take();
    frame(*renderer, level_);
    EXPECT_EQ(recorder_->take(), adaptive_frame("normal"));
    // Sky uses the same three passes with the sky center and final variants; the edge program is
    // the same for every mode.
    frame(*renderer, camera_with_front_y(0.9));
    EXPECT_EQ(recorder_->take(), adaptive_frame("sky"));
}

TEST_F(ComputeFramePassesGlTest, PendingModesArePrewarmedOneWorkgroupAFrameBeforeTheyAreShown) {
    auto renderer = build(false);
    // A still camera: sky, then underwater, each before that frame's normal passes.
    frame(*renderer, level_);
    // Without a prewarm, each frame first runs one pending mode at one workgroup, then its own
    // passes. Sky goes first when the camera wants normal, so underwater waits a frame.
    EXPECT_EQ(recorder_->take(), pass_calls_joined({uniform_prewarm("sky"), uniform_frame("normal")}));
    frame(*renderer, level_);
    EXPECT_EQ(recorder_->take(), pass_calls_joined({uniform_prewarm("underwater"), uniform_frame("normal")}));
    frame(*renderer, level_);
    // Once nothing is pending, a frame holds only its own passes.
    EXPECT_EQ(recorder_->take(), uniform_frame("normal"));
    EXPECT_TRUE(renderer->program_set().full_shader_first_use_prewarm_pending_modes().empty());

    // Entering water while underwater is pending: traced normal once, underwater from then on.
    auto fresh = build(false);
    // The camera wants underwater, but a pending mode is not traced before its prewarm. This frame
    // prewarms underwater ahead of sky and traces normal.
    EXPECT_EQ(frame(*fresh, in_water_), ComputeProgramSet::RAYTRACE_MODE_NORMAL);
    EXPECT_EQ(recorder_->take(), pass_calls_joined({uniform_prewarm("underwater"), uniform_frame("normal")}));
    // Now prewarmed, underwater is traced directly. Sky stays pending because no frame has run its
    // prewarm.
    EXPECT_EQ(frame(*fresh, in_water_), ComputeProgramSet::RAYTRACE_MODE_UNDERWATER);
    EXPECT_EQ(recorder_->take(), uniform_frame("underwater"));
    EXPECT_EQ(fresh->program_set().full_shader_first_use_prewarm_pending_modes(),
              (std::set<int>{ComputeProgramSet::RAYTRACE_MODE_SKY}));
}

TEST_F(ComputeFramePassesGlTest, SwitchingTheAdaptiveTargetsRemarksThePrewarmButASampleCountChangeDoesNot) {
    auto renderer = build(false);
    renderer->prewarm_active_compute_shader_family(scene_, level_);
    const std::set<int> both{ComputeProgramSet::RAYTRACE_MODE_SKY, ComputeProgramSet::RAYTRACE_MODE_UNDERWATER};

    // A sample-count change keeps the empty pending set empty. Only switching between uniform and
    // adaptive marks both modes again, and the selection follows the switch immediately.
    renderer->set_antialiasing_samples(2);
    EXPECT_TRUE(renderer->program_set().full_shader_first_use_prewarm_pending_modes().empty());
    renderer->set_antialiasing_mode(AntialiasingMode::ADAPTIVE);
    EXPECT_EQ(renderer->program_set().full_shader_first_use_prewarm_pending_modes(), both);
    // The selection switched to the adaptive final program at once.
    EXPECT_EQ(renderer->compute_program("compute_prog"), renderer->compute_program("compute_prog_final_adaptive_normal"));
    renderer->prewarm_active_compute_shader_family(scene_, level_);
    renderer->set_antialiasing_samples(4);
    renderer->set_antialiasing_samples(2);
    // After a prewarm, changing samples to 4 and back to 2 under adaptive still marks nothing.
    EXPECT_TRUE(renderer->program_set().full_shader_first_use_prewarm_pending_modes().empty());
    renderer->set_antialiasing_mode(AntialiasingMode::UNIFORM);
    EXPECT_EQ(renderer->program_set().full_shader_first_use_prewarm_pending_modes(), both);
    EXPECT_EQ(renderer->compute_program("compute_prog"), renderer->compute_program("compute_prog_final_uniform_normal"));
}

TEST_F(ComputeFramePassesGlTest, TheBlockingPrewarmRunsEveryModeOnceAndRestoresTheMode) {
    Logger::instance(root_ / "game.log");
    auto deferred = build(true);
    std::vector<std::pair<int, int>> reports;
    const auto report = [&](int completed, int total) { reports.emplace_back(completed, total); };
    double elapsed = -1.0;
    std::string log = testing::capture_log_output(
        [&] { elapsed = deferred->prewarm_active_compute_shader_family(scene_, level_, report); });
    // A deferred renderer's blocking prewarm does nothing: 0.0 elapsed, no log line, no callback,
    // no dispatch, and the start-up mode stays.
    EXPECT_EQ(elapsed, 0.0);
    EXPECT_EQ(log.find("Prewarmed"), std::string::npos) << log;
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(recorder_->take().empty());
    EXPECT_EQ(deferred->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_STARTUP_BASIC);
    deferred.reset();

    auto renderer = build(false);
    // This frame prewarms sky, yet the blocking prewarm below still runs all three modes.
    frame(*renderer, camera_with_front_y(0.0));
    recorder_->take();
    log = testing::capture_log_output(
        [&] { elapsed = renderer->prewarm_active_compute_shader_family(scene_, level_, report); });
    // The callback reports each completed mode against a total of 3.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // With a callback, each one-workgroup dispatch is followed by its own wait before the next
    // mode, in the order normal, sky, underwater.
    EXPECT_EQ(recorder_->take(), pass_calls_joined({uniform_prewarm("normal"), {"wait"}, uniform_prewarm("sky"), {"wait"},
                                         uniform_prewarm("underwater"), {"wait"}}));
    EXPECT_GT(elapsed, 0.0);
    // The log gives the duration with one decimal, e.g. "in 12.3 ms".
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(Prewarmed full compute shader family in \d+\.\d ms)"))) << log;
    EXPECT_TRUE(renderer->program_set().full_shader_first_use_prewarm_pending_modes().empty());
    // The mode switched during the prewarm is restored to the one the last frame traced.
    EXPECT_EQ(renderer->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_NORMAL);

    // Without a callback one wait follows the last dispatch.
    renderer->prewarm_active_compute_shader_family(scene_, level_);
    EXPECT_EQ(recorder_->take(), pass_calls_joined({uniform_prewarm("normal"), uniform_prewarm("sky"),
                                         uniform_prewarm("underwater"), {"wait"}}));
}

TEST_F(ComputeFramePassesGlTest, AFailingPrewarmDispatchRestoresTheModeAndKeepsThePendingSet) {
    auto renderer = build(false);
    frame(*renderer, level_);  // prewarms sky; underwater stays pending
    frame(*renderer, camera_with_front_y(0.9));
    ASSERT_EQ(renderer->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_SKY);
    // The blocking prewarm runs normal, then sky, then underwater, so count + 2 makes the sky
    // dispatch throw after the normal one succeeds.
    recorder_->fail_on_dispatch = recorder_->dispatch_count + 2;
    EXPECT_THROW(renderer->prewarm_active_compute_shader_family(scene_, camera_with_front_y(0.9)), std::runtime_error);
    // After the throw the traced mode and the selected program are still sky, and underwater stays
    // pending rather than being cleared.
    EXPECT_EQ(renderer->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_SKY);
    EXPECT_EQ(renderer->compute_program("compute_prog"), renderer->compute_program("compute_prog_final_uniform_sky"));
    EXPECT_EQ(renderer->program_set().full_shader_first_use_prewarm_pending_modes(),
              (std::set<int>{ComputeProgramSet::RAYTRACE_MODE_UNDERWATER}));
    recorder_->fail_on_dispatch = 0;
    recorder_->take();
    // With injection off, the sky frame records only its own passes.
    frame(*renderer, camera_with_front_y(0.9));
    EXPECT_EQ(recorder_->take(), uniform_frame("sky"));
}

TEST_F(ComputeFramePassesGlTest, InstallingAFamilyReleasesTheProgramsItReplacesButNeverTheStartupProgram) {
    auto renderer = build(true);
    // Compiles every variant of a family from the fixture sources: the edge fixture for
    // adaptive_edge_prog and the ray tracer for every other variant.
    const auto compiled = [](ComputeShaderFamily family) {
        ComputeRenderer::LoadedComputePrograms programs;
        for (const ComputeShaderVariant& variant : compute_shader_variants_for_family(family)) {
            programs.emplace(variant.attribute_name,
                             GlShaderProgram::compute(variant.attribute_name == "adaptive_edge_prog" ? testing::COMPUTE_FIXTURE_EDGE
                                                                                                      : testing::COMPUTE_FIXTURE_RAYTRACER));
        }
        return programs;
    };
    // GL names of the programs now in the family's slots; each slot must be filled, as
    // compute_program is dereferenced.
    const auto names_of = [&](ComputeShaderFamily family) {
        std::vector<GLuint> names;
        for (const ComputeShaderVariant& variant : compute_shader_variants_for_family(family)) {
            names.push_back(renderer->compute_program(variant.attribute_name)->glo());
        }
        return names;
    };
    // Kept to prove the start-up program survives the replacements under the same GL name.
    const GLuint startup = renderer->compute_program("compute_prog_startup_basic")->glo();

    ComputeRenderer::LoadedComputePrograms wrong;
    wrong.emplace("compute_prog_startup_basic", GlShaderProgram::compute(testing::COMPUTE_FIXTURE_RAYTRACER));
    // A map that holds the start-up slot is rejected with ArgumentError and installs nothing, so
    // the renderer stays unready.
    EXPECT_THROW(renderer->_replace_compute_shader_family_programs(ComputeShaderFamily::UNIFORM, std::move(wrong)),
                 ArgumentError);
    EXPECT_FALSE(renderer->full_shader_variants_ready());

    renderer->_replace_compute_shader_family_programs(ComputeShaderFamily::UNIFORM,
                                                      compiled(ComputeShaderFamily::UNIFORM));
    renderer->_setup_static_compute_bindings();
    EXPECT_TRUE(renderer->full_shader_variants_ready());
    EXPECT_EQ(renderer->loaded_compute_shader_family(), ComputeShaderFamily::UNIFORM);
    // The uniform install leaves the deferred renderer in normal mode with the uniform final
    // program selected.
    EXPECT_EQ(renderer->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_NORMAL);
    EXPECT_EQ(renderer->compute_program("compute_prog"), renderer->compute_program("compute_prog_final_uniform_normal"));
    const std::vector<GLuint> uniform_names = names_of(ComputeShaderFamily::UNIFORM);

    renderer->set_antialiasing_mode(AntialiasingMode::ADAPTIVE);
    renderer->set_antialiasing_samples(4);
    // The uniform family cannot serve adaptive targets.
    EXPECT_EQ(renderer->adaptive_target_size(), std::nullopt);
    renderer->_replace_compute_shader_family_programs(ComputeShaderFamily::ADAPTIVE,
                                                      compiled(ComputeShaderFamily::ADAPTIVE));
    renderer->set_antialiasing_samples(4);
    renderer->_setup_static_compute_bindings();
    // Unbinding the current program lets a program deleted while in use be freed, so glIsProgram
    // reports false for every released uniform program.
    glUseProgram(0);
    for (const GLuint name : uniform_names) {
        EXPECT_FALSE(glIsProgram(name)) << name;
    }
    for (const ComputeShaderVariant& variant : compute_shader_variants_for_family(ComputeShaderFamily::UNIFORM)) {
        EXPECT_EQ(renderer->compute_program(variant.attribute_name), nullptr);
    }
    // The start-up program survives both installs: still a valid program, still in its slot, same
    // GL name.
    EXPECT_TRUE(glIsProgram(startup));
    EXPECT_EQ(renderer->compute_program("compute_prog_startup_basic")->glo(), startup);
    EXPECT_EQ(renderer->compute_program("compute_prog"), renderer->compute_program("compute_prog_final_adaptive_normal"));

    recorder_->name_resources(*renderer);
    // Marking forces a first-use prewarm. The next frame runs adaptive sky at one workgroup, then
    // the normal adaptive frame, since one mode is prewarmed per frame.
    renderer->_mark_full_shader_first_use_prewarm_pending();
    frame(*renderer, level_);
    EXPECT_EQ(recorder_->take(), pass_calls_joined({adaptive_frame("sky", "1x1x1"), adaptive_frame("normal")}));
}

// Block light from an uploaded chunk sets block_light_volume_has_light in the programs that are
// selected. A program selected later gets the flag on its selection, even though the value has not
// changed.
TEST_F(ComputeFramePassesGlTest, TheBlockLightFlagReachesEveryNewlySelectedProgram) {
    auto renderer = build(false);
    renderer->prewarm_active_compute_shader_family(scene_, level_);
    ChunkBytes blocks{};
    blocks[0] = testing::STONE;
    ChunkBytes light{};
    // All light bytes are nonzero, so the chunk's slot counts as lit.
    light.fill(0xFF);
    auto lit = std::make_shared<Chunk>(ChunkCoord{0, 0, 0}, blocks);
    lit->set_block_light(std::make_shared<const ChunkBytes>(light));
    renderer->upload_chunk(*lit);
    ASSERT_GT(renderer->block_light_lit_slot_count(), 0);
    frame(*renderer, level_);
    const auto flag_of = [&](const char* slot) {
        return program_uniform_int(*renderer->compute_program(slot), "block_light_volume_has_light");
    };
    EXPECT_EQ(flag_of("compute_prog_final_uniform_normal"), 1);
    // The sky program was not used in this frame, so its uniform still holds OpenGL's default 0.
    EXPECT_EQ(flag_of("compute_prog_final_uniform_sky"), 0);
    // The value is unchanged, but the sky program has never received it.
    frame(*renderer, camera_with_front_y(0.9));
    EXPECT_EQ(flag_of("compute_prog_final_uniform_sky"), 1);
}

}  // namespace
}  // namespace voxmire
