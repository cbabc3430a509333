// The compute backend built for real on a window under Xvfb. Fixture programs (written into a
// temporary shader folder) stand in for the ray tracer where the construction machinery is under
// test: slots, diagnostics, the start-up basic program's binary cache, the static bindings read
// back from the driver, failures, dispatch groups, targets and the start-up loading frame.
#include "core/rendering/compute_renderer.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <regex>

#include "core/rendering/clouds.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "core/rendering/renderer_factory.hpp"
#include "core/screenshots.hpp"
#include "core/shader_compiler/shader_binary_cache.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/gl_context.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so the cache tests can compare bytes exactly. If the file
// cannot be opened, the stream yields nothing and the result is an empty string rather than an
// error.
std::string read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A hidden window of the given size with an OpenGL 4.3 core context made current.
class RendererWindow : public testing::HiddenGlContext {
public:
    // single_buffered is passed through to the context helper. The loading-frame tests need it
    // because only a single-buffered hidden window keeps a front buffer that can be read back.
    explicit RendererWindow(PixelSize size, bool single_buffered = false)
        : HiddenGlContext(size.width, size.height, single_buffered) {}
};

// Reads an int uniform's current value back from the driver. The EXPECT_GE flags a name the
// program does not expose; in that case the query fails and value keeps its initial 0.
int uniform_int(const ShaderProgram& program, const char* name) {
    const GLint location = glGetUniformLocation(program.glo(), name);
    EXPECT_GE(location, 0) << name;
    GLint value = 0;
    glGetUniformiv(program.glo(), location, &value);
    return value;
}

// Reads count consecutive ints from a vector uniform such as fine_gpu_size. Unlike uniform_int, it
// does not check the location first.
std::vector<int> uniform_ints(const ShaderProgram& program, const char* name, int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    glGetUniformiv(program.glo(), glGetUniformLocation(program.glo(), name), values.data());
    return values;
}

// The float counterpart of uniform_int, without the location check. It is used for fog distances,
// the atlas texel size and gamma.
float uniform_float(const ShaderProgram& program, const char* name) {
    GLfloat value = 0.0F;
    glGetUniformfv(program.glo(), glGetUniformLocation(program.glo(), name), &value);
    return value;
}

// Selects the given unit and asks what is bound there for one binding target (2D, cube map, 3D or
// array). It then switches back to unit 0 so later texture calls in the test act on the default
// unit again.
GLint texture_bound_to(int unit, GLenum binding) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLint name = 0;
    glGetIntegerv(binding, &name);
    glActiveTexture(GL_TEXTURE0);
    return name;
}

// Binds the texture to GL_TEXTURE_2D on the active unit and leaves it bound; the cloud read
// further down relies on that binding. Only level 0 is queried, for example its internal format or
// width.
GLint texture_level_parameter(GLuint texture, GLenum parameter) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
    return value;
}

// Has the same binding side effect as texture_level_parameter, but reads per-texture state such as
// the filters.
GLint texture_parameter(GLuint texture, GLenum parameter) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

// Lists the binary cache folder. A folder that was never created counts as empty, which is what
// the tests expect when nothing is cached. Sorting makes listings from two runs comparable and
// puts a pair's ".bin" before its ".json" when both share a stem.
std::vector<fs::path> cache_files(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The window's front buffer (RGBA rows bottom-up), also saved as "pictures/{name}.png" beside the
// test binary with its top row first.
std::vector<std::uint8_t> read_front_buffer(PixelSize size, const std::string& name) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width * size.height * 4));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Reads from the default framebuffer's front buffer. The callers make a single-buffered window
    // current, so the presented frame is there.
    glReadBuffer(GL_FRONT);
    // RGBA rows are always a multiple of four bytes, so this matches the default layout. It spells
    // out the tight width*4 packing that the row arithmetic below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<std::uint8_t> top_down(pixels.size());
    const auto row = static_cast<std::size_t>(size.width * 4);
    // OpenGL returns the bottom row first, so row y is copied to row height-1-y; with height 48,
    // row 0 lands at row 47. SDL and the PNG get top-down rows, while the returned vector stays in
    // OpenGL order, which the tests compare directly with the bytes they gave the renderer.
    for (int y = 0; y < size.height; ++y) {
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)), row,
                    top_down.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(size.height - 1 - y)));
    }
    // The surface wraps top_down without copying it, so top_down must outlive the surface. The
    // surface is freed before the function returns, and its pitch is one row of bytes.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(top_down.data(), size.width, size.height, 32,
                                                              static_cast<int>(row), SDL_PIXELFORMAT_RGBA32);
    // Resolves the running executable through /proc/self/exe, so the pictures land beside the test
    // binary whatever the working directory is.
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "pictures";
    fs::create_directories(folder);
    save_screenshot_surface(*surface, folder / (name + ".png"));
    SDL_FreeSurface(surface);
    return pixels;
}

// A window-sized loading picture: colour ramps under a checkerboard, fully opaque.
std::vector<std::uint8_t> loading_pattern(PixelSize size) {
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(size.width * size.height * 4));
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const auto at = static_cast<std::size_t>((y * size.width + x) * 4);
            // Worked example: pixel (9, 3) gets red 36, green 15 and blue 30, because 9/8 + 3/8 =
            // 1 is odd; even squares get 200. Red x*4 stays under 256 for widths up to 64 and
            // green y*5 for heights up to 51, so the 64×48 window never wraps.
            pattern[at] = static_cast<std::uint8_t>(x * 4);
            pattern[at + 1] = static_cast<std::uint8_t>(y * 5);
            pattern[at + 2] = (x / 8 + y / 8) % 2 == 0 ? 200 : 30;
            pattern[at + 3] = 255;
        }
    }
    return pattern;
}

// Most tests use these settings. defer_full_shader_compile makes construction build only the
// start-up basic ray tracer besides the quad and coarse programs: three diagnostics instead of
// twelve.
RendererSettings deferred_settings() {
    RendererSettings settings;
    settings.defer_full_shader_compile = true;
    settings.render_distance = 1.0;
    return settings;
}

