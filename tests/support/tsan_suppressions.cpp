// Races that ThreadSanitizer reports inside libraries, not in the game: glibc's tzset guards its
// time-zone state with an internal lock the sanitizer cannot see, and libzip calls it from every
// thread that opens a region file at once; Mesa's software rasteriser is not instrumented, so
// its worker threads' barriers look unsynchronised.
// ThreadSanitizer asks for this list itself; builds without it never call it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:tzset_internal\nrace:swrast_dri.so\n";
}
