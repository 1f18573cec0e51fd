/* An image of RESERVE_MB megabytes whose bulk is a zero-filled section: no bytes in the file, but
 * the same address space to map at start as an image carrying a kit of that size. Writes
 * "started" into the file named by its first argument when it runs. */
#include <windows.h>

static char reserve[(size_t)RESERVE_MB << 20];

int main(int argc, char** argv) {
    volatile char* p = reserve;
    p[0] = 1;
    p[sizeof reserve - 1] = 1;
    if (argc > 1) {
        HANDLE f = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        DWORD n;
        WriteFile(f, "started", 7, &n, NULL);
        CloseHandle(f);
    }
    return 0;
}
