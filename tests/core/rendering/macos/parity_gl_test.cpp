// The macOS fragment programs against the compute ray-tracer roots on the generated fixture
// window and scene of the first picture (terrain, a sphere and a box; the camera turned until no
// water is in view, where only the compute normal uniform program bounds its transmission): both
// run for real at 320 x 180 with uniform 1 sample and adaptive 4 samples and must agree on the
// presented 8-bit picture; the sky and underwater variants must agree with the compute modes.
// Both pictures and a difference image are saved under pictures/.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "core/paths.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/macos/shader_variants.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/screenshots.hpp"
#include "support/raytracer_roots.hpp"
#include "support/test_block_ids.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using testing::Camera;
using testing::CenterImages;
using testing::Float3;
using testing::Image;
using testing::ImageTexture;
using testing::RootResources;
using testing::ShaderProbe;
using testing::Texel;

// Every window size, target, viewport and render_size uniform in this bench uses this 320 x 180
// size, so the compute and macOS pictures line up pixel for pixel.
constexpr int PARITY_WIDTH = 320;
constexpr int PARITY_HEIGHT = 180;

// Units of the macOS-only samplers in this bench; the others read the probe bench's units.
constexpr int PARITY_SCENE_DATA_UNIT = 14;
constexpr int PARITY_BLOCK_MATERIAL_UNIT = 15;
// The centre colour and hit metadata units are bound by bind_unit only inside
// macos_adaptive_picture, before the edge pass, and the edge mask unit just before the final pass;
// the compute path binds the same three targets as images 1 to 3 instead.
constexpr int PARITY_CENTER_COLOR_UNIT = 16;
constexpr int PARITY_HIT_METADATA_UNIT = 17;
constexpr int PARITY_EDGE_MASK_UNIT = 18;

std::uint8_t presented_channel(float linear) {
    const double value = std::pow(std::clamp(static_cast<double>(linear), 0.0, 1.0), 1.0 / 2.2);
    return static_cast<std::uint8_t>(std::nearbyint(255.0 * value));
}

// RGBA8 rows top first, from an image whose row 0 is the bottom.
std::vector<std::uint8_t> presented_rows(const Image& image) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(image.width * image.height * 4));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The row is flipped so the output reads top first: with height 180, image row y = 0
            // lands in output row 179.
            const auto at = static_cast<std::size_t>(((image.height - 1 - y) * image.width + x) * 4);
            for (std::size_t k = 0; k < 3; ++k) {
                rows[at + k] = presented_channel(image.at(x, y)[k]);
            }
            // Alpha is forced opaque; compare_and_save only compares the three colour channels, so
            // alpha never counts.
            rows[at + 3] = 255;
        }
    }
    return rows;
}

// rows is taken by value because the SDL surface only wraps this buffer without copying it, so the
// buffer must stay alive until SDL_FreeSurface.
void save_parity_picture(std::vector<std::uint8_t> rows, int width, int height, const std::string& name) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rows.data(), width, height, 32, width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    // The folder sits next to the running executable, found through the Linux /proc/self/exe link,
    // and is created if it is missing.
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "pictures";
    fs::create_directories(folder);
    save_screenshot_surface(*surface, folder / (name + ".png"));
    SDL_FreeSurface(surface);
}

// expect_parity requires within_fraction of at least 0.99 and mean_difference below 1.
struct ParityResult {
    double within_fraction = 0.0;  // pixels with every channel within 3 of 255
    double mean_difference = 0.0;   // over all channels, in 255ths
};