// Builds renderers against fixture shaders written into a temporary folder. The binary cache is
// redirected under the same temporary root, so each test starts with an empty cache folder of its
// own.
class ComputeRendererFixtureGlTest : public ::testing::Test {
protected:
    // The cache environment variable is set before any renderer exists and is held for the
    // fixture's lifetime. The fixture shader files are written here, so every test can build at
    // once.
    ComputeRendererFixtureGlTest() : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {
        testing::write_compute_fixture_shaders(shaders_);
    }

    // Only shader_dir is overridden; everything else keeps its defaults. Tests change other
    // options, such as raw_opengl_factory, on the returned copy.
    ComputeRendererOptions fixture_options(const fs::path& folder) const {
        ComputeRendererOptions options;
        options.shader_dir = folder;
        return options;
    }

    // bytes, when given, is the loading picture the renderer presents during construction.
    // std::nullopt means no loading frame, as the loading-frame test checks.
    std::unique_ptr<ComputeRenderer> build(const RendererSettings& settings,
                                           const std::optional<std::vector<std::uint8_t>>& bytes = std::nullopt) {
        return std::make_unique<ComputeRenderer>(window_size_, settings, bytes, fixture_options(shaders_));
    }

    // The renderer's log while it is built (INFO lines need the process logger).
    std::string build_logged(const RendererSettings& settings, std::unique_ptr<ComputeRenderer>& renderer,
                             ComputeRendererOptions options) {
        // The logger is set up before capture starts, and the build runs inside the lambda, so the
        // returned text covers construction only.
        Logger::instance(root_ / "game.log");
        return testing::capture_log_output(
            [&] { renderer = std::make_unique<ComputeRenderer>(window_size_, settings, std::nullopt, options); });
    }

    // Declaration order is also construction order. root_ must exist before shaders_ and
    // cache_env_ take paths from it, and window_size_ must exist before window_, whose context is
    // current unless a test makes another window.
    testing::TempDir root_;
    fs::path shaders_ = root_ / "shaders";
    testing::ScopedEnv cache_env_;
    // Tests may reassign this before building. window_ was already created at 64×48 by then, so
    // only the renderer sees the new size.
    PixelSize window_size_{64, 48};
    RendererWindow window_{window_size_};
};

// Two builds share the same shaders and cache folder. The first compiles the start-up basic
// program from source and stores a .bin/.json pair; the second loads that binary and leaves the
// folder unchanged.
TEST_F(ComputeRendererFixtureGlTest, DeferredStartCompilesTheStartupBasicProgramOnceThenLoadsItsBinary) {
    std::unique_ptr<ComputeRenderer> renderer;
    const std::string first_log = build_logged(deferred_settings(), renderer, fixture_options(shaders_));
    // A copy: the record goes with the renderer, which is rebuilt below.
    const auto first = renderer->startup_basic_program_preparation();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->preparation_kind, "source");
    ASSERT_TRUE(first->cache_entry.has_value());
    // A source build records the driver build time and the time taken to fetch the program binary
    // for the cache, but no binary load time.
    EXPECT_TRUE(first->source_driver_build_ms.has_value());
    EXPECT_TRUE(first->program_binary_get_ms.has_value());
    EXPECT_FALSE(first->binary_load_ms.has_value());
    const auto files = cache_files(root_ / "cache");
    // A single build writes exactly one pair: the binary and its metadata, under the same stem.
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(files[0].extension(), ".bin");
    EXPECT_EQ(files[1].extension(), ".json");
    EXPECT_EQ(files[0].stem(), files[1].stem());

    std::vector<std::string> names;
    for (const auto& diagnostic : renderer->shader_compile_diagnostics()) {
        names.push_back(diagnostic.name);
    }
    // Deferral builds three programs in this order: the quad, the coarse distance field and the
    // start-up basic ray tracer. The adaptive edge program is absent, as checked further down.
    EXPECT_EQ(names, (std::vector<std::string>{"quad", "coarse.distance.field", "raytracer.startup.basic"}));
    const ShaderCompileDiagnostic& quad = renderer->shader_compile_diagnostics()[0];
    EXPECT_EQ(quad.stage, "vertex+fragment");
    EXPECT_EQ(quad.modules, (std::vector<std::string>{"quad.vert", "quad.frag"}));
    // The quad diagnostic measures its vertex and fragment sources joined by one newline.
    EXPECT_EQ(quad.readable_source,
              measure_shader_source(std::string(testing::FIXTURE_QUAD_VERT) + "\n" +
                                    std::string(testing::FIXTURE_QUAD_FRAG)));
    // Comment stripping is off for these programs: every diagnostic shows zero stripping time and
    // the flag false.
    for (const auto& diagnostic : renderer->shader_compile_diagnostics()) {
        EXPECT_EQ(diagnostic.comment_stripping_ms, 0.0);
        EXPECT_FALSE(diagnostic.stripping_enabled);
    }
    // The start-up diagnostic's driver time equals the source build time here and the binary load
    // time on the second build. The diagnostics therefore report whichever path actually ran.
    EXPECT_EQ(renderer->shader_compile_diagnostics()[2].driver_compile_ms, *first->source_driver_build_ms);
    // The timing line lists the start-up program's source and cache-lookup steps, then coarse
    // distance and quad, each with one decimal digit, and finally the total.
    EXPECT_TRUE(std::regex_search(
        first_log, std::regex(R"(\[Renderer\] Shader compile/link timings: raytracer\.startup\.basic\.source=\d+\.\d ms, )"
                              R"(raytracer\.startup\.basic\.cache_lookup=\d+\.\d ms, coarse_distance=\d+\.\d ms, )"
                              R"(quad=\d+\.\d ms, total=\d+\.\d ms)")))
        << first_log;
    EXPECT_NE(first_log.find("[Renderer] Shader compile diagnostics: variants=3, total="), std::string::npos);

    // The milestones report deferral on, full variants not ready and the start-up program active;
    // vendor and version come from the live driver.
    const RendererStartupMilestones milestones = renderer_startup_milestones(*renderer);
    EXPECT_FALSE(milestones.vendor.empty());
    EXPECT_FALSE(milestones.version.empty());
    EXPECT_EQ(milestones.deferred_full_shader_compile, true);
    EXPECT_EQ(milestones.full_shader_variants_ready, false);
    EXPECT_EQ(milestones.startup_basic_program_active, true);
    EXPECT_EQ(renderer->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_STARTUP_BASIC);
    // No mode waits for first-use prewarm while only the start-up program exists. With the full
    // set, sky and underwater do, as the non-deferred test checks.
    EXPECT_TRUE(renderer->program_set().full_shader_first_use_prewarm_pending_modes().empty());
    EXPECT_EQ(renderer->compute_program("adaptive_edge_prog"), nullptr);
    // During deferral, raytrace_programs holds nothing but the start-up program.
    EXPECT_EQ(renderer->program_set().raytrace_programs(),
              std::vector<ShaderProgram*>{renderer->compute_program("compute_prog_startup_basic")});
    // The first renderer is dropped before the second build, so two renderers never hold the
    // context at once.
    renderer.reset();

    const std::string second_log = build_logged(deferred_settings(), renderer, fixture_options(shaders_));
    // A reference is enough here, because this renderer is not rebuilt before the checks end.
    const auto& second = renderer->startup_basic_program_preparation();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->preparation_kind, "binary");
    ASSERT_TRUE(second->cache_entry.has_value());
    // The same metadata and binary paths show that the second build found the first build's pair.
    // The identical listing shows that loading wrote no new files.
    EXPECT_EQ(second->cache_entry->metadata_path, first->cache_entry->metadata_path);
    EXPECT_EQ(second->cache_entry->binary_path, first->cache_entry->binary_path);
    EXPECT_EQ(renderer->shader_compile_diagnostics()[2].driver_compile_ms, *second->binary_load_ms);
    EXPECT_NE(second_log.find("raytracer.startup.basic.binary="), std::string::npos) << second_log;
    EXPECT_EQ(cache_files(root_ / "cache"), files);
    EXPECT_TRUE(renderer->startup_basic_program_active());
}

