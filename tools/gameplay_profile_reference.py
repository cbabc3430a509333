#!/usr/bin/python3
"""Independent reference for the lines of the gameplay frame profile.

Written from the record's field table and line format alone, never from the C++ code: each
frame's 99 fields are built from the measured values and the three source records (seconds
to milliseconds as max(0.0, seconds) x 1000, chunk-manager sizes clamped to at least 0, the
chunk manager's update profile copied as stored, camera coordinates rounded to single
precision and widened back), then written with json.dumps(record, sort_keys=True).

Fields 13 to 27 come from the frame's summed scene step profile: its seconds as milliseconds, its two
flags as they stand.

Input (first argument): a JSON object with "started_at" and "spike_threshold_ms" and a list
"frames"; every float is a hexadecimal text (float.hex form) so no value changes on the way.
Each frame holds "now" (the clock reading of its record call), "sample" (the loop's values, with
"scene_profile" holding the summed step profile by member name),
"chunk_manager" (the view's sizes by accessor name and "last_update_profile") and
"render_profile", the last two null when missing. Every frame is written (the heartbeat
interval is 0). Output (second argument): the lines, each ended by a line feed.

Run with Debian's interpreter: /usr/bin/python3 tools/gameplay_profile_reference.py IN OUT
"""

import json
import struct
import sys

SCENE_FIELDS = [
    "scene_chunk_update_ms", "scene_fluid_window_sync_ms", "scene_block_light_source_sync_ms",
    "scene_block_light_window_queue_ms", "scene_block_light_rebuild_poll_ms", "scene_dropped_stacks_ms",
    "scene_fluid_light_preserve_ms", "scene_fluid_update_ms", "scene_fluid_light_sync_ms",
    "scene_mob_select_ms", "scene_mob_update_ms", "scene_mob_collision_ms", "scene_renderable_sync_ms",
]

# Fields 44 to 53: (field, accessor of the chunk manager's view).
CHUNK_MANAGER_SIZES = [
    ("committed_chunks", "committed_chunk_count"),
    ("staged_chunks", "staged_chunk_count"),
    ("cached_chunks", "cached_chunk_count"),
    ("pending_window_chunks", "pending_window_chunk_count"),
    ("pending_worker_chunks", "pending_worker_chunk_count"),
    ("in_flight_worker_chunks", "in_flight_worker_chunk_count"),
    ("load_queue_size", "load_queue_size"),
    ("process_generation_pending_jobs", "process_generation_pending_jobs"),
    ("upload_queue_size", "upload_queue_size"),
    ("chunks_needing_save", "chunks_needing_save_count"),
]

# Fields 55 to 88: (field, update-profile member, whole number).
CHUNK_UPDATE = [
    ("chunk_save_results_before_ms", "save_results_before_ms", False),
    ("chunk_coord_ms", "chunk_coord_ms", False),
    ("chunk_request_window_ms", "request_pending_window_ms", False),
    ("chunk_request_cache_staged_ms", "request_cache_staged_ms", False),
    ("chunk_request_clear_staged_ms", "request_clear_staged_ms", False),
    ("chunk_request_cancel_loads_ms", "request_cancel_loads_ms", False),
    ("chunk_request_build_window_ms", "request_build_window_ms", False),
    ("chunk_request_queue_missing_ms", "request_queue_missing_ms", False),
    ("chunk_request_immediate_commit_ms", "request_immediate_commit_ms", False),
    ("chunk_request_target_chunks", "request_target_chunks", True),
    ("chunk_request_missing_chunks", "request_missing_chunks", True),
    ("chunk_request_cached_chunks", "request_cached_chunks", True),
    ("chunk_queue_process_ms", "queue_process_ms", False),
    ("chunk_preupload_pending_ms", "preupload_pending_chunks_ms", False),
    ("chunk_preuploaded_pending_chunks", "preuploaded_pending_chunks", True),
    ("chunk_pending_window_completion_prepare_ms", "pending_window_completion_prepare_ms", False),
    ("chunk_sky_light_prepare_ms", "sky_light_prepare_ms", False),
    ("chunk_commit_window_ms", "commit_pending_window_ms", False),
    ("chunk_commit_preupload_validation_ms", "commit_preupload_validation_ms", False),
    ("chunk_commit_window_diff_ms", "commit_window_diff_ms", False),
    ("chunk_commit_sky_light_apply_ms", "commit_sky_light_apply_ms", False),
    ("chunk_commit_upload_ms", "commit_upload_ms", False),
    ("chunk_commit_staged_publish_ms", "commit_staged_publish_ms", False),
    ("chunk_commit_bounds_publish_ms", "commit_bounds_publish_ms", False),
    ("chunk_commit_renderer_complete_ms", "commit_renderer_complete_ms", False),
    ("chunk_commit_finish_ms", "commit_finish_ms", False),
    ("chunk_commit_delta_publish_ms", "commit_delta_publish_ms", False),
    ("chunk_commit_cache_removed_ms", "commit_cache_removed_ms", False),
    ("chunk_commit_cleanup_ms", "commit_cleanup_ms", False),
    ("chunk_commit_entering_chunks", "commit_entering_chunks", True),
    ("chunk_commit_removed_chunks", "commit_removed_chunks", True),
    ("chunk_commit_uploaded_chunks", "commit_uploaded_chunks", True),
    ("chunk_snapshot_queue_ms", "snapshot_queue_ms", False),
    ("chunk_save_results_after_ms", "save_results_after_ms", False),
]