// Compares the presented pictures and saves both with an amplified (x8) difference image.
ParityResult compare_and_save(const Image& compute, const Image& macos, const std::string& name) {
    // Both pictures go through the same gamma and rounding, so agreement is judged on the 8-bit
    // values a player would see, not on the float outputs.
    const auto a = presented_rows(compute);
    const auto b = presented_rows(macos);
    // The difference image starts all 255, so its alpha stays opaque and only the colour channels
    // are overwritten below.
    std::vector<std::uint8_t> difference(a.size(), 255);
    std::size_t within = 0;
    double total = 0.0;
    // The pixel count comes from the compute picture; both pictures here are 320 x 180, so it is
    // 57 600.
    const std::size_t pixels = a.size() / 4;
    for (std::size_t p = 0; p < pixels; ++p) {
        int worst = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // The bytes are widened to int before subtracting, so a darker macOS channel gives a
            // positive difference rather than wrapping.
            const int d = std::abs(int{a[p * 4 + k]} - int{b[p * 4 + k]});
            worst = std::max(worst, d);
            total += d;
            // Differences are scaled by 8 and saturated: a difference of 3 shows as 24, and any
            // difference of 32 or more shows as 255.
            difference[p * 4 + k] = static_cast<std::uint8_t>(std::min(255, d * 8));
        }
        // A pixel counts as within only when its worst channel differs by 3 or less, so one bad
        // channel is enough to fail it.
        within += worst <= 3 ? 1 : 0;
    }
    save_parity_picture(a, compute.width, compute.height, name + "_compute");
    save_parity_picture(b, macos.width, macos.height, name + "_macos");
    save_parity_picture(difference, compute.width, compute.height, name + "_difference");
    // The mean is over every colour channel, 57 600 × 3 = 172 800 values here, and is expressed in
    // 255ths.
    return {static_cast<double>(within) / static_cast<double>(pixels), total / static_cast<double>(pixels * 3)};
}

class MacOSRendererParityGlTest : public ::testing::Test {
protected:
    // window_ is declared first, so it is constructed before scene_data_ and before the material
    // texture is created in the body.
    MacOSRendererParityGlTest()
        : window_(window_options()),
          scene_data_(static_cast<int>(TEXTURE_SCENE_WIDTH), static_cast<int>(TEXTURE_SCENE_ROWS)) {
        // The block material table is uploaded once per fixture and stays bound on unit 15 with
        // the scene data on unit 14; the active unit is then reset to 0 so later binds do not land
        // on either.
        const std::vector<FloatTableRow> table = build_renderer_block_material_table();
        materials_ = create_float_table_texture(table);
        glActiveTexture(GL_TEXTURE0 + PARITY_SCENE_DATA_UNIT);
        glBindTexture(GL_TEXTURE_2D, scene_data_.name());
        glActiveTexture(GL_TEXTURE0 + PARITY_BLOCK_MATERIAL_UNIT);
        glBindTexture(GL_TEXTURE_2D, materials_.name);
        glActiveTexture(GL_TEXTURE0);
        vertex_source_ = load_shader_source(resource_path("assets", "shaders", "macos", "raytracer.vert"));
        fragment_source_ = load_shader_source(resource_path("assets", "shaders", "macos", "raytracer.frag"));
    }
    // Only the material texture is released here; it was created by create_float_table_texture in
    // the constructor.
    ~MacOSRendererParityGlTest() override { release_static_texture(materials_); }

    static testing::TraversalWindowOptions window_options() {
        // A fixed seed and render distance 1 give the same generated terrain on every run, so both
        // renderers draw the same scene.
        testing::TraversalWindowOptions options{.seed = 1337, .render_distance = 1};
        options.window_size = PixelSize{PARITY_WIDTH, PARITY_HEIGHT};
        return options;
    }

    // Places the camera off the centre of the voxel window by fixed horizontal offsets and 3.43
    // above the highest occupied layer, capped four below the window top; for example with max[1]
    // = 64 and an occupied top of 70, y = 60 + 3.43 = 63.43.
    Float3 first_picture_position() const {
        const auto min = window_.min_voxel();
        const auto max = window_.max_voxel();
        const float y =
            static_cast<float>(std::min<std::int64_t>(window_.loaded_max_occupied_y(), max[1] - 4)) + 3.43F;
        return {static_cast<float>(min[0] + max[0]) * 0.5F - 6.69F, y, static_cast<float>(min[2] + max[2]) * 0.5F + 9.27F};
    }

