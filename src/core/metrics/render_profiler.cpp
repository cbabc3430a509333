/*
 * Sums the renderer's per-call CPU section times and GPU pass times over a window. Once update
 * finds the window at least one sample interval old, it replaces the stored snapshot with
 * per-frame averages in milliseconds and restarts the window. CPU averages divide by every
 * recorded frame, but GPU averages divide only by frames marked with GPU timing, so calls without
 * GPU results do not pull the GPU times toward zero. format_render_profile_snapshot turns a
 * snapshot into aligned text rows.
 */
#include "core/metrics/render_profiler.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace voxmire {

namespace {

constexpr double mean_frame_ms(double seconds_sum, std::int64_t count) {
    // Zero frames give 0.0 instead of a division by zero; for example, 0.5 s over 100 frames gives
    // 5.0 ms.
    return count > 0 ? seconds_sum / static_cast<double>(count) * 1000.0 : 0.0;
}

void append_row(std::string& text, const char* label, std::int64_t value) {
    // Labels are left-aligned in 17 columns and values right-aligned in 6, so the colons and
    // numbers line up across rows.
    fmt::format_to(std::back_inserter(text), "\n- {:<17}: {:6d}", label, value);
}

void append_row(std::string& text, const char* label, double milliseconds) {
    fmt::format_to(std::back_inserter(text), "\n- {:<17}: {:6.2f} ms", label, milliseconds);
}

}  // namespace

std::string format_render_profile_snapshot(const RenderProfileSnapshot& snapshot) {
    std::string text = "Renderer Profile";
    if (snapshot.frame_count <= 0) {
        // An empty window prints a single Samples row of 0, and a negative count prints the same.
        append_row(text, "Samples", std::int64_t{0});
        return text;
    }
    append_row(text, "Samples", snapshot.frame_count);
    append_row(text, "CPU Total", snapshot.average_cpu_total_ms);
    append_row(text, "CPU Scene Pack", snapshot.average_cpu_scene_pack_ms);
    append_row(text, "CPU Scene Upload", snapshot.average_cpu_scene_upload_ms);
    append_row(text, "CPU HUD Upload", snapshot.average_cpu_hud_upload_ms);
    append_row(text, "CPU Uniforms", snapshot.average_cpu_uniform_ms);
    append_row(text, "CPU Ray Submit", snapshot.average_cpu_raytrace_submit_ms);
    append_row(text, "CPU Quad Submit", snapshot.average_cpu_composite_submit_ms);
    append_row(text, "CPU Present", snapshot.average_cpu_present_ms);
    // A gpu_frame_count below frame_count means some calls had no GPU results; the GPU averages
    // cover only the other calls.
    if (snapshot.gpu_frame_count > 0) {
        append_row(text, "GPU Samples", snapshot.gpu_frame_count);
        append_row(text, "GPU Raytrace", snapshot.average_gpu_raytrace_ms);
        append_row(text, "GPU Composite", snapshot.average_gpu_composite_ms);
    }
    return text;
}

RenderProfiler::RenderProfiler(double sample_interval_seconds, MonotonicClock clock)
    : sample_interval_seconds_(sample_interval_seconds), clock_(std::move(clock)) {
    reset_sums(clock_());
}

void RenderProfiler::record_frame(const RenderProfileFrame& frame) {
    ++frame_count_;
    sums_.cpu_total_seconds += std::max(0.0, frame.cpu_total_seconds);
    sums_.cpu_scene_pack_seconds += std::max(0.0, frame.cpu_scene_pack_seconds);
    sums_.cpu_scene_upload_seconds += std::max(0.0, frame.cpu_scene_upload_seconds);
    sums_.cpu_hud_upload_seconds += std::max(0.0, frame.cpu_hud_upload_seconds);
    sums_.cpu_uniform_seconds += std::max(0.0, frame.cpu_uniform_seconds);
    sums_.cpu_raytrace_submit_seconds += std::max(0.0, frame.cpu_raytrace_submit_seconds);
    sums_.cpu_composite_submit_seconds += std::max(0.0, frame.cpu_composite_submit_seconds);
    sums_.cpu_present_seconds += std::max(0.0, frame.cpu_present_seconds);
    // Frames without GPU timing leave both the GPU sums and the GPU frame count untouched, which
    // keeps the two consistent with each other.
    if (frame.gpu_timing_available) {
        ++gpu_frame_count_;
        sums_.gpu_raytrace_seconds += std::max(0.0, frame.gpu_raytrace_seconds);
        sums_.gpu_composite_seconds += std::max(0.0, frame.gpu_composite_seconds);
    }
}

const RenderProfileSnapshot& RenderProfiler::update() {
    const double now = clock_();
    if (now - sample_started_at_ < sample_interval_seconds_) {
        return snapshot_;
    }
    snapshot_ = RenderProfileSnapshot{
        .frame_count = frame_count_,
        .gpu_frame_count = gpu_frame_count_,
        .average_cpu_total_ms = mean_frame_ms(sums_.cpu_total_seconds, frame_count_),
        .average_cpu_scene_pack_ms = mean_frame_ms(sums_.cpu_scene_pack_seconds, frame_count_),
        .average_cpu_scene_upload_ms = mean_frame_ms(sums_.cpu_scene_upload_seconds, frame_count_),
        .average_cpu_hud_upload_ms = mean_frame_ms(sums_.cpu_hud_upload_seconds, frame_count_),
        .average_cpu_uniform_ms = mean_frame_ms(sums_.cpu_uniform_seconds, frame_count_),
        .average_cpu_raytrace_submit_ms = mean_frame_ms(sums_.cpu_raytrace_submit_seconds, frame_count_),
        .average_cpu_composite_submit_ms = mean_frame_ms(sums_.cpu_composite_submit_seconds, frame_count_),
        .average_cpu_present_ms = mean_frame_ms(sums_.cpu_present_seconds, frame_count_),
        .average_gpu_raytrace_ms = mean_frame_ms(sums_.gpu_raytrace_seconds, gpu_frame_count_),
        .average_gpu_composite_ms = mean_frame_ms(sums_.gpu_composite_seconds, gpu_frame_count_),
    };
    // Restarting at the same reading used for the interval check leaves no gap between windows;
    // frames recorded after update returns belong to the next window.
    reset_sums(now);
    return snapshot_;
}

void RenderProfiler::reset_sums(double now) {
    sample_started_at_ = now;
    frame_count_ = 0;
    gpu_frame_count_ = 0;
    // Value-initialising the frame zeros every sum, including the GPU ones, and leaves
    // gpu_timing_available false.
    sums_ = RenderProfileFrame{};
}

}  // namespace voxmire
