// The child side of the first-frame benchmark: a fresh process of the benchmark binary that runs
// the game's start-up once with the benchmark hooks and writes each milestone's time to a file.
#pragma once

#include <optional>

namespace voxmire::bench {

// The private first argument that makes the benchmark binary a first-frame child.
inline constexpr const char* FIRST_FRAME_CHILD_ARGUMENT = "--voxmire-first-frame-child";

// When the process was started as a first-frame child, runs it and returns its exit status;
// otherwise returns nothing at once. Called first thing in the benchmark binary's main.
std::optional<int> run_first_frame_child_if_requested(int argc, char** argv);

}  // namespace voxmire::bench
