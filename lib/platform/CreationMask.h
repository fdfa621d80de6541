#pragma once

#include <sys/types.h>

// The process's file-creation mask (umask), for files whose permission bits come from elsewhere
// than open()'s own mode argument: a patch archive's entries, a new file first made private.
namespace twk::CreationMask {

// The mask in force now, read without changing it; where the system cannot show it so (no /proc),
// the mask the program started with.
mode_t Current();

// The bits a file of this process gets from `bits` under `mask`, as open() would give a new file
// and tar gives an ordinary user's files: 0666 gives 0644 and 0777 gives 0755 under 022. Only the
// permission bits: never set-user-id, set-group-id or sticky.
constexpr mode_t Apply(mode_t bits, mode_t mask) {
    return bits & 0777 & ~mask;
}

} // namespace twk::CreationMask
