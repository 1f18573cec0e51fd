// A fixture of the image test: data imported from a library without its import pointer, which
// needs the C runtime's fixing at the start (a pseudo-relocation). The build must stop on it.
extern "C" long _timezone;  // exported by msvcrt as data only; not declared to be imported

namespace {
__attribute__((constructor)) void UseImportedData() {
    volatile long zone = _timezone;
    (void)zone;
}
}  // namespace
