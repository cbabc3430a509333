// The binary messages between a precompile owner and its workers: the worker's arguments, and
// one message per event type, each with the worker's monotonic timestamp first and then the
// event's fields in a fixed order. Internal to the precompile module.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/process/message.hpp"
#include "core/shader_compiler/shader_precompile.hpp"

namespace voxmire::precompile_wire {

inline constexpr std::uint32_t ARGUMENTS = FIRST_USER_MESSAGE_TYPE + 0x220;

struct WorkerArguments {
    bool compact_shader_compile_source = false;
    std::vector<ShaderVariantPair> variants;
    std::optional<std::string> source_nonce;
    std::optional<std::set<std::string>> structural_candidate_variant_names;
    bool low_priority = false;
    std::optional<std::filesystem::path> shader_dir;
    std::optional<ComputeDispatchState> dispatch_state;
};

Message encode_arguments(const WorkerArguments& arguments);
// WorkerProcessError for a message that is not a well-formed arguments message.
WorkerArguments decode_arguments(const Message& message);

// The machine-wide monotonic clock (CLOCK_MONOTONIC on Linux) that every process shares.
using Clock = std::chrono::steady_clock;

// The event's fields as its type defines them, stamped with `sent`; ArgumentError for a type
// the workers do not send.
Message encode_event(const ShaderPrecompileEvent& event, Clock::time_point sent);
// WorkerProcessError for an unknown tag or a payload that does not match its type's layout.
std::pair<ShaderPrecompileEvent, Clock::time_point> decode_event(const Message& message);

}  // namespace voxmire::precompile_wire
