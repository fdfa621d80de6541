#pragma once

// Whether the programs' dlopen hands what the side folder does not supply to the loader as the
// caller made the request, so that the loader takes the library that called as the one asking. That
// takes a jump with the caller's return address and arguments in place, written for x86-64 with
// 64-bit pointers (under x32 the routing's two pointers would come back packed in one register);
// elsewhere the hook itself is the caller the loader sees.
#if defined(__x86_64__) && defined(__LP64__)
#define TWK_DLOPEN_KEEPS_CALLER 1
#else
#define TWK_DLOPEN_KEEPS_CALLER 0
#endif
