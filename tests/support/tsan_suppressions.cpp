// Races that ThreadSanitizer reports inside libraries, not in the game: glibc's tzset guards its
// time-zone state with an internal lock the sanitizer cannot see, and libzip's mktime runs it
// from every thread that opens a region file at once. Each run frees glibc's copy of the
// time-zone name and makes a new one with glibc's own strdup; that strdup's frame is named
// through glibc's exported symbols, while tzset_internal's is named only where glibc's debug
// symbols are installed. Only blocks that glibc copies for itself come from that strdup (the
// game's own strdup calls reach the sanitizer's). Mesa's software rasteriser is not
// instrumented, so its worker threads' barriers look unsynchronised.
// ThreadSanitizer asks for this list itself; builds without it never call it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:tzset_internal\nrace:__strdup\nrace:swrast_dri.so\n";
}
