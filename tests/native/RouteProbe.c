/* Prints the value of whichever build of the probe library the loader picked. */
#include <stdio.h>

int twk_native_probe(void);

int main(void) {
    printf("%d\n", twk_native_probe());
    return 0;
}
