// Variant selection and the cost-hint partition, the owner's checks before any worker runs, the
// event messages' byte layouts and how events fold into a status.
#include "core/shader_compiler/shader_precompile.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/process/message.hpp"
#include "core/shader_compiler/shader_precompile_wire.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Reduces partition output to variant names, so expectations can be written as nested name lists;
// each group keeps its inner order and an empty group stays an empty list.
std::vector<std::vector<std::string>> group_names(const std::vector<std::vector<ShaderVariantPair>>& groups) {
    std::vector<std::vector<std::string>> names;
    for (const auto& group : groups) {
        names.emplace_back();
        for (const auto& pair : group) {
            names.back().push_back(pair.first);
        }
    }
    return names;
}

// Builds options that only name variants, leaving every other option at its default, which the
// owner tests below rely on.
ShaderPrecompileOptions named(std::vector<std::string> names) {
    ShaderPrecompileOptions options;
    options.variant_names = std::move(names);
    return options;
}

// The three uniform final variants, in the order the expected groups below refer to.
const std::vector<std::string> UNIFORM_VARIANTS = {"raytracer.final.uniform.normal", "raytracer.final.uniform.underwater",
                                          "raytracer.final.uniform.sky"};
// Seven names, six raytracer variants plus adaptive_edge, used both as a selection and as the
// owner's variant list, which is why the owner reports seven variants.
const std::vector<std::string> ADAPTIVE = {"raytracer.final.adaptive.normal", "raytracer.final.adaptive.underwater",
                                           "raytracer.final.adaptive.sky",    "raytracer.center.normal",
                                           "raytracer.center.underwater",     "raytracer.center.sky",
                                           "adaptive_edge"};

// An empty name list is the same as no list: all ten pairs in registry order, the first pairing
// the uniform normal variant with its .comp file, and the binary cache list also has ten entries.
TEST(ShaderPrecompileSelectionTest, SelectsAllByDefaultAndNamesInTheirOrder) {
    const auto all = select_compute_shader_variants();
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all.front(), (ShaderVariantPair{"raytracer.final.uniform.normal", "raytracer_final_uniform_normal.comp"}));
    EXPECT_EQ(select_compute_shader_variants(std::vector<std::string>{}), all);
    EXPECT_EQ(compute_shader_binary_cache_variants().size(), 10u);

    // Selection keeps duplicates and the caller's order rather than the registry order, so
    // adaptive_edge appears twice.
    const auto twice = select_compute_shader_variants(
        std::vector<std::string>{"adaptive_edge", "raytracer.center.sky", "adaptive_edge"});
    EXPECT_EQ(group_names({twice}),
              (std::vector<std::vector<std::string>>{{"adaptive_edge", "raytracer.center.sky", "adaptive_edge"}}));
    // An unknown name throws ArgumentError whose message names the variant; FAIL() runs only if
    // nothing was thrown.
    try {
        select_compute_shader_variants(std::vector<std::string>{"raytracer.startup.basic"});
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Unknown compute shader variant: raytracer.startup.basic");
    }
    // The owner's constructor checks the names itself, so a bad selection fails before any worker
    // exists.
    EXPECT_THROW(ShaderPrecompileProcess(named({"nope"})), ArgumentError);
}

TEST(ShaderPrecompileSelectionTest, PartitionSpreadsTheCostliestVariantsOverTheWorkers) {
    // Each case gives a selection, a worker count and the exact expected groups, including the
    // order within and across groups.
    struct Case {
        std::vector<std::string> names;
        std::int64_t workers;
        std::vector<std::vector<std::string>> groups;
    };
    // With as many workers as variants each variant gets its own group; seven adaptive variants
    // over three workers give two single groups and one group of five; zero, negative or one
    // worker yields one group in selection order; more workers than variants yields no empty
    // groups; duplicate names stay together in one group.
    const std::vector<Case> cases = {
        {UNIFORM_VARIANTS, 3, {{"raytracer.final.uniform.sky"}, {"raytracer.final.uniform.normal"}, {"raytracer.final.uniform.underwater"}}},
        {ADAPTIVE,
         3,
         {{"raytracer.final.adaptive.sky"},
          {"raytracer.final.adaptive.normal"},
          {"raytracer.final.adaptive.underwater", "raytracer.center.underwater", "raytracer.center.normal",
           "raytracer.center.sky", "adaptive_edge"}}},
        {UNIFORM_VARIANTS, 0, {UNIFORM_VARIANTS}},
        {UNIFORM_VARIANTS, -4, {UNIFORM_VARIANTS}},
        {UNIFORM_VARIANTS, 1, {UNIFORM_VARIANTS}},
        {{"raytracer.center.sky", "raytracer.center.normal"}, 9, {{"raytracer.center.sky"}, {"raytracer.center.normal"}}},
        {{"adaptive_edge", "adaptive_edge", "raytracer.center.sky"},
         2,
         {{"raytracer.center.sky"}, {"adaptive_edge", "adaptive_edge"}}},
    };
    // The streamed name and worker counts identify which case failed.
    for (const auto& c : cases) {
        EXPECT_EQ(group_names(partition_compute_shader_variants(select_compute_shader_variants(c.names), c.workers)),
                  c.groups)
            << c.names.size() << " names, " << c.workers << " workers";
    }
    // An empty selection gives no groups at all, not one empty group.
    EXPECT_TRUE(partition_compute_shader_variants({}, 3).empty());
    // The adaptive sky variant has a 70000 ms cost hint; a name without a hint falls back to 1 ms.
    EXPECT_EQ(variant_compile_cost_hint_ms("raytracer.final.adaptive.sky"), 70000.0);
    EXPECT_EQ(variant_compile_cost_hint_ms("raytracer.startup.basic"), 1.0);
}