// Tests a corrupted binary whose metadata still matches it. Loading is tried, fails with an
// OpenGLProgramError, and the renderer compiles from source and overwrites the same pair.
TEST_F(ComputeRendererFixtureGlTest, ARejectedBinaryIsDeletedAndReplacedInTheSameStart) {
    auto renderer = build(deferred_settings());
    // The entry is copied by value before the reset, because the preparation record belongs to the
    // renderer.
    const ShaderBinaryCacheEntry entry = *renderer->startup_basic_program_preparation()->cache_entry;
    renderer.reset();
    std::string bytes = read_file_bytes(entry.binary_path);
    // XOR with 0x5A flips four bits of the middle byte, so the binary changes while its length
    // stays the same.
    bytes[bytes.size() / 2] ^= 0x5A;
    // The metadata is rewritten with the new size and hash. It then describes the corrupted bytes,
    // so the failure the test expects is the one from loading the program binary itself.
    write_shader_binary_cache_pair(
        entry.metadata_path, entry.binary_path, bytes,
        shader_binary_cache_metadata_text(entry, static_cast<std::int64_t>(bytes.size()), shader_source_hash(bytes)));

    const std::string log = testing::capture_log_output([&] { renderer = build(deferred_settings()); });
    EXPECT_NE(log.find("Could not load the startup-basic shader binary cache; compiling from source instead: "
                       "OpenGLProgramError("),
              std::string::npos)
        << log;
    const auto& preparation = renderer->startup_basic_program_preparation();
    EXPECT_EQ(preparation->preparation_kind, "source");
    // binary_load_ms is set even though the kind is source; it records the load attempt that
    // failed.
    EXPECT_TRUE(preparation->binary_load_ms.has_value());
    ASSERT_TRUE(preparation->cache_entry.has_value());
    EXPECT_EQ(preparation->cache_entry->binary_path, entry.binary_path);
    // The file content changed, so the fresh build replaced the corrupt binary. A count of two
    // shows it reused the same pair instead of adding a new one.
    EXPECT_NE(read_file_bytes(entry.binary_path), bytes);
    EXPECT_EQ(cache_files(root_ / "cache").size(), 2U);
    // glIsProgram confirms the slot holds a live program object after the fallback.
    EXPECT_TRUE(glIsProgram(renderer->compute_program("compute_prog_startup_basic")->glo()));
    EXPECT_TRUE(renderer->startup_basic_program_active());
}

TEST_F(ComputeRendererFixtureGlTest, WithoutTheRawEntryPointsTheStartupProgramIsCompiledAndNothingIsCached) {
    ComputeRendererOptions options = fixture_options(shaders_);
    // The factory throws as if glProgramBinary were missing. The renderer is expected to log the
    // quoted error text and compile through libepoxy instead.
    options.raw_opengl_factory = []() -> std::shared_ptr<RawOpenGL> {
        throw OpenGLProgramError("OpenGL function is unavailable: glProgramBinary");
    };
    std::unique_ptr<ComputeRenderer> renderer;
    const std::string log = build_logged(deferred_settings(), renderer, options);
    EXPECT_NE(log.find("Could not initialize startup-basic shader binary caching; compiling through libepoxy instead: "
                       "OpenGLProgramError('OpenGL function is unavailable: glProgramBinary')"),
              std::string::npos)
        << log;
    const auto& preparation = renderer->startup_basic_program_preparation();
    EXPECT_EQ(preparation->preparation_kind, "source");
    // Without the raw entry points there is no cache entry and the folder stays empty, yet the
    // start-up program is still active.
    EXPECT_FALSE(preparation->cache_entry.has_value());
    EXPECT_TRUE(cache_files(root_ / "cache").empty());
    EXPECT_TRUE(renderer->startup_basic_program_active());
}

