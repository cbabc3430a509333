// The compute renderer as the family loader's host on a real window, with fixture ray tracers
// in a real cache folder: an install switches the selected programs from the start-up basic
// program to the family, a second family replaces the first, and a miss changes nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "core/rendering/compute_shader_binary_loader.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/shader_compiler/raw_opengl.hpp"
#include "core/shader_compiler/shader_program.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/log_capture.hpp"

namespace voxmire {
namespace {

class ComputeRendererFamilyHostGlTest : public ::testing::Test {
protected:
    // Writes every member of `family` into the cache folder the renderer reads.
    void fill_cache(ComputeShaderFamily family) {
        const auto gl = std::make_shared<RawOpenGL>();
        for (const ShaderBinaryVariantEntry& entry : compute_shader_binary_variant_entries_for_family(family)) {
            // Each entry is stored under its diagnostic name, built from the source the family
            // renderer gives for its shader name, so a later preflight or load of `family` finds
            // every member in the folder.
            write_compute_program_binary_cache(
                entry.diagnostic_name, families()._compute_program_binary_cache_source(entry.shader_name), gl,
                shader_binary_cache_dir());
        }
    }

    // Steps until a step installs; the number of that step, or 0 when the attempt ended without.
    int steps_to_install() {
        // The loop stops as soon as no load is pending, so a load that ends or gives up without
        // installing yields 0. `step` counts calls to the loader, starting at 1.
        for (int step = 1; families().has_pending_full_shader_binary_cache_load(); ++step) {
            // Only the step that completes the install returns true. Every earlier step returns
            // false and the loop goes on.
            if (families().load_next_full_shader_binary_cache_variant()) {
                return step;
            }
        }
        return 0;
    }

    ShaderFamilyRenderer& families() { return renderer().shader_family_renderer(); }
    ComputeRenderer& renderer() { return *harness_.renderer; }

    // Checks the renderer after `family` is installed. It must be ready, no longer deferred and
    // off the start-up program, and each family slot must hold exactly the program the loader
    // recorded for that entry. The other family's slots must be empty, and sky and underwater must
    // await their first-use prewarm.
    void expect_installed(ComputeShaderFamily family) {
        EXPECT_TRUE(renderer().full_shader_variants_ready());
        EXPECT_EQ(renderer().loaded_compute_shader_family(), family);
        EXPECT_FALSE(renderer().defer_full_shader_compile());
        EXPECT_FALSE(renderer().startup_basic_program_active());
        const auto& artifacts = renderer().shader_binary_loader().full_shader_binary_artifacts();
        for (const ShaderBinaryVariantEntry& entry : compute_shader_binary_variant_entries_for_family(family)) {
            ShaderProgram* program = renderer().compute_program(entry.attribute_name);
            // An ASSERT in a helper returns only from the helper, so a missing slot skips the
            // remaining checks while the calling test runs on.
            ASSERT_NE(program, nullptr) << entry.attribute_name;
            // Artifacts are keyed by diagnostic name, slots by attribute name. Equal GL ids show
            // the slot holds the loaded binary itself.
            EXPECT_EQ(artifacts.at(std::string(entry.diagnostic_name)).program_id, program->glo());
        }
        for (const ShaderBinaryVariantEntry& entry :
             compute_shader_binary_variant_entries_for_family(inactive_compute_shader_family(family))) {
            // Empty inactive slots show that an install clears what the previous family left,
            // which the second install in the first test depends on.
            EXPECT_EQ(renderer().compute_program(entry.attribute_name), nullptr) << entry.attribute_name;
        }
        // `compute_prog` is the selected program. After an install it is the family's final normal
        // variant, e.g. compute_prog_final_uniform_normal.
        EXPECT_EQ(renderer().compute_program("compute_prog"),
                  renderer().compute_program(fmt::format("compute_prog_final_{}_normal", to_text(family))));
        // The start-up program stays loaded after an install, though it is no longer selected.
        EXPECT_NE(renderer().compute_program("compute_prog_startup_basic"), nullptr);
        EXPECT_EQ(renderer().program_set().full_shader_first_use_prewarm_pending_modes(),
                  (std::set<int>{ComputeProgramSet::RAYTRACE_MODE_SKY, ComputeProgramSet::RAYTRACE_MODE_UNDERWATER}));
    }

    testing::ComputeRendererHarness harness_{2, 1};
};

TEST_F(ComputeRendererFamilyHostGlTest, FamiliesInstallIntoTheRenderersSlotsAndReplaceEachOther) {
    EXPECT_TRUE(families().supports_compute_shader_families());
    // Before any install the start-up program comes from a cache entry, and the family renderer
    // reports that same entry.
    ASSERT_TRUE(renderer().startup_basic_program_preparation().has_value());
    EXPECT_EQ(families().startup_basic_cache_entry(), renderer().startup_basic_program_preparation()->cache_entry);
    EXPECT_TRUE(families().startup_basic_cache_entry().has_value());
    EXPECT_FALSE(families().is_compute_shader_family_ready(ComputeShaderFamily::UNIFORM));

    fill_cache(ComputeShaderFamily::UNIFORM);
    // The uniform load starts through a preflight, the adaptive one below through
    // begin_compute_shader_family_binary_cache_load directly. Both leave a load pending for
    // steps_to_install.
    ASSERT_TRUE(families().preflight_compute_shader_family_binary_cache(ComputeShaderFamily::UNIFORM));
    EXPECT_EQ(steps_to_install(), 3);
    expect_installed(ComputeShaderFamily::UNIFORM);
    EXPECT_TRUE(families().is_compute_shader_family_ready(ComputeShaderFamily::UNIFORM));
    EXPECT_FALSE(families().is_compute_shader_family_ready(ComputeShaderFamily::ADAPTIVE));

    fill_cache(ComputeShaderFamily::ADAPTIVE);
    ASSERT_TRUE(families().begin_compute_shader_family_binary_cache_load(ComputeShaderFamily::ADAPTIVE));
    // The adaptive family goes in over the uniform one. expect_installed then also proves the
    // uniform slots were emptied.
    EXPECT_EQ(steps_to_install(), 14);
    expect_installed(ComputeShaderFamily::ADAPTIVE);
}

TEST_F(ComputeRendererFamilyHostGlTest, AMissLeavesTheStartupBasicProgramSelected) {
    ShaderProgram* startup = renderer().compute_program("compute_prog_startup_basic");
    ASSERT_NE(startup, nullptr);
    const std::string log = testing::capture_log_output([&] {
        // Nothing has been written to the cache, so the preflight fails and logs how many of the
        // three structural candidates it found.
        EXPECT_FALSE(families().preflight_compute_shader_family_binary_cache(ComputeShaderFamily::UNIFORM));
    });
    EXPECT_NE(log.find("Full shader binary preflight found 0/3 structural candidate(s)"), std::string::npos) << log;
    // A failed preflight starts no load, keeps deferral on and leaves `compute_prog` on the
    // start-up program.
    EXPECT_FALSE(families().has_pending_full_shader_binary_cache_load());
    EXPECT_FALSE(renderer().full_shader_variants_ready());
    EXPECT_TRUE(renderer().defer_full_shader_compile());
    EXPECT_EQ(renderer().compute_program("compute_prog"), startup);
    // The preflight result is kept even on a miss, with each of the three candidates counted as
    // missed.
    ASSERT_TRUE(families().full_shader_binary_cache_preflight().has_value());
    EXPECT_EQ(families().full_shader_binary_cache_preflight()->miss_count(), 3);
}

}  // namespace
}  // namespace voxmire
