/*
 * Copies the name, keeps its first 15 characters, and names the calling thread through pthread on
 * Linux and macOS.
 */
#include "utils/thread_name.hpp"

#include <string>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace voxmire {

void set_current_thread_name(const char* name) {
    const std::string cut = std::string(name).substr(0, 15);
#if defined(__linux__)
    pthread_setname_np(pthread_self(), cut.c_str());
#elif defined(__APPLE__)
    pthread_setname_np(cut.c_str());
#endif
}

}  // namespace voxmire