    // Projects the camera direction onto the horizontal plane, walks that far and scans that
    // column down from the window top until it finds a non-zero block; the result is the centre of
    // the column on top of that block.
    Float3 ground_ahead(float distance) const {
        const Float3 flat = testing::unit({camera_.dir[0], 0.0F, camera_.dir[2]});
        const int x = static_cast<int>(std::floor(camera_.pos[0] + flat[0] * distance));
        const int z = static_cast<int>(std::floor(camera_.pos[2] + flat[2] * distance));
        int y = window_.max_voxel()[1] - 1;
        // If the column is empty, the scan stops at min_voxel()[1] and the result sits one above
        // the window floor.
        while (y > window_.min_voxel()[1] && window_.block({x, y, z}) == 0) {
            --y;
        }
        return {static_cast<float>(x) + 0.5F, static_cast<float>(y + 1), static_cast<float>(z) + 0.5F};
    }

    // The first picture's camera, turned about the vertical until no water is in view, with the
    // sphere and box placed ahead of it as in the first picture.
    void place_camera_and_primitives() {
        // Each heading looks down at the same slope (y = -0.5) and differs only in its horizontal
        // part; they are tried in order and the first one that shows no water is kept.
        const std::array<Float3, 8> headings{{{0.45F, -0.5F, -0.75F},
                                              {-0.45F, -0.5F, -0.75F},
                                              {0.45F, -0.5F, 0.75F},
                                              {-0.45F, -0.5F, 0.75F},
                                              {0.75F, -0.5F, 0.45F},
                                              {-0.75F, -0.5F, 0.45F},
                                              {0.75F, -0.5F, -0.45F},
                                              {-0.75F, -0.5F, -0.45F}}};
        for (const Float3& heading : headings) {
            camera_ = testing::look_along(first_picture_position(), heading);
            // The check runs at a quarter of the parity size (80 x 45); if no heading passes,
            // camera_ keeps the last heading and the test's full-size water check fails.
            if (water_pixels(80, 45) == 0) {
                break;
            }
        }
        // The sphere's centre is 1.6 above the ground with radius 1.3, so its bottom floats 0.3
        // above the ground 10 ahead; the box is 16 ahead and shifted 3 along x.
        const Float3 sphere_ground = ground_ahead(10.0F);
        spheres_.emplace_back(Vec3f{sphere_ground[0], sphere_ground[1] + 1.6F, sphere_ground[2]}, 1.3F,
                              Vec3f{0.8F, 0.3F, 0.2F});
        const Float3 box_ground = ground_ahead(16.0F);
        boxes_.push_back(std::make_shared<Box>(Vec3f{box_ground[0] + 3.0F, box_ground[1] + 1.2F, box_ground[2]},
                                               Vec3f{1.5F, 2.0F, 1.0F}, Vec3f{0.2F, 0.4F, 0.8F}));
        const auto sphere = spheres_[0].get_data();
        // The compute programs read the primitives from resources_ slots 2 and 3, while the macOS
        // programs read the scene-data bands written below, so both sides must get the same sphere
        // and box.
        resources_.upload(2, sphere.data(), sphere.size() * sizeof(float));
        const auto box = boxes_[0]->get_data();
        resources_.upload(3, box.data(), box.size() * sizeof(float));
        const SharedBytes sphere_band = pack_items_as_float_texture_bytes(spheres_, SPHERE_ROWS, SPHERE_CAPACITY, "spheres");
        // Each band starts at column 0 of its category's first row and is as wide as the number of
        // items, one column per item.
        scene_data_.write(sphere_band.span(), 0, static_cast<int>(TEXTURE_SCENE_SPHERE_ROW),
                          static_cast<int>(spheres_.size()),
                          static_cast<int>(SPHERE_ROWS));
        const SharedBytes box_band = pack_items_as_float_texture_bytes(boxes_, BOX_ROWS, BOX_CAPACITY, "boxes");
        scene_data_.write(box_band.span(), 0, static_cast<int>(TEXTURE_SCENE_BOX_ROW), static_cast<int>(boxes_.size()),
                          static_cast<int>(BOX_ROWS));
    }

