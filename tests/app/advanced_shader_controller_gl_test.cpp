// The controller end to end on a real compute renderer and real precompile worker processes
// (fresh processes of this executable), with fixture ray tracers that each paint one flat
// colour: an empty cache starts the precompile, the frames show the start-up basic picture until
// `poll_after_render` installs the family, the next start loads it from the cache, a binary the
// driver refuses is deleted and compiled again, and the shutdown prune keeps exactly the
// current pairs. The pictures go to pictures/ beside the test binary.
#include "app/advanced_shader_controller.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/paths.hpp"
#include "core/rendering/camera_view.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/shader_probe.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using Family = ComputeShaderFamily;
using FlatColour = std::array<int, 3>;

constexpr int CONTROLLER_WINDOW_WIDTH = 64;
constexpr int CONTROLLER_WINDOW_HEIGHT = 48;
// Components of 0 and 1 leave the presentation's gamma unchanged, so each program's picture is
// one exact 8-bit colour.
constexpr FlatColour STARTUP_BASIC_COLOUR{255, 0, 0};
constexpr FlatColour UNIFORM_FAMILY_COLOUR{0, 255, 0};
constexpr FlatColour ADAPTIVE_FAMILY_COLOUR{0, 0, 255};

// The game's shader folder with every cacheable ray tracer replaced by its flat-colour fixture.
void write_flat_colour_shaders(const fs::path& folder) {
    fs::copy(testing::production_shader_path(""), folder, fs::copy_options::recursive);
    const auto write = [&](std::string_view name, const std::string& text) {
        testing::write_compute_fixture_text(folder / name, text);
    };
    write(compute_startup_basic_variant().shader_name,
          testing::compute_fixture_raytracer_in_colour(STARTUP_BASIC_COLOUR));
    for (const Family family : {Family::UNIFORM, Family::ADAPTIVE}) {
        const FlatColour& colour = family == Family::UNIFORM ? UNIFORM_FAMILY_COLOUR : ADAPTIVE_FAMILY_COLOUR;
        for (const ComputeShaderVariant& variant : compute_shader_variants_for_family(family)) {
            if (variant.attribute_name != compute_adaptive_edge_variant().attribute_name) {
                write(variant.shader_name, testing::compute_fixture_raytracer_in_colour(colour));
            }
        }
    }
}

fs::path controller_pictures_folder() {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "pictures";
    fs::create_directories(folder);
    return folder;
}

// Every pixel of the PNG, or nothing when one differs from `expected`; the first odd pixel is
// reported.
::testing::AssertionResult picture_is_flat(const fs::path& path, const FlatColour& expected) {
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    if (loaded == nullptr) {
        return ::testing::AssertionFailure() << IMG_GetError();
    }
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (rgb->w != CONTROLLER_WINDOW_WIDTH || rgb->h != CONTROLLER_WINDOW_HEIGHT) {
        result = ::testing::AssertionFailure() << "size " << rgb->w << "x" << rgb->h;
    }
    for (int row = 0; row < rgb->h && result; ++row) {
        for (int x = 0; x < rgb->w && result; ++x) {
            const auto* p = static_cast<const std::uint8_t*>(rgb->pixels) + row * rgb->pitch + x * 3;
            const FlatColour seen{p[0], p[1], p[2]};
            if (seen != expected) {
                result = ::testing::AssertionFailure() << fmt::format("{} at ({}, {}) is ({}, {}, {})", path.string(),
                                                                      x, row, seen[0], seen[1], seen[2]);
            }
        }
    }
    SDL_FreeSurface(rgb);
    return result;
}

struct ControllerProgressLog {
    std::vector<std::string> reports;

    LoadingProgressCallback callback() {
        return [this](const LoadingProgress& progress, bool force) {
            reports.push_back(fmt::format("{}/{} {}{}", progress.completed_steps, progress.total_steps,
                                          progress.detail.value_or(""), force ? " forced" : ""));
        };
    }
};

std::vector<std::string> load_and_prewarm_reports(int total) {
    std::vector<std::string> reports{fmt::format("0/{} Loading Advanced Shaders... forced", total)};
    for (int step = 1; step < total; ++step) {
        reports.push_back(fmt::format("{}/{} Loading Advanced Shaders...", step, total));
    }
    for (const char* report : {"0/3 Finalizing advanced shaders forced", "1/3 Finalizing advanced shaders",
                               "2/3 Finalizing advanced shaders", "3/3 Advanced shaders ready forced"}) {
        reports.emplace_back(report);
    }
    return reports;
}

