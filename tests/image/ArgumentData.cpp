// A fixture of the image test: a use of the C runtime's argument data, which the program's start
// never prepares. The build must stop on it.
#include <cstdlib>

namespace {
__attribute__((constructor)) void UseArguments() {
    volatile char* first = __argv ? __argv[0] : nullptr;
    (void)first;
}
}  // namespace