    // Renders the compute adaptive centre pass from the current camera_ and counts metadata words
    // whose low byte is 2, the value this bench treats as water; it must run after camera_ is set.
    long water_pixels(int width, int height) {
        const CenterImages centre = testing::render_center(*compute_root("raytracer_adaptive_center_normal.comp"), width, height);
        return std::count_if(centre.metadata.begin(), centre.metadata.end(),
                             [](std::uint32_t word) { return (word & 255U) == 2U; });
    }

    // The probe bench's uniforms on any program, primitives counted.
    void configure_program(ShaderProbe& probe, int samples, bool underwater) {
        // num_spheres and num_boxes come from the fixture's vectors, so programs configured before
        // place_camera_and_primitives see no primitives.
        testing::configure(probe, window_, resources_, testing::daylight_frame());
        testing::set_camera(probe, camera_);
        probe.set_int("num_spheres", static_cast<std::int32_t>(spheres_.size()));
        probe.set_int("num_boxes", static_cast<std::int32_t>(boxes_.size()));
        probe.set_int("antialiasing_samples", samples);
        probe.set_int("camera_underwater", underwater ? 1 : 0);
    }

    // Each call builds a fresh program configured with the current camera_, primitives, sample
    // count and underwater flag.
    std::unique_ptr<ShaderProbe> compute_root(std::string_view asset, int samples = 1, bool underwater = false) {
        auto probe = std::make_unique<ShaderProbe>(testing::build_root(asset));
        configure_program(*probe, samples, underwater);
        return probe;
    }

    // A macOS variant with the bench's uniforms, its samplers on the bench's units.
    std::unique_ptr<GlShaderProgram> macos_program(std::size_t variant_index, int samples, bool adaptive,
                                                   bool underwater) {
        // Variant indices 0, 1, 2 and 3 are paired in this file with the normal, underwater, sky
        // and adaptive centre compute programs.
        const MacOSRaytracerVariant variant = macos_raytracer_variants(true)[variant_index];
        auto program =
            GlShaderProgram::graphics(vertex_source_, build_macos_raytracer_fragment(fragment_source_, variant).source);
        // The probe borrows the graphics program's GL name, so the probe bench's uniform setters
        // configure this program exactly like a compute root.
        ShaderProbe probe(RawComputeProgram::borrow_existing(program->glo(), nullptr));
        configure_program(probe, samples, underwater);
        // Each sampler uniform is set to the unit where the probe bench or this fixture keeps that
        // texture; units 14 to 18 are this file's own.
        const std::array<std::pair<const char*, int>, 16> samplers{{
            {"block_tex", 1},
            {"skybox", 2},
            {"voxel_volume", 4},
            {"coarse_voxel_volume", 5},
            {"column_top_y_texture", 6},
            {"cloud_density_texture", 7},
            {"sky_column_top_y_texture", 8},
            {"block_light_volume", 9},
            {"item_tex", 10},
            {"sky_light_volume", 11},
            {"fluid_state_volume", 13},
            {"scene_data_tex", PARITY_SCENE_DATA_UNIT},
            {"block_material_tex", PARITY_BLOCK_MATERIAL_UNIT},
            {"adaptive_center_color_tex", PARITY_CENTER_COLOR_UNIT},
            {"adaptive_hit_metadata_tex", PARITY_HIT_METADATA_UNIT},
            {"adaptive_edge_mask_tex", PARITY_EDGE_MASK_UNIT},
        }};
        for (const auto& [name, unit] : samplers) {
            probe.set_int(name, unit);
        }
        probe.set_ivec2("render_size", {PARITY_WIDTH, PARITY_HEIGHT});
        probe.set_int("adaptive_antialiasing_enabled", adaptive ? 1 : 0);
        return program;
    }

