// Reads back what the current context has bound on its texture units, in the terms of a
// ComputeDispatchState, so that precompile workers can rebuild it. Main thread, with the
// renderer's context current; the active texture unit is left as it was.
#pragma once

#include <vector>

#include "core/shader_compiler/compute_dispatch_state.hpp"

namespace voxmire {

// Every texture bound on the first units (as many as a compute program can name), with its
// level-0 format and extents and the sampling state of its unit (a bound sampler object's,
// else the texture's own); the given image bindings are taken as they are.
ComputeDispatchState capture_compute_dispatch_state(std::vector<ImageUnitBinding> images);

}  // namespace voxmire
