// The worker kinds the test runner can start: the game's own, and test-only job servers.
// "test-echo": init payload (if any) followed by the request, or ArgumentError for a request
//   that starts with "raise:" (the rest is the message);
// "test-sleep": sleeps for the u32 milliseconds of the request, then replies with the worker's pid;
// "test-crash": aborts on its first job;
// "test-open-fds": replies with the i32 array of the descriptors open in the worker (Linux);
// "test-half-reply": on its first request writes 20 bytes of a 108-byte reply and exits.
// "test-group-host": stands in for the game under Ctrl-C. Its first job starts a pool of two
//   "test-echo" workers, sends SIGINT to its own process group while a handler takes it (as SDL
//   does), then runs jobs on the pool; it replies with the i64 pids of the pool's workers, or
//   StateError when the interrupt replaced a worker or when it does not lead a process group of
//   its own (signalling that group would reach the test runner). The pool lives until the
//   worker ends;
// "test-open-world": opens the world named by the request's two strings (save root, world
//   name) with a WorldSaveManager and replies with "opened" or the SaveLoadError's message.
// "test-lamp-placer": plays as the game does over a headless scene (no window). A request
//   "open" with the save root and world name loads or creates that world as the start-up does
//   (a new player holds LAMP_PLACER_LAMPS lamps in hotbar slot 0 and nothing else, in the sky
//   at SKY_PLAYER_ORIGIN) and replies "ready"; a request "play" then runs fixed steps for ever,
//   about 2 ms apart, placing a lamp at the first free cell of lamp_placer_cells() every third
//   step until the slot is empty, then taking them back one by one into the slot until it is
//   full, and so on, with an autosave every 90 steps. The test kills it.
// "test-batch-shifter": a chunk generation worker that answers a start-up batch with the batch
//   one column further along X, all of whose chunks are empty.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/process/worker_entry.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire::testing {

inline constexpr std::int64_t LAMP_PLACER_LAMPS = 64;
// 64 sky cells in an 8 x 8 square around the origin, across four chunks of four regions.
std::vector<WorldCell> lamp_placer_cells();

std::span<const WorkerKind> test_worker_kinds();

}  // namespace voxmire::testing