    // One full-screen pass of a macOS program into the given colour attachments.
    void draw_macos_pass(GlShaderProgram& program, std::initializer_list<GLuint> attachments) {
        // A temporary framebuffer is built for every pass, with the given textures attached to
        // colour attachments 0, 1 and so on in list order, so the centre pass writes colour to the
        // first target and metadata to the second.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        std::vector<GLenum> buffers;
        for (const GLuint texture : attachments) {
            const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(buffers.size());
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
            buffers.push_back(attachment);
        }
        glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, PARITY_WIDTH, PARITY_HEIGHT);
        // The renderer creates a vertex array for this program, a four-vertex strip covering the
        // viewport, and it is deleted after the single draw.
        const unsigned int vao = window_.renderer()._create_fullscreen_quad_vao(program);
        program.use();
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vao);
        // The default framebuffer is restored before the temporary one is deleted, so later reads
        // and clears do not target a deleted name.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
    }

    // Uniform mode uses one sample with adaptive antialiasing off.
    Image macos_uniform_picture(std::size_t variant_index, bool underwater = false) {
        const auto program = macos_program(variant_index, 1, false, underwater);
        const ImageTexture output(GL_RGBA32F, PARITY_WIDTH, PARITY_HEIGHT);
        draw_macos_pass(*program, {output.name()});
        // The program is released before the read; the output texture stays alive until this
        // function returns.
        program->release();
        return output.read_rgba();
    }

    // Three passes in order: variant 3 writes centre colour and metadata, the edge program reads
    // them on units 16 and 17 and writes the mask, and variant 0 reads the mask on unit 18; each
    // pass's inputs are bound before it draws.
    Image macos_adaptive_picture() {
        const ImageTexture color(GL_RGBA32F, PARITY_WIDTH, PARITY_HEIGHT);
        const ImageTexture metadata(GL_R32UI, PARITY_WIDTH, PARITY_HEIGHT);
        const ImageTexture mask(GL_R8UI, PARITY_WIDTH, PARITY_HEIGHT);
        const ImageTexture output(GL_RGBA32F, PARITY_WIDTH, PARITY_HEIGHT);
        const auto center = macos_program(3, 4, true, false);
        draw_macos_pass(*center, {color.name(), metadata.name()});
        center->release();
        // The edge program gets its uniforms directly rather than through configure_program, since
        // it needs only its two input units and the render size.
        auto edge = GlShaderProgram::graphics(
            vertex_source_, load_shader_source(resource_path("assets", "shaders", "macos", "adaptive_edge.frag")));
        edge->set_uniform("adaptive_center_color_tex", PARITY_CENTER_COLOR_UNIT);
        edge->set_uniform("adaptive_hit_metadata_tex", PARITY_HIT_METADATA_UNIT);
        edge->set_uniform("render_size", std::array<std::int64_t, 2>{PARITY_WIDTH, PARITY_HEIGHT});
        bind_unit(PARITY_CENTER_COLOR_UNIT, color.name());
        bind_unit(PARITY_HIT_METADATA_UNIT, metadata.name());
        draw_macos_pass(*edge, {mask.name()});
        edge->release();
        bind_unit(PARITY_EDGE_MASK_UNIT, mask.name());
        // Colour and metadata remain bound on units 16 and 17 during this final pass alongside the
        // mask.
        const auto final_program = macos_program(0, 4, true, false);
        draw_macos_pass(*final_program, {output.name()});
        final_program->release();
        return output.read_rgba();
    }

    // The compute path mirrors the macOS one: centre dispatch into images 1 and 2, edge dispatch
    // into image 3, then the adaptive final program; the three targets live until this function
    // returns, so their image bindings stay valid through render_final.
    Image compute_adaptive_picture() {
        const ImageTexture color(GL_RGBA32F, PARITY_WIDTH, PARITY_HEIGHT);
        const ImageTexture metadata(GL_R32UI, PARITY_WIDTH, PARITY_HEIGHT);
        const ImageTexture mask(GL_R8UI, PARITY_WIDTH, PARITY_HEIGHT);
        color.bind_image(1, GL_RGBA32F);
        metadata.bind_image(2, GL_R32UI);
        mask.bind_image(3, GL_R8UI);
        testing::dispatch(*compute_root("raytracer_adaptive_center_normal.comp", 4), PARITY_WIDTH, PARITY_HEIGHT);
        ShaderProbe edge(RawComputeProgram::from_source(
            load_shader_source(testing::production_shader_path("adaptive_edge.comp"))));
        testing::dispatch(edge, PARITY_WIDTH, PARITY_HEIGHT);
        return testing::render_final(*compute_root("raytracer_final_adaptive_normal.comp", 4), PARITY_WIDTH,
                                     PARITY_HEIGHT);
    }

    // Single-level targets sample only with nearest filtering (the bench's images have none set).
    static void bind_unit(int unit, GLuint texture) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, texture);
        // Without these filters, sampling the targets would use the default minification filter,
        // which expects mipmaps these textures do not have.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glActiveTexture(GL_TEXTURE0);
    }

    testing::TraversalWindow window_;
    RootResources resources_;
    // Sized TEXTURE_SCENE_WIDTH x TEXTURE_SCENE_ROWS; it starts without primitives until
    // place_camera_and_primitives writes the sphere and box bands.
    GpuFloatTexture scene_data_;
    StaticTexture materials_{};
    std::string vertex_source_;
    std::string fragment_source_;
    // Set by place_camera_and_primitives and overwritten by the sky and underwater test; every
    // configure_program call reads its current value.
    Camera camera_{};
    std::vector<Sphere> spheres_;
    std::vector<std::shared_ptr<Box>> boxes_;
};

