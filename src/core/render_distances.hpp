// The chunk window's reach in chunks, horizontal and vertical: whole numbers from zero up to the
// largest int. Only `from_chunks` builds one from outside numbers, once per reading of the
// settings (the start-up, before the window opens; a settings apply); every later step (the
// start-up's heap room and prefetch, the renderer's GPU voxel volume, the scene and its chunk
// window) takes it as it is.
#pragma once

#include <optional>

namespace voxmire {

class RenderDistances {
public:
    // One chunk each way, the defaults of the renderer settings and the chunk window.
    RenderDistances() = default;

    // Each distance truncated toward zero, an absent vertical distance the horizontal one.
    // ArgumentError "render distances must be zero or greater." when either is negative, and
    // "render distances must be finite and below 2147483648 chunks." when either is NaN or does
    // not fit an int (a settings file may hold 1e300).
    static RenderDistances from_chunks(double render_distance, std::optional<double> vertical_render_distance);

    int horizontal() const { return horizontal_; }
    int vertical() const { return vertical_; }
    // The chunks of a window of these distances, (2h + 1)^2 (2v + 1), in floating point: it can
    // exceed every integer type the window could be counted in.
    double window_chunk_count() const {
        const double side = 2.0 * horizontal_ + 1.0;
        return side * side * (2.0 * vertical_ + 1.0);
    }

    bool operator==(const RenderDistances&) const = default;

private:
    RenderDistances(int horizontal, int vertical) : horizontal_(horizontal), vertical_(vertical) {}

    int horizontal_ = 1;
    int vertical_ = 1;
};

}  // namespace voxmire
