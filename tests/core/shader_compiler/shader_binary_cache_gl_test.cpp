// The program-binary cache against the driver (llvmpipe offers its binary format only with
// Mesa's disk cache on, which the GL tests have): write after compiling, preflight, load the
// candidate and compute; a damaged binary under consistent metadata; a legacy pair's upgrade.
#include "core/shader_compiler/shader_binary_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/gl_context.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// The variant name is one part of the cache key, so every write, preflight and load in these tests
// must pass the same name to meet the same pair.
constexpr const char* VARIANT = "raytracer.startup.basic";
// Each of the four work groups writes base + 3 × its group index. With base 40 that gives 40, 43,
// 46 and 49, which is expected_.
constexpr const char* PROGRAM = R"(#version 430 core
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Result { uint words[4]; };
uniform int base;
void main() { words[gl_WorkGroupID.x] = uint(base) + gl_WorkGroupID.x * 3u; }
)";

class ShaderBinaryCacheGlTest : public ::testing::Test {
protected:
    // Binds a four-word storage buffer at binding 0, sets base to 40 and dispatches four groups,
    // then reads the words back. A program that was loaded correctly therefore returns expected_.
    static std::vector<std::uint32_t> run(ShaderProgram& program) {
        testing::StorageBuffer result(0, 4 * sizeof(std::uint32_t));
        program.set_uniform("base", 40);
        program.run(4);
        return result.read<std::uint32_t>();
    }

    static std::string read_bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    testing::HiddenGlContext context_;
    testing::TempDir cache_;
    // Derived from PROGRAM with base 40: 40 + 3k for k = 0..3.
    const std::vector<std::uint32_t> expected_{40, 43, 46, 49};
};

TEST_F(ShaderBinaryCacheGlTest, AWrittenPairLoadsAndComputes) {
    const auto gl = std::make_shared<RawOpenGL>();
    const ShaderBinaryCacheWriteResult written =
        write_compute_program_binary_cache_with_timings(VARIANT, PROGRAM, gl, cache_.path());
    // The build includes a real compile wait, and its total covers the cache write. So the write
    // time can never exceed the whole.
    EXPECT_GT(written.timings.shader_compile_wait_ms, 0.0);
    EXPECT_GE(written.timings.total_program_build_ms, written.timings.cache_write_ms);
    EXPECT_EQ(written.entry.driver_key, current_driver_key(*gl));
    EXPECT_TRUE(fs::exists(written.entry.binary_path));

    const ShaderBinaryCachePreflightResult preflight =
        preflight_compute_program_binary_cache(VARIANT, PROGRAM, gl, cache_.path());
    // On failure the miss reason is printed, because a structural miss is the likely cause here.
    ASSERT_TRUE(preflight.structural_candidate()) << preflight.miss_reason.value_or("");
    EXPECT_EQ(preflight.entry(), written.entry);
    EXPECT_FALSE(preflight.legacy_metadata());
    // Loads through the driver the bytes that preflight already read and checked, then computes
    // with them.
    auto program = load_compute_program_binary_cache_candidate(*preflight.candidate, gl);
    EXPECT_EQ(run(*program), expected_);
    program->release();

    // The one-call load repeats the preflight and the load, and still finds the pair that was
    // written above.
    auto again = load_compute_program_binary_cache(VARIANT, PROGRAM, gl, cache_.path());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(run(*again), expected_);
    again->release();
    // A trailing newline changes the source hash and so the key. The same folder then gives a miss
    // and returns nullptr rather than a wrong program.
    EXPECT_EQ(load_compute_program_binary_cache(VARIANT, std::string(PROGRAM) + "\n", gl, cache_.path()), nullptr);
}

TEST_F(ShaderBinaryCacheGlTest, ADamagedBinaryIsRejectedByTheDriverAndInvalidated) {
    const auto gl = std::make_shared<RawOpenGL>();
    const ShaderBinaryCacheEntry entry = write_compute_program_binary_cache(VARIANT, PROGRAM, gl, cache_.path());
    std::string bytes = read_bytes(entry.binary_path);
    // Flips one byte in the middle of the driver binary. XOR with a nonzero value always changes
    // the byte.
    bytes[bytes.size() / 2] ^= 0x5A;
    // Rewrites the pair with metadata whose size and checksum describe the damaged bytes.
    // Preflight's file checks therefore pass, and only the driver's load can tell the binary is
    // bad.
    write_shader_binary_cache_pair(entry.metadata_path, entry.binary_path, bytes,
                                   shader_binary_cache_metadata_text(entry, static_cast<std::int64_t>(bytes.size()),
                                                                     shader_source_hash(bytes)));
    const auto preflight = preflight_compute_program_binary_cache(VARIANT, PROGRAM, gl, cache_.path());
    ASSERT_TRUE(preflight.structural_candidate()) << preflight.miss_reason.value_or("");
    // The driver's rejection surfaces as OpenGLProgramError rather than as a null program.
    EXPECT_THROW(load_compute_program_binary_cache_candidate(*preflight.candidate, gl), OpenGLProgramError);
    // Invalidation removes both files of the pair and returns 2, which leaves the cache folder
    // empty.
    EXPECT_EQ(invalidate_compute_program_binary_cache_candidate(*preflight.candidate), 2);
    EXPECT_TRUE(fs::is_empty(cache_.path()));
}

TEST_F(ShaderBinaryCacheGlTest, ALegacyPairLoadsAndGainsItsChecksum) {
    const auto gl = std::make_shared<RawOpenGL>();
    // Compiles and links from source first, so the write below takes its binary from an already
    // linked program instead of compiling again.
    auto program = RawComputeProgram::from_source(PROGRAM, gl);
    const ShaderBinaryCacheEntry entry =
        write_linked_compute_program_binary_cache_with_timings(VARIANT, PROGRAM, *program, cache_.path()).entry;
    EXPECT_EQ(run(*program), expected_);
    program->release();

    std::string metadata = read_bytes(entry.metadata_path);
    // The checksum line is not the last key (binary_size follows it), so erasing it together with
    // its newline leaves valid JSON with no comma to fix.
    const std::size_t checksum = metadata.find("  \"binary_sha256\"");
    metadata.erase(checksum, metadata.find('\n', checksum) + 1 - checksum);
    std::ofstream(entry.metadata_path, std::ios::binary | std::ios::trunc) << metadata;

    // Metadata without a checksum is still a structural candidate, flagged as legacy.
    const auto legacy = preflight_compute_program_binary_cache(VARIANT, PROGRAM, gl, cache_.path());
    ASSERT_TRUE(legacy.structural_candidate());
    EXPECT_TRUE(legacy.legacy_metadata());
    auto loaded = load_compute_program_binary_cache_candidate(*legacy.candidate, gl);
    EXPECT_EQ(run(*loaded), expected_);
    loaded->release();

    // Loading the legacy candidate rewrote its metadata, so the next preflight no longer sees
    // legacy metadata.
    const auto upgraded = preflight_compute_program_binary_cache(VARIANT, PROGRAM, gl, cache_.path());
    ASSERT_TRUE(upgraded.structural_candidate());
    EXPECT_FALSE(upgraded.legacy_metadata());
    // The rewritten metadata matches the current text built from the size and checksum that the
    // legacy preflight computed from the binary bytes.
    EXPECT_EQ(read_bytes(entry.metadata_path),
              shader_binary_cache_metadata_text(entry, legacy.candidate->binary_size, legacy.candidate->binary_sha256));
}

}  // namespace
}  // namespace voxmire