TEST_F(ComputeRendererFixtureGlTest, TheBenchmarkNonceGivesTheStartupProgramAnotherCachePair) {
    // The first renderer is a temporary destroyed at the end of this statement; its cache entry is
    // copied out first.
    const ShaderBinaryCacheEntry plain = *build(deferred_settings())->startup_basic_program_preparation()->cache_entry;
    // Setting the nonce changes the start-up source, giving a different hash and binary path. The
    // folder then holds two pairs, four files in all.
    testing::ScopedEnv nonce(SHADER_BENCHMARK_SOURCE_NONCE_ENV, "17");
    auto renderer = build(deferred_settings());
    const auto& preparation = renderer->startup_basic_program_preparation();
    EXPECT_EQ(preparation->preparation_kind, "source");
    EXPECT_NE(preparation->cache_entry->binary_path, plain.binary_path);
    EXPECT_NE(preparation->cache_entry->source_hash, plain.source_hash);
    EXPECT_EQ(cache_files(root_ / "cache").size(), 4U);
    // With the nonce set, the measured source has one line more than the fixture ray tracer.
    EXPECT_EQ(renderer->shader_compile_diagnostics()[2].readable_source.lines,
              measure_shader_source(testing::COMPUTE_FIXTURE_RAYTRACER).lines + 1);
}

