// Linked into the program itself, in place of the C++ runtime's operator new and delete: those
// raise std::bad_alloc when memory runs out, which a program without exceptions cannot catch, and
// bring the runtime's machinery for throwing into the image. Here a failed allocation ends in
// the program's one place for failures.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "runtime/Failures.h"

namespace runtime {
namespace {
// The C runtime's own: a function of the program's, whose address is known when the image is linked
// (the library's malloc is imported, and its address only known when the image is loaded).
void* FromTheCRuntime(std::size_t size) { return std::malloc(size); }
}  // namespace
void* (*Allocate)(std::size_t size) = FromTheCRuntime;
}  // namespace runtime

// What the heap refuses, the reserve serves where it serves now (the end of a failure, the
// close's clearing); elsewhere the refusal ends in the program's one place for failures.
void* operator new(std::size_t size) {
    if (void* memory = runtime::Allocate(size ? size : 1)) return memory;
    if (void* memory = runtime::FromReserve(size ? size : 1)) return memory;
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
