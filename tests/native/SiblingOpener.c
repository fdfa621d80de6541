/* A library whose run path is its own folder ("$ORIGIN") and which opens the library beside it at
 * run time in the two ways that rely on that: by bare name and by "$ORIGIN/libtwksib.so". It does
 * so as soon as it is loaded and, when TWK_OPENER_GO names a file, once more after that file
 * appears (by then a program has gone through its start-up). Each round appends one line to the
 * file that TWK_OPENER_REPORT names: "early" or "late", then for each way the sibling's answer or
 * "none" (the loader's reason goes to standard error). */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void OpenSibling(const char* name, char* line, size_t size) {
    void* sibling = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (sibling == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        snprintf(line, size, " none");
        return;
    }
    int (*value)(void) = NULL;
    *(void**)&value = dlsym(sibling, "twk_sibling_value");
    snprintf(line, size, " %d", value != NULL ? value() : -1);
    /* Unloaded again: a later round must find it anew, not by the name it is already known by. */
    dlclose(sibling);
}

static void Round(const char* when) {
    const char* path = getenv("TWK_OPENER_REPORT");
    if (path == NULL) {
        return;
    }
    char bare[32];
    char origin[32];
    OpenSibling("libtwksib.so", bare, sizeof bare);
    OpenSibling("$ORIGIN/libtwksib.so", origin, sizeof origin);
    FILE* report = fopen(path, "a");
    if (report != NULL) {
        fprintf(report, "%s%s%s\n", when, bare, origin);
        fclose(report);
    }
}

static void* Later(void* unused) {
    (void)unused;
    const char* go = getenv("TWK_OPENER_GO");
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000; ++i) {
        if (access(go, F_OK) == 0) {
            Round("late");
            break;
        }
        nanosleep(&pause, NULL);
    }
    return NULL;
}

__attribute__((constructor)) static void Loaded(void) {
    Round("early");
    pthread_t thread;
    if (getenv("TWK_OPENER_GO") != NULL && pthread_create(&thread, NULL, Later, NULL) == 0) {
        pthread_detach(thread);
    }
}