# The nine top-level stages whose sum is the update's total, in their order.
CHUNK_UPDATE_STAGES = [
    "save_results_before_ms", "chunk_coord_ms", "request_pending_window_ms", "queue_process_ms",
    "preupload_pending_chunks_ms", "pending_window_completion_prepare_ms", "commit_pending_window_ms",
    "snapshot_queue_ms", "save_results_after_ms",
]

# Fields 89 to 98: (field, render profile member).
RENDER_PROFILE = [
    ("cpu_render_profile_ms", "cpu_total_seconds"),
    ("cpu_scene_pack_ms", "cpu_scene_pack_seconds"),
    ("cpu_scene_upload_ms", "cpu_scene_upload_seconds"),
    ("cpu_hud_upload_ms", "cpu_hud_upload_seconds"),
    ("cpu_uniform_ms", "cpu_uniform_seconds"),
    ("cpu_raytrace_submit_ms", "cpu_raytrace_submit_seconds"),
    ("cpu_composite_submit_ms", "cpu_composite_submit_seconds"),
    ("cpu_present_ms", "cpu_present_seconds"),
    ("gpu_raytrace_ms", "gpu_raytrace_seconds"),
    ("gpu_composite_ms", "gpu_composite_seconds"),
]

# Fields 7 to 12 and 29 to 31: (field, measured seconds).
LOOP_SECTIONS = [
    ("event_ms", "event_seconds"), ("menu_ms", "menu_seconds"), ("gameplay_ms", "gameplay_seconds"),
    ("physics_ms", "physics_seconds"), ("player_update_ms", "player_update_seconds"),
    ("scene_update_ms", "scene_update_seconds"), ("visual_sync_ms", "visual_sync_seconds"),
    ("hud_ms", "hud_seconds"), ("render_ms", "render_seconds"),
]

WHOLE_SAMPLE_FIELDS = [
    "frame_index", "fixed_steps", "total_mob_count", "active_mob_count", "rendered_mob_count",
    "scene_box_count", "scene_oriented_box_count", "render_width", "render_height",
]


def real(text):
    return float.fromhex(text)


def ms(seconds):
    return max(0.0, seconds) * 1000.0


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def build_record(frame, started_at, spike_threshold_ms):
    sample = frame["sample"]
    record = {"event": "frame"}
    for name in WHOLE_SAMPLE_FIELDS:
        record[name] = int(sample[name])
    now = real(frame["now"])
    record["elapsed_seconds"] = now - started_at
    record["frame_time_ms"] = ms(real(sample["frame_time_seconds"]))
    record["total_loop_ms"] = ms(real(sample["total_loop_seconds"]))
    record["spike"] = record["total_loop_ms"] >= spike_threshold_ms
    for field, source in LOOP_SECTIONS:
        record[field] = ms(real(sample[source]))
    scene = sample["scene_profile"]
    for field in SCENE_FIELDS:
        record[field] = ms(real(scene[field[len("scene_"):-len("_ms")] + "_seconds"]))
    record["scene_block_light_rebuild_pending"] = bool(scene["block_light_rebuild_pending"])
    record["scene_block_light_rebuild_deferred"] = bool(scene["block_light_rebuild_deferred"])
    for axis in "xyz":
        record["camera_" + axis] = single(real(sample["camera_" + axis]))
    record["camera_yaw"] = real(sample["camera_yaw"])
    record["camera_pitch"] = real(sample["camera_pitch"])

    manager = frame["chunk_manager"]
    for field, accessor in CHUNK_MANAGER_SIZES:
        record[field] = max(0, int(manager[accessor])) if manager else 0
    profile = manager["last_update_profile"] if manager else {}
    for field, member, whole in CHUNK_UPDATE:
        if whole:
            record[field] = int(profile.get(member, 0))
        else:
            record[field] = real(profile[member]) if member in profile else 0.0
    stages = [real(profile[stage]) if stage in profile else 0.0 for stage in CHUNK_UPDATE_STAGES]
    total = stages[0]
    for stage in stages[1:]:
        total += stage
    record["chunk_update_total_ms"] = total

    render = frame["render_profile"]
    for field, member in RENDER_PROFILE:
        record[field] = ms(real(render[member])) if render else 0.0
    record["gpu_timing_available"] = bool(render["gpu_timing_available"]) if render else False
    assert len(record) == 99, len(record)
    return record


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        cases = json.load(source)
    started_at = real(cases["started_at"])
    spike_threshold_ms = max(0.0, real(cases["spike_threshold_ms"]))
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
        for frame in cases["frames"]:
            out.write(json.dumps(build_record(frame, started_at, spike_threshold_ms), sort_keys=True) + "\n")


if __name__ == "__main__":
    main()