TEST(ShaderPrecompileProcessTest, DefaultsAndStateBeforeStart) {
    ShaderPrecompileProcess owner(named(ADAPTIVE));
    EXPECT_FALSE(owner.prune_binary_cache);
    EXPECT_FALSE(owner.low_priority);
    EXPECT_FALSE(owner.compact_shader_compile_source);
    // The total is taken from the selection at construction, before anything starts.
    EXPECT_EQ(owner.status.total_variants, 7);
    // The seven variants are already split into three groups, the same count as the three-worker
    // case above.
    EXPECT_EQ(owner.shader_variant_groups.size(), 3u);
    // Before start, polling yields no events and the state stays "idle".
    EXPECT_TRUE(owner.poll_events().empty());
    EXPECT_EQ(owner.status.state, "idle");
    EXPECT_FALSE(owner.is_alive());
    // Joining with a zero timeout and terminating must both return quietly when no worker was
    // started, and leave no worker statuses.
    owner.join(std::chrono::seconds(0));
    owner.terminate();
    EXPECT_TRUE(owner.worker_statuses().empty());
}

TEST(ShaderPrecompileWireTest, EventsKeepTheirFieldsAndTimestampAcrossTheChannel) {
    // The done event carries string and double fields of every kind a finished variant reports, so
    // the round trip covers each field's encoding.
    ShaderPrecompileEvent done{"variant_done",
                               {{"name", std::string("adaptive_edge")},
                                {"driver_ms", 12.5},
                                {"elapsed_ms", 30.0},
                                {"binary_cache_metadata_path", std::string("/c/k.json")},
                                {"binary_cache_path", std::string("/c/k.bin")},
                                {"cache_outcome", std::string("compiled")},
                                {"cache_validation_result", std::string("structural_miss")},
                                {"cache_validation_reason", std::string("metadata_missing")},
                                {"cache_validation_ms", 0.25},
                                {"opengl_adapter_init_ms", 1.0},
                                {"source_hash_ms", 2.0},
                                {"driver_query_ms", 3.0},
                                {"shader_compile_wait_ms", 4.0},
                                {"program_link_wait_ms", 5.0},
                                {"program_binary_get_ms", 6.0},
                                {"cache_write_ms", 7.0},
                                {"total_program_build_ms", 12.5}}};
    // A null field value and an int64 value must also come back unchanged.
    const ShaderPrecompileEvent started{"started", {{"total_variants", std::int64_t{5}}, {"source_nonce", nullptr}}};
    const ShaderPrecompileEvent error{"error", {{"message", std::string("StateError('x')")}, {"traceback", std::string("a\nb")}}};
    // A fixed send time, so the decoded stamp can be compared exactly.
    const auto sent = precompile_wire::Clock::time_point(std::chrono::nanoseconds(123456789));
    for (const auto& event : {done, started, error}) {
        const Message message = precompile_wire::encode_event(event, sent);
        // Event messages use a type above the first user message type.
        EXPECT_GT(message.type, FIRST_USER_MESSAGE_TYPE);
        const auto [decoded, stamp] = precompile_wire::decode_event(message);
        EXPECT_EQ(decoded, event) << event.type;
        EXPECT_EQ(stamp, sent);
    }
    // Dropping the last payload byte must make decoding throw WorkerProcessError rather than
    // return a partial event; an empty payload throws as well.
    Message truncated = precompile_wire::encode_event(done, sent);
    truncated.payload.pop_back();
    EXPECT_THROW(precompile_wire::decode_event(truncated), WorkerProcessError);
    EXPECT_THROW(precompile_wire::decode_event(Message{FIRST_USER_MESSAGE_TYPE, {}}), WorkerProcessError);
    // "worker_done" is not an event type the encoder accepts, so encoding throws ArgumentError.
    EXPECT_THROW(precompile_wire::encode_event({"worker_done", {}}, sent), ArgumentError);

    // One sampled texture, two image units and two sampler uniforms; the numeric fields only need
    // to survive the round trip unchanged.
    const ComputeDispatchState state{
        {SampledTextureBinding{4, 0x806F, 0x8232, {33, 16, 16}, 1, 0x2600, 0x2600, {0x812F, 0x812F, 0x2901}, 0, 0x203,
                               {0x1903, 0x1904, 0x1905, 0x1906}}},
        {ImageUnitBinding{0, 0x0DE1, 0x8814, 0x8814, {1280, 1024, 1}, false},
         ImageUnitBinding{5, 0x806F, 0x8234, 0x8234, {8, 8, 8}, true}},
        {SamplerUniformUnit{"voxel_volume", 4}, SamplerUniformUnit{"skybox", 2}}};
    // The arguments are encoded once without a dispatch state and once with one, so both sides of
    // the optional are checked.
    for (const auto& dispatch_state : {std::optional<ComputeDispatchState>(), std::optional(state)}) {
        const precompile_wire::WorkerArguments arguments{true,
                                                         {{"adaptive_edge", "e.comp"}},
                                                         "7",
                                                         std::set<std::string>{"adaptive_edge"},
                                                         true,
                                                         "/shaders",
                                                         dispatch_state};
        const Message message = precompile_wire::encode_arguments(arguments);
        const auto back = precompile_wire::decode_arguments(message);
        EXPECT_EQ(back.variants, arguments.variants);
        EXPECT_EQ(back.source_nonce, arguments.source_nonce);
        EXPECT_EQ(back.structural_candidate_variant_names, arguments.structural_candidate_variant_names);
        EXPECT_EQ(back.shader_dir, arguments.shader_dir);
        EXPECT_EQ(back.dispatch_state, arguments.dispatch_state);
        // Both flags were set true, so one check covers them.
        EXPECT_TRUE(back.compact_shader_compile_source && back.low_priority);
        // Cutting one byte off the arguments payload must throw, with and without a dispatch
        // state.
        Message truncated = message;
        truncated.payload.pop_back();
        EXPECT_THROW(precompile_wire::decode_arguments(truncated), WorkerProcessError);
    }
}

