/*
 * Tests GameLoopState, which keeps the game loop's pause bookkeeping: a flag each for the game
 * menu and the inventory, a time accumulator for fixed steps and an autosave timer. Each toggle
 * takes a "requested" flag and returns whether it changed anything. The game menu outranks the
 * inventory, and opening or closing it empties the accumulator. advance_gameplay_time takes the
 * clamped simulation time and the real frame time, and adds them only while the game menu is
 * closed.
 */
#include "app/game_loop_state.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

TEST(GameLoopStateTest, EscapeFromTheInventoryPausesAndReturnsToPlaying) {
    GameLoopState state;
    EXPECT_TRUE(state.should_capture_mouse());
    // Opening the inventory releases the mouse.
    EXPECT_TRUE(state.toggle_inventory_menu_if_requested(true));
    EXPECT_FALSE(state.should_capture_mouse());
    state.accumulator = 0.01;

    // Opening the game menu over the inventory closes the inventory and empties the 0.01 s just
    // stored, so no leftover time is replayed after the pause.
    EXPECT_TRUE(state.toggle_game_menu_if_requested(true));
    EXPECT_TRUE(state.is_game_menu_open);
    EXPECT_FALSE(state.is_inventory_menu_open);
    EXPECT_EQ(state.accumulator, 0.0);

    state.accumulator = 0.01;
    EXPECT_TRUE(state.toggle_game_menu_if_requested(true));
    EXPECT_FALSE(state.is_game_menu_open);
    EXPECT_FALSE(state.is_inventory_menu_open);
    EXPECT_EQ(state.accumulator, 0.0);
    // Closing the game menu does not reopen the inventory, so the mouse is captured again.
    EXPECT_TRUE(state.should_capture_mouse());
}

TEST(GameLoopStateTest, NoRequestChangesNothing) {
    GameLoopState state;
    state.accumulator = 0.02;
    EXPECT_FALSE(state.toggle_game_menu_if_requested(false));
    EXPECT_FALSE(state.toggle_inventory_menu_if_requested(false));
    EXPECT_EQ(state.accumulator, 0.02);
    EXPECT_FALSE(state.is_game_menu_open || state.is_inventory_menu_open);
}

TEST(GameLoopStateTest, PausedStateBlocksInventoryAndTime) {
    GameLoopState state;
    state.toggle_game_menu_if_requested(true);
    // While paused, the inventory toggle is refused and returns false.
    EXPECT_FALSE(state.toggle_inventory_menu_if_requested(true));
    EXPECT_FALSE(state.is_inventory_menu_open);

    state.accumulator = 0.5;
    state.autosave_elapsed_seconds = 10.0;
    // Paused time returns false, empties the accumulator instead of keeping it and leaves the
    // autosave timer untouched.
    EXPECT_FALSE(state.advance_gameplay_time(0.1, 0.1));
    EXPECT_EQ(state.accumulator, 0.0);
    EXPECT_EQ(state.autosave_elapsed_seconds, 10.0);
}

TEST(GameLoopStateTest, UnpausedTimeFeedsStepsAndAutosave) {
    GameLoopState state;
    state.toggle_inventory_menu_if_requested(true);
    // The world keeps running behind the inventory screen.
    // A slow frame: the simulation gets the clamped time, the autosave timer the real time.
    EXPECT_TRUE(state.advance_gameplay_time(0.25, 2.0));
    // The first argument (0.25) goes to the accumulator and the second (2.0) to the autosave
    // timer.
    EXPECT_EQ(state.accumulator, 0.25);
    EXPECT_EQ(state.autosave_elapsed_seconds, 2.0);
    state.consume_fixed_step(0.1);
    // 0.25 - 0.1 = 0.15, compared with DOUBLE_EQ because the subtraction is not exact in binary.
    EXPECT_DOUBLE_EQ(state.accumulator, 0.15);

    state.autosave_elapsed_seconds = 61.3;
    state.reset_autosave_timer();
    EXPECT_EQ(state.autosave_elapsed_seconds, 0.0);
}

}  // namespace
}  // namespace voxmire