// For 57 600 pixels, at most 576 may differ by more than 3 in some channel, and the mean channel
// difference must stay below one 255th.
void expect_parity(const ParityResult& result, const std::string& name) {
    EXPECT_GE(result.within_fraction, 0.99) << name;
    EXPECT_LT(result.mean_difference, 1.0) << name;
}

TEST_F(MacOSRendererParityGlTest, FirstPictureAgreesWithTheComputePrograms) {
    place_camera_and_primitives();
    // The heading was chosen on an 80 x 45 render; this repeats the check at full size, where thin
    // water could still show.
    ASSERT_EQ(water_pixels(PARITY_WIDTH, PARITY_HEIGHT), 0) << "no heading keeps water out of view";

    const Image compute_uniform =
        testing::render_final(*compute_root("raytracer_final_uniform_normal.comp"), PARITY_WIDTH, PARITY_HEIGHT);
    const Image macos_uniform = macos_uniform_picture(0);
    expect_parity(compare_and_save(compute_uniform, macos_uniform, "macos_parity_uniform_1"), "uniform 1 sample");

    const Image compute_adaptive = compute_adaptive_picture();
    const Image macos_adaptive = macos_adaptive_picture();
    expect_parity(compare_and_save(compute_adaptive, macos_adaptive, "macos_parity_adaptive_4"), "adaptive 4 samples");
    // Refinement changed the picture: adaptive 4 is not the 1-sample picture.
    EXPECT_NE(presented_rows(macos_adaptive), presented_rows(macos_uniform));
}

TEST_F(MacOSRendererParityGlTest, SkyAndUnderwaterVariantsAgreeWithTheComputeModes) {
    place_camera_and_primitives();
    // The primitives stay where the downward camera placed them; only the view turns upward (y =
    // 0.8) for the sky programs.
    camera_ = testing::look_along(first_picture_position(), {0.3F, 0.8F, -0.5F});
    const Image compute_sky =
        testing::render_final(*compute_root("raytracer_final_uniform_sky.comp"), PARITY_WIDTH, PARITY_HEIGHT);
    expect_parity(compare_and_save(compute_sky, macos_uniform_picture(2), "macos_parity_sky"), "sky");

    // Both underwater programs are forced into underwater mode by their flags, independent of
    // where the camera actually is; this camera uses the first of the eight headings.
    camera_ = testing::look_along(first_picture_position(), {0.45F, -0.5F, -0.75F});
    const Image compute_underwater = testing::render_final(
        *compute_root("raytracer_final_uniform_underwater.comp", 1, true), PARITY_WIDTH, PARITY_HEIGHT);
    expect_parity(compare_and_save(compute_underwater, macos_uniform_picture(1, true), "macos_parity_underwater"),
                  "underwater");
}

}  // namespace
}  // namespace voxmire
