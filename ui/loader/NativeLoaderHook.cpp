// The program's own dlopen. The executable exports it, so it stands before the loader's: every
// library opened at run time, by Qt's plugin loader or by any other library of the process, goes
// through the side-folder routing first.
//
// What the side folder does not supply goes on to the loader's own dlopen, which takes the library
// that called as the one asking: its run path and its folder (for "$ORIGIN") decide where a bare
// name or "$ORIGIN/..." is looked up. The loader reads that caller from its own return address and
// has no entry that takes one, so the request must reach it as a jump from here, with the return
// address and the arguments as the caller left them.
#include "ui/loader/NativeLoaderHook.h"

#include <dlfcn.h>

#include "platform/LauncherNativeLibraries.h"

namespace {

// Returned in two registers (rax, rdx): the side folder's handle, or null and the loader's dlopen
// to go on with.
struct DlopenRoute {
    void* Handle;
    twk::LauncherNativeLibraries::LoaderFunction Loader;
};

} // namespace

// Called from the assembly below, which the compiler does not read: kept ("used") and under its
// own name even where link-time optimisation would drop or rename a function no code calls.
extern "C" __attribute__((visibility("hidden"), used)) DlopenRoute
twk_route_dlopen(const char* file, int mode, const void* caller) noexcept {
    return {twk::LauncherNativeLibraries::OpenAtRunTime(file, mode, caller),
            twk::LauncherNativeLibraries::Loader()};
}

#if TWK_DLOPEN_KEEPS_CALLER
// On entry the stack is 8 bytes off 16-byte alignment (the return address); the two saved
// arguments and 8 bytes more align it for the call. The return address, the caller's, sits above
// the saved arguments. On the way to the loader, the stack is as it was on entry.
asm(".text\n"
    ".globl dlopen\n"
    ".type dlopen, @function\n"
    ".p2align 4\n"
    "dlopen:\n"
    ".cfi_startproc\n"
    "    endbr64\n"
    "    pushq %rdi\n"
    ".cfi_adjust_cfa_offset 8\n"
    "    pushq %rsi\n"
    ".cfi_adjust_cfa_offset 8\n"
    "    movq 16(%rsp), %rdx\n"
    "    subq $8, %rsp\n"
    ".cfi_adjust_cfa_offset 8\n"
    "    call twk_route_dlopen\n"
    "    addq $8, %rsp\n"
    ".cfi_adjust_cfa_offset -8\n"
    "    popq %rsi\n"
    ".cfi_adjust_cfa_offset -8\n"
    "    popq %rdi\n"
    ".cfi_adjust_cfa_offset -8\n"
    "    testq %rax, %rax\n"
    "    jz 1f\n"
    "    ret\n"
    "1:\n"
    "    jmp *%rdx\n"
    ".cfi_endproc\n"
    ".size dlopen, .-dlopen\n");
#else
// Elsewhere the loader takes this function as the caller: a library's own run path is not
// followed for what the side folder does not supply.
extern "C" void* dlopen(const char* file, int mode) noexcept {
    const DlopenRoute route = twk_route_dlopen(file, mode, __builtin_return_address(0));
    return route.Handle != nullptr ? route.Handle : route.Loader(file, mode);
}
#endif