// One start of the game's shader side: a deferred renderer on the window and its controller,
// whose precompiles are real worker processes compiling the fixture folder.
struct GameShaders {
    GameShaders(const fs::path& shader_dir, const fs::path& cache_dir) {
        RendererSettings settings = startup_renderer_settings(RendererSettings{});
        settings.render_distance = 2;
        settings.vertical_render_distance = 1;
        ComputeRendererOptions options;
        options.shader_dir = shader_dir;
        renderer = std::make_unique<ComputeRenderer>(PixelSize{CONTROLLER_WINDOW_WIDTH, CONTROLLER_WINDOW_HEIGHT}, settings, std::nullopt,
                                                     std::move(options));
        controller = std::make_unique<AdvancedShaderController>(
            renderer->shader_family_renderer(), settings,
            AdvancedShaderControllerOptions{
                .precompile_factory =
                    [shader_dir](ShaderPrecompileOptions precompile_options) {
                        precompile_options.shader_dir = shader_dir;
                        return make_process_shader_family_precompile(std::move(precompile_options));
                    },
                .cache_dir = cache_dir});
    }

    ~GameShaders() { controller->close(); }

    std::unique_ptr<ComputeRenderer> renderer;
    std::unique_ptr<AdvancedShaderController> controller;
};

class AdvancedShaderControllerGlTest : public ::testing::Test {
protected:
    AdvancedShaderControllerGlTest() { write_flat_colour_shaders(shader_dir_); }

    // Renders a frame and checks its picture; `name` keeps it under pictures/.
    ::testing::AssertionResult frame_is_flat(ComputeRenderer& renderer, const FlatColour& expected,
                                             const std::string& name = {}) {
        const fs::path path = name.empty() ? root_.path() / "frame.png" : controller_pictures_folder() / (name + ".png");
        fs::remove(path);
        renderer.render(scene_, camera_, nullptr, path);
        return picture_is_flat(path, expected);
    }

