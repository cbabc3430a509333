/*
 * Checks the compute-shader registry, which maps antialiasing settings to a shader family and
 * lists each family's variants in a fixed order. It also checks the binary-cache entries built
 * from that registry. Family text parses case-sensitively, and an unknown family or mode throws
 * ArgumentError with the rejected text quoted.
 */
#include "core/rendering/compute_shader_variants.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Collects diagnostic names in order so whole registry lists compare in one assertion.
std::vector<std::string_view> names_of(const std::vector<ComputeShaderVariant>& variants) {
    std::vector<std::string_view> names;
    for (const ComputeShaderVariant& variant : variants) {
        names.push_back(variant.diagnostic_name);
    }
    return names;
}

TEST(ComputeShaderVariantsTest, FamiliesParseCaseSensitively) {
    EXPECT_EQ(compute_shader_family_from_text("adaptive"), ComputeShaderFamily::ADAPTIVE);
    EXPECT_EQ(compute_shader_family_from_text("uniform"), ComputeShaderFamily::UNIFORM);
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { compute_shader_family_from_text("ADAPTIVE"); }),
              "'ADAPTIVE' is not a valid ComputeShaderFamily");
    EXPECT_THROW(compute_shader_family_from_text("none"), ArgumentError);
    // With two families, the inactive family of one is always the other.
    EXPECT_EQ(inactive_compute_shader_family(ComputeShaderFamily::UNIFORM), ComputeShaderFamily::ADAPTIVE);
    EXPECT_EQ(inactive_compute_shader_family(compute_shader_family_from_text("adaptive")), ComputeShaderFamily::UNIFORM);
}

TEST(ComputeShaderVariantsTest, FamilyFollowsModeAndSamples) {
    struct Case {
        std::string_view mode;
        std::int64_t samples;
        ComputeShaderFamily family;
    };
    // ADAPTIVE only when the mode is adaptive and samples exceed 1: adaptive with 1 sample,
    // uniform, and off all give UNIFORM, whatever the sample count.
    const Case cases[] = {
        {"adaptive", 2, ComputeShaderFamily::ADAPTIVE}, {"adaptive", 4, ComputeShaderFamily::ADAPTIVE},
        {"adaptive", 1, ComputeShaderFamily::UNIFORM},  {"uniform", 4, ComputeShaderFamily::UNIFORM},
        {"off", 8, ComputeShaderFamily::UNIFORM},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(compute_shader_family_for_antialiasing(entry.mode, entry.samples), entry.family)
            << entry.mode << " " << entry.samples;
    }
    EXPECT_EQ(compute_shader_family_for_antialiasing(AntialiasingMode::ADAPTIVE), ComputeShaderFamily::ADAPTIVE);
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { compute_shader_family_for_antialiasing("fast", 2); }),
              "'fast' is not a valid AntialiasingMode");
}

TEST(ComputeShaderVariantsTest, TheRegistryListsEveryVariantOnceInOrder) {
    EXPECT_EQ(names_of(compute_shader_variants_for_family(ComputeShaderFamily::UNIFORM)),
              (std::vector<std::string_view>{"raytracer.final.uniform.normal", "raytracer.final.uniform.underwater",
                                             "raytracer.final.uniform.sky"}));
    EXPECT_EQ(names_of(compute_shader_variants_for_family(ComputeShaderFamily::ADAPTIVE)),
              (std::vector<std::string_view>{"raytracer.final.adaptive.normal", "raytracer.final.adaptive.underwater",
                                             "raytracer.final.adaptive.sky", "raytracer.center.normal",
                                             "raytracer.center.underwater", "raytracer.center.sky", "adaptive_edge"}));
    // The raytracer list holds the 9 raytracer variants of both families and leaves out
    // adaptive_edge.
    EXPECT_EQ(compute_raytracer_variant_names(),
              (std::vector<std::string_view>{
                  "raytracer.final.uniform.normal", "raytracer.final.uniform.underwater", "raytracer.final.uniform.sky",
                  "raytracer.final.adaptive.normal", "raytracer.final.adaptive.underwater",
                  "raytracer.final.adaptive.sky", "raytracer.center.normal", "raytracer.center.underwater",
                  "raytracer.center.sky"}));

    const std::vector<ShaderBinaryVariantEntry> entries = compute_shader_binary_variant_entries();
    std::set<std::string_view> distinct;
    for (const ShaderBinaryVariantEntry& entry : entries) {
        distinct.insert(entry.diagnostic_name);
    }
    // Ten distinct names in ten entries means no variant is listed twice: 3 UNIFORM plus 7
    // ADAPTIVE.
    EXPECT_EQ(distinct.size(), 10u);
    EXPECT_EQ(entries.size(), 10u);
    EXPECT_FALSE(distinct.contains("raytracer.startup.basic"));
    // Each entry is a diagnostic name, a .comp source file and the renderer attribute that holds
    // the program.
    EXPECT_EQ(entries.front(), (ShaderBinaryVariantEntry{"raytracer.final.uniform.normal",
                                                         "raytracer_final_uniform_normal.comp",
                                                         "compute_prog_final_uniform_normal"}));
    EXPECT_EQ(entries.back(), (ShaderBinaryVariantEntry{"adaptive_edge", "adaptive_edge.comp", "adaptive_edge_prog"}));
    // Index 6 is the first center variant, after the 3 uniform and 3 final adaptive entries.
    EXPECT_EQ(entries[6], (ShaderBinaryVariantEntry{"raytracer.center.normal", "raytracer_adaptive_center_normal.comp",
                                                    "compute_prog_adaptive_center_normal"}));
    // The startup variant is left out of the cached list but can still be turned into an entry of
    // the same shape.
    EXPECT_EQ(compute_startup_basic_variant().as_binary_cache_entry(),
              (ShaderBinaryVariantEntry{"raytracer.startup.basic", "raytracer_startup_basic.comp",
                                        "compute_prog_startup_basic"}));
}

}  // namespace
}  // namespace voxmire
