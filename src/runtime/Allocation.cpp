// Linked into the program itself, in place of the C++ runtime's operator new and delete: those
// raise std::bad_alloc when memory runs out, which a program without exceptions cannot catch, and
// bring the runtime's machinery for throwing into the image. Here a failed allocation ends in
// the program's one place for failures.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "runtime/Failures.h"

namespace runtime {
// Null, so that the image holds no initialised data: the C runtime's malloc.
void* (*Allocate)(std::size_t size) = nullptr;
}  // namespace runtime

// What the heap refuses, the reserve serves where it serves now (the end of a failure, the
// close's clearing); elsewhere the refusal ends in the program's one place for failures.
void* operator new(std::size_t size) {
    const std::size_t bytes = size ? size : 1;
    if (void* memory = runtime::Allocate ? runtime::Allocate(bytes) : std::malloc(bytes)) return memory;
    if (void* memory = runtime::FromReserve(bytes)) return memory;
    runtime::Abandon(ERROR_NOT_ENOUGH_MEMORY);
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept {
    if (runtime::InReserve(memory))
        runtime::GiveBack(memory);
    else
        std::free(memory);
}
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }
