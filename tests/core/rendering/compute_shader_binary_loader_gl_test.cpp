// The family loader on a real driver and real cache files, with a host that only keeps slots:
// the step at which a family installs, misses, driver rejections, and the begin rules.
#include "core/rendering/compute_shader_binary_loader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "core/shader_compiler/raw_opengl.hpp"
#include "support/gl_context.hpp"
#include "support/log_capture.hpp"
#include "support/shader_family_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using testing::FakeShaderFamilyHost;

// Fixture with a live GL context, freshly written fixture shaders, and a cache filled for all ten
// variants. The host only records slots and calls, so each test reads installs and side effects
// back from host_.calls, host_.slots and the loader's metrics.
class ComputeShaderBinaryLoaderGlTest : public ::testing::Test {
protected:
    // The body runs after every member is built, so the cache is filled through the constructed
    // loader_ with the context current. cached_ keeps each written pair by diagnostic name, so
    // tests can delete or corrupt one of them.
    ComputeShaderBinaryLoaderGlTest() {
        testing::write_fixture_shader_files(shaders_.path());
        cached_ = testing::fill_fixture_cache(loader_, cache_.path(), compute_shader_binary_variant_entries());
    }

    // Diagnostic names in registry order; back() is the family's last member, whose load line the
    // install test looks for in the log.
    static std::vector<std::string> member_names(ComputeShaderFamily family) {
        std::vector<std::string> names;
        for (const auto& entry : compute_shader_binary_variant_entries_for_family(family)) {
            names.emplace_back(entry.diagnostic_name);
        }
        return names;
    }

    // Runs `count` steps and returns the 1-based numbers of the steps that returned true.
    std::vector<int> steps(int count) {
        std::vector<int> true_steps;
        for (int step = 1; step <= count; ++step) {
            // Every call counts as a step whether or not it returns true, so the returned step
            // numbers line up with the preflight-then-load schedule.
            if (loader_.load_next_full_shader_binary_cache_variant()) {
                true_steps.push_back(step);
            }
        }
        return true_steps;
    }

    // Checks a completed install. Each member's attribute slot holds a program that runs and
    // returns its own marker. The loader's artifact has the same GL name and attribute, and its
    // cache key is the stem of the metadata file that was written.
    void expect_family_installed(ComputeShaderFamily family) {
        EXPECT_EQ(host_.family, family);
        EXPECT_TRUE(host_.ready);
        for (const auto& entry : compute_shader_binary_variant_entries_for_family(family)) {
            ShaderProgram* program = host_.program(std::string(entry.attribute_name));
            ASSERT_NE(program, nullptr) << entry.attribute_name;
            EXPECT_EQ(testing::run_fixture_program(*program), testing::fixture_program_marker(entry.diagnostic_name));
            const LoadedShaderBinaryArtifact& artifact =
                loader_.full_shader_binary_artifacts().at(std::string(entry.diagnostic_name));
            const ShaderBinaryCacheEntry& written = cached_.at(std::string(entry.diagnostic_name));
            EXPECT_EQ(artifact.program_id, program->glo());
            EXPECT_EQ(artifact.renderer_attribute, entry.attribute_name);
            EXPECT_EQ(artifact.cache_key, written.metadata_path.stem().string());
        }
        // The artifact map holds only the current family: 3 after UNIFORM and 7 after ADAPTIVE. A
        // switch must therefore drop the previous family's entries.
        EXPECT_EQ(loader_.full_shader_binary_artifacts().size(), member_names(family).size());
    }

    // Declared first, so the context is created before the loader and destroyed after it, because
    // members are destroyed in reverse order.
    testing::HiddenGlContext context_;
    testing::TempDir shaders_;
    testing::TempDir cache_;
    FakeShaderFamilyHost host_;
    ComputeShaderBinaryLoader loader_{host_, {.shader_dir = shaders_.path(), .cache_dir = cache_.path(), .raw_opengl_factory = nullptr}};
    std::map<std::string, ShaderBinaryCacheEntry> cached_;
};

TEST_F(ComputeShaderBinaryLoaderGlTest, AFamilyInstallsOnItsLastLoadStepOnly) {
    // UNIFORM is installed first and ADAPTIVE second, so the second pass replaces an installed
    // family.
    for (const ComputeShaderFamily family : {ComputeShaderFamily::UNIFORM, ComputeShaderFamily::ADAPTIVE}) {
        SCOPED_TRACE(std::string(to_text(family)));
        const int members = static_cast<int>(member_names(family).size());
        std::string log;
        ASSERT_TRUE(loader_.begin_compute_shader_family_binary_cache_load(family));
        // Two steps per member: for UNIFORM (3 members) only step 6 returns true, and for ADAPTIVE
        // (7 members) only step 14.
        log = testing::capture_log_output([&] { EXPECT_EQ(steps(2 * members), std::vector<int>{2 * members}); });
        EXPECT_FALSE(loader_.has_pending_full_shader_binary_cache_load());
        expect_family_installed(family);
        EXPECT_NE(log.find(fmt::format("Loaded {} shader family binary cache over ", to_text(family))),
                  std::string::npos);
        EXPECT_NE(log.find("Loaded shader binary cache variant " + member_names(family).back() + " in "),
                  std::string::npos);
    }
    // The last five host calls are the ADAPTIVE install sequence in this order. Installing
    // replaced the uniform slots, so the uniform program lookup below finds nothing.
    EXPECT_EQ(host_.calls.back(), "mark_prewarm");
    const std::vector<std::string> install_calls(host_.calls.end() - 5, host_.calls.end());
    EXPECT_EQ(install_calls, (std::vector<std::string>{"replace:adaptive", "clear_defer", "sync_targets",
                                                       "static_bindings", "mark_prewarm"}));
    EXPECT_EQ(host_.program("compute_prog_final_uniform_normal"), nullptr);
    EXPECT_EQ(loader_.shader_binary_load_metrics().full_successes, 2);
    // The successes count both installs (2), but the loaded-variant count is 7, the ADAPTIVE size,
    // not 3 + 7.
    EXPECT_EQ(loader_.shader_binary_load_metrics().full_loaded_variants, 7);
    EXPECT_FALSE(host_.defer);
}

TEST_F(ComputeShaderBinaryLoaderGlTest, AfterAWholeFamilyPreflightTheFamilyInstallsOnTheNthStep) {
    // The family is given as text here. A whole-family preflight leaves a load pending but no
    // preflight pending, with all 7 members as candidates.
    EXPECT_TRUE(loader_.preflight_compute_shader_family_binary_cache("adaptive"));
    EXPECT_TRUE(loader_.has_pending_full_shader_binary_cache_load());
    EXPECT_FALSE(loader_.has_pending_full_shader_binary_cache_preflight());
    EXPECT_EQ(loader_.full_shader_binary_cache_preflight()->candidate_count(), 7);
    // The load uses the bytes the preflight verified, whatever happens to the files meanwhile.
    for (const auto& name : member_names(ComputeShaderFamily::ADAPTIVE)) {
        // Deleting every binary after the preflight must not stop the load.
        fs::remove(cached_.at(name).binary_path);
    }
    // With the preflight already done, only the 7 load steps remain, and the install happens on
    // the seventh.
    EXPECT_EQ(steps(7), std::vector<int>{7});
    expect_family_installed(ComputeShaderFamily::ADAPTIVE);

    // An installed family: nothing to begin, the preflight answers yes, a step without an
    // attempt reports the installed programs.
    EXPECT_FALSE(loader_.begin_compute_shader_family_binary_cache_load(ComputeShaderFamily::ADAPTIVE));
    EXPECT_TRUE(loader_.preflight_compute_shader_family_binary_cache(ComputeShaderFamily::ADAPTIVE));
    EXPECT_TRUE(loader_.load_next_full_shader_binary_cache_variant());
    // Still 1, so neither the preflight nor the step after the install started a new attempt.
    EXPECT_EQ(loader_.shader_binary_load_metrics().full_attempts, 1);
}

TEST_F(ComputeShaderBinaryLoaderGlTest, OneMissAmongSevenCancelsAfterThePreflightAndLoadsNothing) {
    // Removing one metadata file makes that member fail the structural preflight; its binary file
    // stays.
    fs::remove(cached_.at("raytracer.center.underwater").metadata_path);
    ASSERT_TRUE(loader_.begin_compute_shader_family_binary_cache_load(ComputeShaderFamily::ADAPTIVE));
    // The 7 preflight steps run in full, one per member, before the miss is acted on; after 6 the
    // preflight is still pending.
    EXPECT_TRUE(steps(6).empty());
    EXPECT_TRUE(loader_.has_pending_full_shader_binary_cache_preflight());
    // The seventh step ends the attempt without loading anything and logs 6 of 7 candidates.
    const std::string log = testing::capture_log_output([&] { EXPECT_TRUE(steps(1).empty()); });
    EXPECT_FALSE(loader_.has_pending_full_shader_binary_cache_load());
    EXPECT_NE(log.find("Full shader binary preflight found 6/7 structural candidate(s) in "), std::string::npos);

    const ShaderBinaryLoadMetrics& metrics = loader_.shader_binary_load_metrics();
    EXPECT_EQ(metrics.last_failure, "full shader binary preflight misses: raytracer.center.underwater:metadata_missing");
    EXPECT_EQ(metrics.full_failures, 1);
    EXPECT_EQ(metrics.full_preflight_misses, 1);
    EXPECT_EQ(metrics.full_preflight_miss_reasons,
              (std::map<std::string, std::string>{{"raytracer.center.underwater", "metadata_missing"}}));
    EXPECT_TRUE(metrics.variant_load_ms.empty());
    const auto& preflight = *loader_.full_shader_binary_cache_preflight();
    ASSERT_EQ(preflight.entries.size(), 7U);
    EXPECT_EQ(preflight.candidate_count(), 6);
    EXPECT_FALSE(preflight.all_entries_are_candidates());
    // A failed preflight touches neither the host slots nor its call log.
    EXPECT_TRUE(host_.slots.empty());
    EXPECT_TRUE(host_.calls.empty());
    // A preflight miss deletes nothing, unlike the driver rejection in the next test, which
    // removes both files of the pair.
    EXPECT_TRUE(fs::exists(cached_.at("raytracer.center.underwater").binary_path));
}

