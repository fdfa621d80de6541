/* A small shared library for the side-folder tests; two builds differ only in the value. */
int twk_native_probe(void) {
    return TWK_PROBE_VALUE;
}
