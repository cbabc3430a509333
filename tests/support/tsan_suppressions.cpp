// Races that ThreadSanitizer reports inside the C library, not in the game: glibc's tzset
// guards its time-zone state with an internal lock the sanitizer cannot see, and libzip calls
// it from every thread that opens a region file at once.
// ThreadSanitizer asks for this list itself; builds without it never call it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:tzset_internal\n";
}