    // Renders and polls until a poll did shader work; every frame before it must show the
    // start-up basic picture. False when the precompile did not end in time.
    bool render_until_installed(GameShaders& game, ControllerProgressLog& progress) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(frame_is_flat(*game.renderer, STARTUP_BASIC_COLOUR));
            if (game.controller->poll_after_render(scene_, camera_, progress.callback())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::vector<fs::path> cache_files() const {
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(cache_dir_)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    testing::TempDir root_;
    fs::path shader_dir_ = root_.path() / "shaders";
    // Where a packaged run with this data home keeps its cache, never the source tree.
    fs::path cache_dir_ = [this] {
        PathContext context = PathContext::current();
        context.packaged = true;
        context.home = root_.path() / "home";
        const fs::path data_home = root_.path() / "data";
        context.environment = [data_home](const std::string& name) -> std::optional<std::string> {
            return name == "XDG_DATA_HOME" ? std::optional<std::string>(data_home.string()) : std::nullopt;
        };
        return runtime_resources_dir(context) / "shader_binary_cache";
    }();
    // The renderers and the workers find the cache through the override; the prune at the end
    // runs without it.
    std::optional<testing::ScopedEnv> cache_override_{std::in_place, "VOXMIRE_SHADER_BINARY_CACHE_DIR",
                                                       cache_dir_.string()};
    testing::HiddenGlContext window_{CONTROLLER_WINDOW_WIDTH, CONTROLLER_WINDOW_HEIGHT};
    testing::FakeRenderScene scene_;
    CameraView camera_{.position = {0.5, 40.0, 0.5}};
};

TEST_F(AdvancedShaderControllerGlTest, WorkersFillTheCacheTheNextStartLoadsItAndThePruneKeepsItsPairs) {
    ASSERT_TRUE(cache_dir_.string().starts_with(root_.path().string())) << cache_dir_;

    // First start: nothing cached, so the workers compile "uniform" while frames keep the
    // start-up basic picture; the finished family is installed and prewarmed after a frame.
    {
        GameShaders game(shader_dir_, cache_dir_);
        ControllerProgressLog progress;
        std::string log = testing::capture_log_output([&] {
            game.controller->prepare_initial_family(scene_, camera_, progress.callback(), [] { return true; });
        });
        EXPECT_TRUE(progress.reports.empty());
        ASSERT_TRUE(game.controller->selected_family_precompile_started()) << log;
        EXPECT_EQ(game.controller->selected_family_precompile_family(), Family::UNIFORM);
        EXPECT_EQ(game.controller->selected_family_worker_count(), 3U);
        EXPECT_NE(log.find("Started background shader precompile process with 3 worker(s); structural candidates=0"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(frame_is_flat(*game.renderer, STARTUP_BASIC_COLOUR, "shader_family_startup_basic"));

        log = testing::capture_log_output([&] { ASSERT_TRUE(render_until_installed(game, progress)); });
        EXPECT_NE(log.find("Background shader precompile complete: total program build "), std::string::npos) << log;
        EXPECT_NE(log.find("; cache_hits=0; compiled=3; rejected=0"), std::string::npos) << log;
        EXPECT_NE(log.find("Activated uniform compute shader family"), std::string::npos) << log;
        EXPECT_EQ(progress.reports, load_and_prewarm_reports(6));
        EXPECT_FALSE(game.controller->selected_family_precompile_started());
        EXPECT_EQ(game.controller->status_text(), std::nullopt);
        EXPECT_EQ(game.renderer->loaded_compute_shader_family(), Family::UNIFORM);
        EXPECT_TRUE(frame_is_flat(*game.renderer, UNIFORM_FAMILY_COLOUR, "shader_family_uniform_installed"));
    }
    // The start-up basic pair and the three uniform pairs.
    EXPECT_EQ(cache_files().size(), 8U);

    // Second start: the whole-family preflight finds every member, so the family loads behind
    // the loading screen and no worker starts.
    std::optional<ShaderBinaryCacheEntry> refused;
    {
        GameShaders game(shader_dir_, cache_dir_);
        ControllerProgressLog progress;
        game.controller->prepare_initial_family(scene_, camera_, progress.callback(), [] { return true; });
        EXPECT_EQ(progress.reports, load_and_prewarm_reports(3));
        EXPECT_FALSE(game.controller->selected_family_precompile_started());
        EXPECT_TRUE(frame_is_flat(*game.renderer, UNIFORM_FAMILY_COLOUR, "shader_family_uniform_from_cache"));
        const auto& preflight = game.renderer->shader_family_renderer().full_shader_binary_cache_preflight();
        ASSERT_TRUE(preflight.has_value());
        refused = preflight->find("raytracer.final.uniform.sky")->candidate->entry();
    }

    // One binary changed with its metadata kept consistent: the preflight accepts it, the driver
    // refuses it, that pair alone is deleted and a precompile starts.
    std::ifstream in(refused->binary_path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    bytes[bytes.size() / 2] ^= 0x5A;
    write_shader_binary_cache_pair(refused->metadata_path, refused->binary_path, bytes,
                                   shader_binary_cache_metadata_text(*refused, static_cast<std::int64_t>(bytes.size()),
                                                                     shader_source_hash(bytes)));
    {
        GameShaders game(shader_dir_, cache_dir_);
        ControllerProgressLog progress;
        std::string log = testing::capture_log_output([&] {
            game.controller->prepare_initial_family(scene_, camera_, progress.callback(), [] { return true; });
        });
        EXPECT_NE(log.find("Invalidated rejected shader binary cache raytracer.final.uniform.sky; removed 2 file(s)"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Driver rejected shader binary cache raytracer.final.uniform.sky: OpenGLProgramError("),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Failed to activate uniform compute shader family"), std::string::npos) << log;
        EXPECT_NE(log.find("structural candidates=3"), std::string::npos) << log;
        ASSERT_TRUE(game.controller->selected_family_precompile_started());
        EXPECT_TRUE(frame_is_flat(*game.renderer, STARTUP_BASIC_COLOUR));

        log = testing::capture_log_output([&] { ASSERT_TRUE(render_until_installed(game, progress)); });
        EXPECT_NE(log.find("; cache_hits=2; compiled=1; rejected=0"), std::string::npos) << log;
        EXPECT_TRUE(frame_is_flat(*game.renderer, UNIFORM_FAMILY_COLOUR));

        // Shutdown: a stale pair planted beside the current ones goes, they stay.
        const std::string stale_key(64, 'a');
        std::ofstream(cache_dir_ / (stale_key + ".json")) << "{}";
        std::ofstream(cache_dir_ / (stale_key + ".bin")) << "stale";
        const std::vector<fs::path> current = cache_files();
        cache_override_.reset();
        game.controller->close();
        log = testing::capture_log_output([&] { game.controller->prune_stale_shader_binary_cache(); });
        EXPECT_NE(log.find("stale file(s), freed "), std::string::npos) << log;
        EXPECT_NE(log.find(" removed 2 stale file(s)"), std::string::npos) << log;
        EXPECT_NE(log.find("kept 8 current file(s); cache=" + cache_dir_.string()), std::string::npos) << log;
        std::vector<fs::path> expected = current;
        std::erase_if(expected, [&](const fs::path& path) { return path.stem() == stale_key; });
        EXPECT_EQ(cache_files(), expected);
        EXPECT_EQ(expected.size(), 8U);
    }
}

}  // namespace
}  // namespace voxmire
