/* The sanitizers' settings, linked into every program of a sanitized build: the test programs and
 * the programs they start read them from here, whether ctest runs them or a developer does, and
 * ASAN_OPTIONS, UBSAN_OPTIONS or LSAN_OPTIONS given at run time still add to them. */

/* Leaks fail the program at its end; a global whose constructor reads another not yet
 * constructed is an error too. */
const char* __asan_default_options(void) {
    return "detect_leaks=1:check_initialization_order=1:strict_init_order=1";
}

/* The whole stack of a finding: the report alone rarely says which caller broke the rule. */
const char* __ubsan_default_options(void) {
    return "print_stacktrace=1";
}

/* Leaks inside system libraries that are not ours to mend; nothing of ours is named here.
 * fontconfig: Qt loads its configuration and font set once and never frees them.
 * dbus: on an X server Qt looks for the desktop's session bus, and libdbus keeps what it read. */
const char* __lsan_default_suppressions(void) {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
