// Names the calling thread as debuggers and profilers show it ("ChunkSaver", "MobSaver").
#pragma once

namespace voxmire {

// Linux keeps at most 15 characters; longer names are cut. Does nothing where unsupported.
void set_current_thread_name(const char* name);

}  // namespace voxmire
