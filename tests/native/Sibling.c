/* The library that SiblingOpener.c opens at run time, found only through the opener's run path. */
int twk_sibling_value(void) {
    return 7;
}