TEST(ComputeDispatchStateTest, StandInExtentsKeepPowersOfTwoAndRoomForASecondLevel) {
    struct Case {
        std::int32_t extent;
        bool mipmapped;
        std::int32_t expected;
    };
    // A power-of-two extent (1, 64, 1024) gives 1, or 2 when mipmapped; any other extent,
    // including 0, 3, 1280 and 33, gives 3 either way.
    for (const Case& c : {Case{1, false, 1}, Case{1, true, 2}, Case{64, false, 1}, Case{1024, true, 2},
                          Case{3, false, 3}, Case{1280, false, 3}, Case{33, true, 3}, Case{0, false, 3}}) {
        EXPECT_EQ(stand_in_extent(c.extent, c.mipmapped), c.expected) << c.extent << " " << c.mipmapped;
    }
}

TEST(ComputeDispatchStateTest, AStateWithMoreBindingsThanAnyContextIsRefused) {
    // The payload holds only a binding count of one million and nothing after it; reading it must
    // throw WorkerProcessError.
    MessageWriter writer;
    writer.write<std::uint64_t>(1'000'000);
    const Message message = writer.to_message(FIRST_USER_MESSAGE_TYPE);
    MessageReader reader(message.payload);
    EXPECT_THROW(read_compute_dispatch_state(reader), WorkerProcessError);
}

TEST(ShaderPrecompileStatusTest, EventsFoldIntoTheStatus) {
    ShaderPrecompileStatus status;
    // "started" sets the state to running and takes the total from the event.
    apply_shader_precompile_event(status, {"started", {{"total_variants", std::int64_t{2}}}});
    EXPECT_EQ(status.state, "running");
    EXPECT_EQ(status.total_variants, 2);
    apply_shader_precompile_event(status, {"variant_started", {{"name", std::string("a")}}});
    EXPECT_EQ(status.current_variant, "a");
    // A done event clears the current variant, adds its driver_ms to the total and counts its
    // outcome: "compiled" raises compiled_count and "driver_rejected" raises
    // rejected_candidate_count, while cache hits stay zero.
    apply_shader_precompile_event(status, {"variant_done",
                                           {{"name", std::string("a")},
                                            {"driver_ms", 4.0},
                                            {"cache_outcome", std::string("compiled")},
                                            {"cache_validation_result", std::string("driver_rejected")},
                                            {"cache_validation_reason", std::string("OpenGLProgramError('x')")},
                                            {"cache_validation_ms", 1.5},
                                            {"shader_compile_wait_ms", 3.0},
                                            {"binary_cache_metadata_path", std::string("m")}}});
    EXPECT_EQ(status.completed_variants, 1);
    EXPECT_FALSE(status.current_variant);
    EXPECT_EQ(status.total_driver_ms, 4.0);
    EXPECT_EQ(status.compiled_count(), 1);
    EXPECT_EQ(status.rejected_candidate_count(), 1);
    EXPECT_EQ(status.cache_hit_count(), 0);
    // Build timing fields named in the event, here shader_compile_wait_ms, are summed into
    // total_build_timings.
    EXPECT_EQ(status.total_build_timings->shader_compile_wait_ms, 3.0);
    EXPECT_TRUE(status.binary_cache_paths.empty()) << "one path alone is not recorded";
    // An error event moves the status to the terminal "failed" state and keeps its message.
    apply_shader_precompile_event(status, {"error", {{"message", std::string("boom")}}});
    EXPECT_EQ(status.state, "failed");
    EXPECT_TRUE(status.is_terminal());
    EXPECT_EQ(status.error, "boom");
}

}  // namespace
}  // namespace voxmire
