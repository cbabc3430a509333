// Leaks that LeakSanitizer reports in system libraries, not in the game: fontconfig loses a few
// hundred bytes while it parses its configuration files the first time a font is looked up.
// LeakSanitizer asks for this list itself; builds without it never call it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
