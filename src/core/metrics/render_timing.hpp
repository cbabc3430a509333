// What one render call measured while renderer profiling is on: the CPU buckets collected as
// the call runs, and the record the call returns, whose GPU times belong to the previous
// profiled call (read one call late, so no pass waits for the GPU). All times in seconds.
#pragma once

namespace voxmire {

// One render call's timings; all zero while renderer profiling is off.
struct RenderProfileFrame {
    double cpu_total_seconds = 0.0;           // from the start of the call to after the swap
    double cpu_scene_pack_seconds = 0.0;
    double cpu_scene_upload_seconds = 0.0;
    double cpu_hud_upload_seconds = 0.0;
    double cpu_uniform_seconds = 0.0;         // frame state, program choice and uniforms
    double cpu_raytrace_submit_seconds = 0.0; // prewarm hook and ray-trace submission
    double cpu_composite_submit_seconds = 0.0;
    double cpu_present_seconds = 0.0;         // the buffer swap
    double gpu_raytrace_seconds = 0.0;        // the previous profiled call's ray-trace pass
    double gpu_composite_seconds = 0.0;       // the previous profiled call's composite pass
    bool gpu_timing_available = false;        // at least one of the two GPU values was measured

    bool operator==(const RenderProfileFrame&) const = default;
};

// The CPU buckets of one profiled call, filled as its steps run; the present time is added
// last through with_cpu_present_seconds.
struct RenderFrameTimings {
    double started_at = 0.0;  // monotonic high-resolution clock reading at the start of the call
    double cpu_scene_pack_seconds = 0.0;
    double cpu_scene_upload_seconds = 0.0;
    double cpu_hud_upload_seconds = 0.0;
    double cpu_uniform_seconds = 0.0;
    double cpu_raytrace_submit_seconds = 0.0;
    double cpu_composite_submit_seconds = 0.0;
    double cpu_present_seconds = 0.0;

    RenderFrameTimings with_cpu_present_seconds(double seconds) const {
        RenderFrameTimings copy = *this;
        copy.cpu_present_seconds = seconds;
        return copy;
    }

    bool operator==(const RenderFrameTimings&) const = default;
};

}  // namespace voxmire
