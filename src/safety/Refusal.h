// Why a Try... answered false, as far as it can tell: what the user is told beside the refusal,
// so that they know what to do. Every Try... answers whether it worked; one whose caller needs to
// say why asks the object that tried for its Refusal() afterwards, and nothing else.
#pragma once
#include <windows.h>

namespace safety {

struct TRefusal {
    enum TCause {
        kUntold,         // nothing the program can tell apart: the refusal alone
        kNoAccessLists,  // a volume that keeps no access lists (FAT, exFAT, a CD)
        kRemote,         // a network drive, or a remote device
        kOthersEntry,    // someone else's entry at the name, which could not be moved aside
        kInUse,          // a left-over that a program holds open
        kQueued,         // a left-over that holds work queued for the next restart or logon
        kPlatform,       // the platform's own refusal: error
    };
    TCause cause = kUntold;
    DWORD error = ERROR_SUCCESS;
};

}  // namespace safety