TEST_F(ComputeShaderBinaryLoaderGlTest, ADriverRejectionKeepsTheInstalledFamilyAndDeletesThatPairOnly) {
    // Synchronous install of UNIFORM; its artifacts and slot program are kept to show they survive
    // the failed ADAPTIVE attempt.
    ASSERT_TRUE(loader_.load_compute_shader_family_binary_cache(ComputeShaderFamily::UNIFORM));
    const auto uniform_artifacts = loader_.full_shader_binary_artifacts();
    ShaderProgram* uniform_normal = host_.program("compute_prog_final_uniform_normal");

    const ShaderBinaryCacheEntry rejected = cached_.at("raytracer.center.normal");
    std::ifstream in(rejected.binary_path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // XOR with a nonzero mask always changes the middle byte, so the binary no longer matches what
    // the driver produced.
    bytes[bytes.size() / 2] ^= 0x5A;
    // The pair is rewritten with metadata whose size and hash match the corrupted bytes. The
    // structural preflight therefore passes and only the driver can reject the binary.
    write_shader_binary_cache_pair(rejected.metadata_path, rejected.binary_path, bytes,
                                   shader_binary_cache_metadata_text(
                                       rejected, static_cast<std::int64_t>(bytes.size()), shader_source_hash(bytes)));

    ASSERT_TRUE(loader_.begin_compute_shader_family_binary_cache_load(ComputeShaderFamily::ADAPTIVE));
    // 7 preflight steps plus 3 load steps: center.normal is the fourth ADAPTIVE member, so only
    // the three final.adaptive programs are loaded when the attempt stops before it.
    EXPECT_TRUE(steps(10).empty());
    std::vector<std::uint32_t> loaded_ids;
    for (const auto& [name, artifact] : loader_.full_shader_binary_load_state()->loaded_artifacts) {
        loaded_ids.push_back(artifact.program_id);
    }
    ASSERT_EQ(loaded_ids.size(), 3U);
    // Step 11 reaches the corrupted member and the driver rejects it.
    const std::string log = testing::capture_log_output([&] { EXPECT_TRUE(steps(1).empty()); });

    EXPECT_FALSE(loader_.has_pending_full_shader_binary_cache_load());
    // Programs already loaded in this attempt are deleted from GL, not left orphaned.
    for (const std::uint32_t id : loaded_ids) {
        EXPECT_EQ(glIsProgram(id), GL_FALSE) << id;
    }
    EXPECT_FALSE(fs::exists(rejected.metadata_path));
    EXPECT_FALSE(fs::exists(rejected.binary_path));
    // Only the rejected pair is removed; every other cached pair remains.
    for (const auto& [name, entry] : cached_) {
        if (name != "raytracer.center.normal") {
            EXPECT_TRUE(fs::exists(entry.binary_path) && fs::exists(entry.metadata_path)) << name;
        }
    }
    EXPECT_EQ(host_.family, ComputeShaderFamily::UNIFORM);
    EXPECT_EQ(host_.program("compute_prog_final_uniform_normal"), uniform_normal);
    EXPECT_EQ(testing::run_fixture_program(*uniform_normal),
              testing::fixture_program_marker("raytracer.final.uniform.normal"));
    // The installed UNIFORM family, its slot program and its artifact map are all unchanged.
    EXPECT_EQ(loader_.full_shader_binary_artifacts(), uniform_artifacts);

    const auto& failure = loader_.shader_binary_load_metrics().last_failure;
    ASSERT_TRUE(failure.has_value());
    // rfind with position 0 is a starts-with check on the failure text.
    EXPECT_EQ(failure->rfind("raytracer.center.normal binary rejected by the driver: OpenGLProgramError(", 0), 0U);
    const auto invalidated = log.find("Invalidated rejected shader binary cache raytracer.center.normal; removed 2 file(s)");
    const auto rejected_line = log.find("Driver rejected shader binary cache raytracer.center.normal: OpenGLProgramError(");
    EXPECT_NE(invalidated, std::string::npos);
    EXPECT_NE(rejected_line, std::string::npos);
    // The cache invalidation is logged before the rejection line.
    EXPECT_LT(invalidated, rejected_line);
}

TEST_F(ComputeShaderBinaryLoaderGlTest, OnlyOneAttemptExistsAndAStepWithoutOneBeginsTheFullSet) {
    ASSERT_TRUE(loader_.begin_compute_shader_family_binary_cache_load("uniform"));
    // A second begin during an attempt returns true but does not replace it. The attempt stays
    // UNIFORM with a 3-entry preflight queue, and an ADAPTIVE preflight request returns false.
    EXPECT_TRUE(loader_.begin_compute_shader_family_binary_cache_load(ComputeShaderFamily::ADAPTIVE));
    EXPECT_FALSE(loader_.preflight_compute_shader_family_binary_cache(ComputeShaderFamily::ADAPTIVE));
    EXPECT_EQ(loader_.full_shader_binary_load_state()->shader_family, ComputeShaderFamily::UNIFORM);
    EXPECT_EQ(loader_.full_shader_binary_load_state()->preflight_queue.size(), 3U);
    EXPECT_EQ(steps(6), std::vector<int>{6});
    expect_family_installed(ComputeShaderFamily::UNIFORM);

    // With the host no longer ready or on any family, a step without an attempt begins a full-set
    // attempt over all 10 variants with no family, and that step returns false.
    host_.ready = false;
    host_.family.reset();
    EXPECT_FALSE(loader_.load_next_full_shader_binary_cache_variant());
    ASSERT_TRUE(loader_.has_pending_full_shader_binary_cache_load());
    EXPECT_EQ(loader_.full_shader_binary_load_state()->variant_entries.size(), 10U);
    EXPECT_FALSE(loader_.full_shader_binary_load_state()->shader_family.has_value());
    // 19 more steps plus the one that began the attempt make 20, two per variant as in the
    // single-family runs.
    EXPECT_EQ(steps(19), std::vector<int>{19});
    // record_full_set comes 11 calls before activate_full, which is 5 calls from the end.
    EXPECT_EQ(host_.calls[host_.calls.size() - 16], "record_full_set");
    EXPECT_EQ(host_.calls[host_.calls.size() - 5], "activate_full");
    for (const ComputeShaderFamily family : {ComputeShaderFamily::UNIFORM, ComputeShaderFamily::ADAPTIVE}) {
        // A full set makes both families ready, so neither can be begun again.
        EXPECT_TRUE(loader_.is_compute_shader_family_ready(family));
        EXPECT_FALSE(loader_.begin_compute_shader_family_binary_cache_load(family));
    }
    EXPECT_EQ(loader_.full_shader_binary_artifacts().size(), 10U);
}

TEST_F(ComputeShaderBinaryLoaderGlTest, CancellingAndAFailedInitializationEndTheAttempt) {
    // Cancelling with no attempt in progress returns false.
    EXPECT_FALSE(loader_.cancel_pending_full_shader_binary_cache_load());
    ASSERT_TRUE(loader_.begin_compute_shader_family_binary_cache_load(ComputeShaderFamily::UNIFORM));
    EXPECT_TRUE(steps(4).empty());
    // Cancelling mid-preflight, after 4 steps, records the cancellation and installs nothing.
    EXPECT_TRUE(loader_.cancel_pending_full_shader_binary_cache_load());
    EXPECT_EQ(loader_.shader_binary_load_metrics().last_failure, "full shader binary load cancelled");
    EXPECT_TRUE(host_.slots.empty());

    FakeShaderFamilyHost other_host;
    // A second loader whose GL factory throws shows that begin fails during initialization: it
    // returns false, logs the error, records it as the last failure, and leaves no attempt
    // pending.
    ComputeShaderBinaryLoader failing(other_host, {.shader_dir = shaders_.path(),
                                                   .cache_dir = cache_.path(),
                                                   .raw_opengl_factory = []() -> std::shared_ptr<RawOpenGL> {
                                                       throw OpenGLProgramError("OpenGL function is unavailable: glFoo");
                                                   }});
    const std::string log = testing::capture_log_output(
        [&] { EXPECT_FALSE(failing.begin_compute_shader_family_binary_cache_load(ComputeShaderFamily::UNIFORM)); });
    EXPECT_NE(log.find("Failed to initialize full shader binary preflight: "
                       "OpenGLProgramError('OpenGL function is unavailable: glFoo')"),
              std::string::npos);
    EXPECT_EQ(failing.shader_binary_load_metrics().last_failure,
              "full shader binary preflight initialization failed: "
              "OpenGLProgramError('OpenGL function is unavailable: glFoo')");
    EXPECT_FALSE(failing.has_pending_full_shader_binary_cache_load());
    // Family text is case-sensitive, so "Uniform" throws ArgumentError instead of returning false.
    EXPECT_THROW(failing.begin_compute_shader_family_binary_cache_load("Uniform"), ArgumentError);
}

}  // namespace
}  // namespace voxmire