// Uses adaptive settings under deferral. This checks the bound resources and also that deferral
// still holds back the adaptive targets.
TEST_F(ComputeRendererFixtureGlTest, StaticBindingsReadBackFromTheDriverEqualTheTables) {
    RendererSettings settings = deferred_settings();
    settings.antialiasing_mode = AntialiasingMode::ADAPTIVE;
    settings.antialiasing_samples = 4;
    auto renderer = build(settings);

    // Lists storage buffer bindings 1 to 7 with their expected byte sizes. Binding 6 holds 16
    // bytes per material table entry, so a table of 10 entries would give 160 bytes.
    const std::array<std::pair<unsigned int, std::size_t>, 7> buffers{{
        {1, 163808}, {2, 32768}, {3, 107008}, {4, 32768}, {5, 196608},
        {6, build_renderer_block_material_table().size() * 16}, {7, 40928}}};
    for (const auto& [binding, bytes] : buffers) {
        GLint bound = 0;
        // The indexed query returns the buffer name on each binding point. That buffer is then
        // bound to the generic target only to read its size and usage.
        glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, binding, &bound);
        EXPECT_EQ(static_cast<unsigned int>(bound), renderer->storage_buffer(binding)->name()) << binding;
        GLint64 size = 0;
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(bound));
        glGetBufferParameteri64v(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &size);
        EXPECT_EQ(static_cast<std::size_t>(size), bytes) << binding;
        GLint usage = 0;
        glGetBufferParameteriv(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_USAGE, &usage);
        EXPECT_EQ(usage, GL_DYNAMIC_DRAW) << binding;
    }

    const ComputeStaticResources& resources = renderer->static_resources();
    EXPECT_EQ(texture_bound_to(1, GL_TEXTURE_BINDING_2D), static_cast<GLint>(resources.block_atlas().texture.name));
    EXPECT_EQ(texture_bound_to(2, GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(resources.skybox_texture().name));
    EXPECT_EQ(texture_bound_to(7, GL_TEXTURE_BINDING_2D), static_cast<GLint>(resources.cloud_density_texture()));
    EXPECT_EQ(texture_bound_to(10, GL_TEXTURE_BINDING_2D_ARRAY), static_cast<GLint>(resources.item_texture().name));
    // Each voxel volume texture must sit on its sampler's unit. Three-dimensional textures are
    // checked on the 3D binding and the others on the 2D one.
    for (int i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
        const auto kind = static_cast<VoxelVolumeTexture>(i);
        const VoxelTexture& texture = renderer->voxel_texture(kind);
        EXPECT_EQ(texture_bound_to(voxel_volume_sampler(kind).texture_unit,
                                   texture.dimensions == 3 ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D),
                  static_cast<GLint>(texture.name))
            << voxel_volume_sampler(kind).name;
    }

    const ShaderProgram& program = *renderer->compute_program("compute_prog_startup_basic");
    // The sampler uniforms must point at their units. coarse_scale is an int value of 4 carried in
    // the same table, not a unit, and it pairs with coarse_scale_log2 of 2 below.
    const std::array<std::pair<const char*, int>, 13> samplers{{
        {"block_tex", 1}, {"skybox", 2}, {"voxel_volume", 4}, {"coarse_voxel_volume", 5},
        {"column_top_y_texture", 6}, {"cloud_density_texture", 7}, {"sky_column_top_y_texture", 8},
        {"block_light_volume", 9}, {"item_tex", 10}, {"sky_light_volume", 11},
        {"coarse_sun_shadow_distance_volume", 12}, {"fluid_state_volume", 13}, {"coarse_scale", 4}}};
    for (const auto& [name, unit] : samplers) {
        EXPECT_EQ(uniform_int(program, name), unit) << name;
    }
    const VoxelWindowLayout& layout = renderer->voxel_window_layout();
    const VoxelRingMapping& mapping = renderer->voxel_ring_mapping();
    // Nothing has been loaded into the volume yet, so the occupied height is expected at INT_MIN
    // and loaded_max_voxel at zeros.
    EXPECT_EQ(uniform_int(program, "loaded_max_occupied_y"), INT_MIN);
    EXPECT_EQ(uniform_int(program, "max_dda_steps"), layout.max_dda_steps);
    EXPECT_EQ(uniform_int(program, "coarse_scale_log2"), 2);
    EXPECT_EQ(uniform_int(program, "column_top_scale"), layout.column_top_scale);
    EXPECT_EQ(uniform_int(program, "column_top_scale_log2"), layout.column_top_scale_log2);
    // The ring mapping sizes are cast to int to match the values the driver returns.
    EXPECT_EQ(uniform_ints(program, "fine_gpu_size", 3),
              (std::vector<int>{static_cast<int>(mapping.fine_gpu_size[0]), static_cast<int>(mapping.fine_gpu_size[1]),
                                static_cast<int>(mapping.fine_gpu_size[2])}));
    EXPECT_EQ(uniform_ints(program, "sky_gpu_size", 2),
              (std::vector<int>{static_cast<int>(mapping.sky_gpu_size[0]), static_cast<int>(mapping.sky_gpu_size[1])}));
    EXPECT_EQ(uniform_ints(program, "loaded_max_voxel", 3), (std::vector<int>{0, 0, 0}));
    EXPECT_FLOAT_EQ(uniform_float(program, "distance_fog_end"), static_cast<float>(layout.distance_fog.end));
    EXPECT_FLOAT_EQ(uniform_float(program, "distance_fog_start"), static_cast<float>(layout.distance_fog.start));
    // The texel size is the reciprocal of the atlas width; for example, a 256-pixel atlas gives
    // 0.00390625.
    EXPECT_FLOAT_EQ(uniform_float(program, "block_atlas_texel_size"),
                    1.0F / static_cast<float>(renderer->static_resources().block_atlas().texture.width));
    // The sample count follows the settings, but adaptive anti-aliasing stays at 0 under deferral;
    // the non-deferred test expects 1.
    EXPECT_EQ(uniform_int(program, "antialiasing_samples"), 4);
    EXPECT_EQ(uniform_int(program, "adaptive_antialiasing_enabled"), 0);
    EXPECT_EQ(uniform_int(program, "direct_lighting_enabled"), 1);
    EXPECT_EQ(uniform_int(program, "water_block_id"), 5);

    // The quad program samples the scene from unit 0 and the HUD from unit 3, with FXAA and the
    // HUD both switched on and gamma at 2.2.
    const GlShaderProgram& quad = *renderer->quad_program();
    EXPECT_EQ(uniform_int(quad, "tex"), 0);
    EXPECT_EQ(uniform_int(quad, "hud_tex"), 3);
    EXPECT_EQ(uniform_int(quad, "fxaa_enabled"), 1);
    EXPECT_EQ(uniform_int(quad, "hud_enabled"), 1);
    EXPECT_FLOAT_EQ(uniform_float(quad, "gamma_correction"), 2.2F);

    // Deferral leaves the adaptive targets out even when the settings ask for them.
    EXPECT_EQ(renderer->frame_targets().adaptive_textures(), (std::array<unsigned int, 3>{0, 0, 0}));
    EXPECT_EQ(renderer->adaptive_target_size(), std::nullopt);

    const unsigned int output = renderer->frame_targets().output_texture();
    // The output target is RGBA32F, with linear filtering for both minification and magnification.
    EXPECT_EQ(texture_level_parameter(output, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F);
    EXPECT_EQ(texture_parameter(output, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_parameter(output, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    const unsigned int cloud = renderer->static_resources().cloud_density_texture();
    // The cloud density texture holds one unsigned integer byte per texel, 128 texels wide.
    // Integer textures cannot be filtered linearly, so it uses nearest filtering.
    EXPECT_EQ(texture_level_parameter(cloud, GL_TEXTURE_INTERNAL_FORMAT), GL_R8UI);
    EXPECT_EQ(texture_level_parameter(cloud, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(texture_parameter(cloud, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    std::vector<std::uint8_t> texels(128 * 128);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // There is no bind here: texture_parameter above left the cloud texture bound to GL_TEXTURE_2D
    // on unit 0, so this reads its level 0. The bytes must equal the generator's output for the
    // renderer's cloud parameters.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels, generate_blocky_cloud_score(renderer->static_resources().cloud_parameters()));
    // Unbinds so the test leaves no texture on unit 0.
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Without deferral, construction compiles every program, switches to the normal mode and creates
// the adaptive targets the settings ask for.
TEST_F(ComputeRendererFixtureGlTest, WithoutDeferralEveryProgramIsCompiledAndTheFullSetIsActive) {
    RendererSettings settings;
    settings.antialiasing_mode = AntialiasingMode::ADAPTIVE;
    settings.antialiasing_samples = 4;
    std::unique_ptr<ComputeRenderer> renderer;
    const std::string log = build_logged(settings, renderer, fixture_options(shaders_));
    std::vector<std::string> names;
    for (const auto& diagnostic : renderer->shader_compile_diagnostics()) {
        names.push_back(diagnostic.name);
    }
    // The expected order is quad, then the coarse distance field, then each ray tracer variant in
    // compute_raytracer_variant_names order, and adaptive_edge last.
    std::vector<std::string> expected{"quad", "coarse.distance.field"};
    std::string timings = "\\[Renderer\\] Shader compile/link timings: ";
    for (const std::string_view name : compute_raytracer_variant_names()) {
        expected.emplace_back(name);
        // Each '.' in a variant name becomes '\.' so the regex matches it literally. The name is
        // followed by its time in ms with one decimal digit.
        timings += std::regex_replace(std::string(name), std::regex("\\."), "\\.") + "=\\d+\\.\\d ms, ";
    }
    expected.emplace_back("adaptive_edge");
    timings += "adaptive_edge=\\d+\\.\\d ms, coarse_distance=\\d+\\.\\d ms, quad=\\d+\\.\\d ms, total=\\d+\\.\\d ms";
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(std::regex_search(log, std::regex(timings))) << log;
    // Twelve diagnostics: quad, coarse distance and adaptive_edge, plus the nine ray tracer
    // variants counted below.
    EXPECT_NE(log.find("[Renderer] Shader compile diagnostics: variants=12, total="), std::string::npos);
    // Without deferral, no start-up preparation record exists at all.
    EXPECT_EQ(renderer->startup_basic_program_preparation(), std::nullopt);
    EXPECT_TRUE(renderer->full_shader_variants_ready());
    EXPECT_FALSE(renderer->startup_basic_program_active());
    EXPECT_EQ(renderer->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_NORMAL);
    EXPECT_EQ(renderer->program_set().full_shader_first_use_prewarm_pending_modes(),
              (std::set<int>{ComputeProgramSet::RAYTRACE_MODE_SKY, ComputeProgramSet::RAYTRACE_MODE_UNDERWATER}));
    // The generic slot names alias concrete variants. compute_prog is the final adaptive normal
    // program, the adaptive center slot is its normal variant, and compute_prog_sky is the final
    // adaptive sky program.
    EXPECT_EQ(renderer->compute_program("compute_prog"),
              renderer->compute_program("compute_prog_final_adaptive_normal"));
    EXPECT_EQ(renderer->compute_program("compute_prog_adaptive_center"),
              renderer->compute_program("compute_prog_adaptive_center_normal"));
    EXPECT_EQ(renderer->compute_program("compute_prog_sky"), renderer->compute_program("compute_prog_final_adaptive_sky"));
    // Nothing is cached here; in these tests only the deferred start-up program goes through the
    // binary cache.
    EXPECT_TRUE(cache_files(root_ / "cache").empty());

    // The full set: nine ray tracers, each with the static values; edge and coarse programs apart.
    const std::vector<ShaderProgram*> programs = renderer->program_set().raytrace_programs();
    ASSERT_EQ(programs.size(), 9U);
    for (const ShaderProgram* program : programs) {
        EXPECT_EQ(uniform_int(*program, "block_tex"), 1);
        EXPECT_EQ(uniform_int(*program, "loaded_max_occupied_y"), INT_MIN);
        EXPECT_EQ(uniform_int(*program, "adaptive_antialiasing_enabled"), 1);
    }
    // The edge program is a separate program and never appears among the ray tracers.
    EXPECT_EQ(std::count(programs.begin(), programs.end(), renderer->compute_program("adaptive_edge_prog")), 0);
    // Adaptive anti-aliasing is usable with the full set: its three targets exist at render size.
    const auto adaptive = renderer->frame_targets().adaptive_textures();
    // The adaptive targets are an RGBA32F colour texture, an R32UI texture and an R8UI texture
    // with nearest filtering, all sized to the render size.
    EXPECT_EQ(texture_level_parameter(adaptive[0], GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F);
    EXPECT_EQ(texture_level_parameter(adaptive[1], GL_TEXTURE_INTERNAL_FORMAT), GL_R32UI);
    EXPECT_EQ(texture_level_parameter(adaptive[2], GL_TEXTURE_INTERNAL_FORMAT), GL_R8UI);
    EXPECT_EQ(texture_parameter(adaptive[2], GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(renderer->adaptive_target_size(), renderer->render_size());
}

// Exercises the slot setter, the mode setter and the uniform helpers on a deferred renderer.
TEST_F(ComputeRendererFixtureGlTest, ProgramSlotsAndUniformRoutes) {
    auto renderer = build(deferred_settings());
    // The rejected names include compute_prog and quad_prog, which the setter does not accept as
    // slots. Each must raise ArgumentError with the quoted name.
    const std::array<std::string_view, 4> unknown{"compute_prog", "compute_prog_normal", "quad_prog", "nonsense"};
    for (const std::string_view name : unknown) {
        try {
            renderer->_set_compiled_compute_shader_program(name, nullptr);
            ADD_FAILURE() << name;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(std::string(error.what()), "Unknown compute shader program attribute: '" + std::string(name) + "'");
        }
    }
    try {
        // Mode 1 is not accepted, and the error message quotes the number.
        renderer->_set_compute_raytrace_mode(1);
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Unknown compute raytrace mode: 1");
    }

    // A program without a uniform is skipped by the variant routes and caches nothing.
    ShaderProgram& startup = *renderer->compute_program("compute_prog_startup_basic");
    // This is the baseline cache size. Routing a missing uniform must leave it unchanged, and so
    // does setting water_block_id through the selected route, even though the program does receive
    // the value.
    const std::size_t cached = renderer->_uniform_cache_size();
    renderer->_set_compute_uniform_for_all("not_in_any_program", 3);
    renderer->_set_compute_uniform_for_selected("not_in_any_program", 3);
    EXPECT_EQ(renderer->_uniform_cache_size(), cached);
    renderer->_set_compute_uniform_for_selected("water_block_id", 9);
    EXPECT_EQ(uniform_int(startup, "water_block_id"), 9);
    EXPECT_EQ(renderer->_uniform_cache_size(), cached);
    // The optional setter reports false for a missing uniform, while the coarse distance setter
    // throws LookupError. A known name updates the coarse program's uniform.
    EXPECT_FALSE(renderer->_set_optional_compute_uniform(startup, "not_in_any_program", 1));
    EXPECT_THROW(renderer->_set_coarse_distance_uniform("not_in_any_program", 1), LookupError);
    renderer->_set_coarse_distance_uniform("coarse_distance_stage", 2);
    EXPECT_EQ(uniform_int(*renderer->compute_program("coarse_distance_prog"), "coarse_distance_stage"), 2);

    // A program stored under a slot fills it like a compiled one; the former one is released.
    const GLuint former = startup.glo();
    // Storing a freshly compiled program in the start-up slot must release the program object it
    // replaces.
    renderer->_set_compiled_compute_shader_program("compute_prog_startup_basic",
                                                   GlShaderProgram::compute(testing::COMPUTE_FIXTURE_RAYTRACER));
    // A program that is still current is only flagged for deletion. Clearing the current program
    // lets the driver delete it outright.
    glUseProgram(0);
    // deleted starts at GL_TRUE, so a name that no longer refers to a program counts as deleted.
    // Otherwise its delete status must be set.
    GLint deleted = GL_TRUE;
    if (glIsProgram(former)) {
        glGetProgramiv(former, GL_DELETE_STATUS, &deleted);
    }
    EXPECT_EQ(deleted, GL_TRUE);
    // After the replacement, the compute_prog alias stays empty until the start-up program is
    // activated.
    EXPECT_EQ(renderer->compute_program("compute_prog"), nullptr);
    renderer->_activate_startup_basic_compute_program();
    // Activation clears the uniform cache to zero entries and marks the start-up program active
    // again.
    EXPECT_EQ(renderer->_uniform_cache_size(), 0U);
    EXPECT_TRUE(renderer->startup_basic_program_active());
}

TEST_F(ComputeRendererFixtureGlTest, ConstructionFailures) {
    // 18 is not a multiple of the coarse scale 4, since 18 = 4×4 + 2.
    RendererSettings odd_chunks = deferred_settings();
    odd_chunks.chunk_size = 18;
    try {
        build(odd_chunks);
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "chunk_size must be divisible by coarse_scale: chunk_size=18, coarse_scale=4");
    }
    RendererSettings large_chunks = deferred_settings();
    // 32 divides by 4, so the first check passes, but it differs from the volume's chunk size of
    // 16 and the second check rejects it.
    large_chunks.chunk_size = 32;
    try {
        build(large_chunks);
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "chunk_size must equal the volume's chunk size: chunk_size=32, volume_chunk_size=16");
    }

    // A fixture folder without the coarse distance shader must make construction throw.
    const fs::path missing = root_ / "missing";
    testing::write_compute_fixture_shaders(missing);
    fs::remove(missing / "coarse_distance_field.comp");
    EXPECT_ANY_THROW(std::make_unique<ComputeRenderer>(window_size_, deferred_settings(), std::nullopt,
                                                       fixture_options(missing)));

    const fs::path without_block_tex = root_ / "without_block_tex";
    // For the fixture set written with "block_tex" as the second argument, the test expects
    // construction to fail with a LookupError whose message is just that name.
    testing::write_compute_fixture_shaders(without_block_tex, "block_tex");
    try {
        std::make_unique<ComputeRenderer>(window_size_, deferred_settings(), std::nullopt,
                                          fixture_options(without_block_tex));
        ADD_FAILURE();
    } catch (const LookupError& error) {
        EXPECT_STREQ(error.what(), "block_tex");
    }

    const fs::path without_clouds = root_ / "without_clouds";
    // With "cloud_density_texture" as the second argument, construction succeeds and block_tex is
    // still set to unit 1, so this case is not fatal.
    testing::write_compute_fixture_shaders(without_clouds, "cloud_density_texture");
    auto renderer = std::make_unique<ComputeRenderer>(window_size_, deferred_settings(), std::nullopt,
                                                      fixture_options(without_clouds));
    EXPECT_EQ(uniform_int(*renderer->compute_program("compute_prog_startup_basic"), "block_tex"), 1);
}

TEST_F(ComputeRendererFixtureGlTest, DispatchGroupsFollowTheRenderSizeAndAResizeRecreatesTheOutput) {
    // The size is changed before the build, so the renderer uses 17×9 while the window stays
    // 64×48.
    window_size_ = {17, 9};
    auto renderer = build(deferred_settings());
    EXPECT_EQ(renderer->render_size(), (PixelSize{17, 9}));
    // The group counts round up. 17 wide needs two groups and 9 high needs one, so pixels past a
    // whole tile still get a group; at 40×33, each direction needs three.
    EXPECT_EQ(renderer->frame_targets().dispatch_groups(), (std::array<std::uint32_t, 2>{2, 1}));
    renderer->resize({40, 33});
    EXPECT_EQ(renderer->frame_targets().dispatch_groups(), (std::array<std::uint32_t, 2>{3, 3}));
    // The resize recreates the output texture at the new size and sets the viewport to match.
    EXPECT_EQ(texture_level_parameter(renderer->frame_targets().output_texture(), GL_TEXTURE_WIDTH), 40);
    EXPECT_EQ(texture_level_parameter(renderer->frame_targets().output_texture(), GL_TEXTURE_HEIGHT), 33);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{0, 0, 40, 33}));
}

TEST_F(ComputeRendererFixtureGlTest, TheStartupLoadingFrameIsPresentedOnlyWithBytes) {
    // Reads the HUD texture back as RGBA bytes at the screen size.
    const auto hud_texels = [](const ComputeRenderer& renderer) {
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(renderer.screen_size().width) *
                                         static_cast<std::size_t>(renderer.screen_size().height) * 4U);
        glBindTexture(GL_TEXTURE_2D, renderer.hud_texture());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    };
    // A hidden double-buffered window keeps no front buffer to read back; a single-buffered one
    // shows the presented frame there.
    const RendererWindow single(window_size_, true);
    const std::vector<std::uint8_t> pattern = loading_pattern(window_size_);
    auto renderer = build(deferred_settings(), pattern);
    // The presented frame must equal the given bytes exactly, row order included.
    const std::vector<std::uint8_t> front = read_front_buffer(window_size_, "compute_renderer_fixture_loading_frame");
    EXPECT_EQ(front, pattern);
    // The loading picture is expected to have been uploaded into the HUD texture.
    EXPECT_EQ(hud_texels(*renderer), pattern);
    // The HUD switch is back at the settings' value once the loading frame is out.
    EXPECT_EQ(uniform_int(*renderer->quad_program(), "hud_enabled"), 1);
    renderer.reset();

    auto quiet = build(deferred_settings());
    // Without bytes, no loading picture is uploaded, so the HUD texture does not hold the pattern.
    EXPECT_NE(hud_texels(*quiet), pattern);
}

// A resize followed by another loading frame must show the new, smaller picture rather than
// content left over from the first one.
TEST_F(ComputeRendererFixtureGlTest, ALoadingFrameAfterAResizeShowsTheNewPicture) {
    const RendererWindow single(window_size_, true);
    auto renderer = build(deferred_settings(), loading_pattern(window_size_));
    const PixelSize smaller{40, 33};
    renderer->resize(smaller);
    // Red inverted, so a copy from the first picture's texture differs in every pixel.
    std::vector<std::uint8_t> pattern = loading_pattern(smaller);
    for (std::size_t i = 0; i < pattern.size(); i += 4) {
        // Red x*4 is even and 255 - x*4 is odd, so no pixel keeps its red value; for example, x =
        // 9 turns 36 into 219.
        pattern[i] = static_cast<std::uint8_t>(255 - pattern[i]);
    }
    renderer->present_loading_screen(pattern);
    // The read uses the smaller size, so it covers the lower-left 40×33 region of the 64×48 front
    // buffer.
    EXPECT_EQ(read_front_buffer(smaller, "compute_renderer_loading_frame_after_resize"), pattern);
}

// --- The game's own programs ---

class ComputeRendererGlTest : public ::testing::Test {
protected:
    // Uses the same cache redirection, but without fixture shaders or a window. These tests build
    // the game's own programs through create_renderer and make their own window.
    ComputeRendererGlTest() : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {}

    testing::TempDir root_;
    testing::ScopedEnv cache_env_;
    PixelSize window_size_{64, 48};
};

TEST_F(ComputeRendererGlTest, DeferredStartWithTheRealStartupProgramAndItsCache) {
    const RendererWindow single(window_size_, true);
    const std::vector<std::uint8_t> pattern = loading_pattern(window_size_);
    Logger::instance(root_ / "game.log");
    std::unique_ptr<RendererBase> built;
    // The start-up hands over the distances it validated; the volume takes them over the settings'.
    const RenderDistances validated = RenderDistances::from_chunks(1, 0.0);
    const std::string first_log = testing::capture_log_output([&] {
        // With PlatformKind::Other the factory returns a ComputeRenderer, as the cast confirms,
        // and the pattern is presented during construction.
        built = create_renderer(PlatformKind::Other, window_size_, deferred_settings(), pattern, validated);
    });
    auto* renderer = dynamic_cast<ComputeRenderer*>(built.get());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->voxel_volume().render_distances(), validated);
    EXPECT_EQ(read_front_buffer(window_size_, "compute_renderer_startup_loading_frame"), pattern);
    const auto first = *renderer->startup_basic_program_preparation();
    EXPECT_EQ(first.preparation_kind, "source");
    ASSERT_TRUE(first.cache_entry.has_value());
    EXPECT_EQ(cache_files(root_ / "cache").size(), 2U);
    // There are three diagnostics, as with the fixtures: quad, coarse distance and start-up basic.
    EXPECT_EQ(renderer->shader_compile_diagnostics().size(), 3U);
    EXPECT_NE(first_log.find("raytracer.startup.basic.source="), std::string::npos) << first_log;
    EXPECT_EQ(renderer_startup_milestones(*renderer).startup_basic_program_active, true);
    const ShaderProgram& program = *renderer->compute_program("compute_prog_startup_basic");
    EXPECT_EQ(uniform_int(program, "block_tex"), 1);
    EXPECT_EQ(uniform_int(program, "voxel_volume"), 4);
    EXPECT_EQ(uniform_int(program, "loaded_max_occupied_y"), INT_MIN);
    EXPECT_EQ(uniform_int(program, "max_dda_steps"), renderer->voxel_window_layout().max_dda_steps);
    built.reset();

    const std::string second_log = testing::capture_log_output(
        [&] { built = create_renderer(PlatformKind::Other, window_size_, deferred_settings()); });
    renderer = dynamic_cast<ComputeRenderer*>(built.get());
    const auto second = *renderer->startup_basic_program_preparation();
    EXPECT_EQ(second.preparation_kind, "binary");
    EXPECT_EQ(second.cache_entry->metadata_path, first.cache_entry->metadata_path);
    EXPECT_EQ(second.cache_entry->binary_path, first.cache_entry->binary_path);
    EXPECT_NE(second_log.find("raytracer.startup.basic.binary="), std::string::npos) << second_log;
    EXPECT_EQ(uniform_int(*renderer->compute_program("compute_prog_startup_basic"), "block_tex"), 1);
}

// Every full program compiled once in this process; the shared Mesa cache serves later runs.
class ComputeRendererFullProgramsGlTest : public ComputeRendererGlTest {};

// Without deferral, every diagnostic must report a positive driver time. The set must end in
// normal mode with nine ray tracers sharing the static unit bindings.
TEST_F(ComputeRendererFullProgramsGlTest, ConstructionWithoutDeferralCompilesTheTwelvePrograms) {
    // This is a default double-buffered window, since nothing is read back from the front buffer.
    const RendererWindow window(window_size_);
    std::unique_ptr<RendererBase> built = create_renderer(PlatformKind::Other, window_size_, RendererSettings{});
    auto* renderer = dynamic_cast<ComputeRenderer*>(built.get());
    ASSERT_NE(renderer, nullptr);
    std::vector<std::string> names;
    for (const auto& diagnostic : renderer->shader_compile_diagnostics()) {
        names.push_back(diagnostic.name);
        EXPECT_GT(diagnostic.driver_compile_ms, 0.0) << diagnostic.name;
    }
    std::vector<std::string> expected{"quad", "coarse.distance.field"};
    for (const std::string_view name : compute_raytracer_variant_names()) {
        expected.emplace_back(name);
    }
    expected.emplace_back("adaptive_edge");
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(renderer->full_shader_variants_ready());
    EXPECT_EQ(renderer->program_set().compute_raytrace_mode(), ComputeProgramSet::RAYTRACE_MODE_NORMAL);
    EXPECT_EQ(renderer->program_set().full_shader_first_use_prewarm_pending_modes(),
              (std::set<int>{ComputeProgramSet::RAYTRACE_MODE_SKY, ComputeProgramSet::RAYTRACE_MODE_UNDERWATER}));
    EXPECT_EQ(renderer_startup_milestones(*renderer).full_shader_variants_ready, true);
    const std::vector<ShaderProgram*> programs = renderer->program_set().raytrace_programs();
    ASSERT_EQ(programs.size(), 9U);
    for (const ShaderProgram* program : programs) {
        EXPECT_EQ(uniform_int(*program, "block_tex"), 1);
        EXPECT_EQ(uniform_int(*program, "item_tex"), 10);
        EXPECT_EQ(uniform_int(*program, "skybox"), 2);
        EXPECT_EQ(uniform_int(*program, "coarse_voxel_volume"), 5);
        EXPECT_EQ(uniform_int(*program, "coarse_scale"), 4);
        EXPECT_EQ(uniform_int(*program, "loaded_max_occupied_y"), INT_MIN);
    }
    EXPECT_EQ(uniform_int(*renderer->quad_program(), "hud_tex"), 3);
}

}  // namespace
}  // namespace voxmire
