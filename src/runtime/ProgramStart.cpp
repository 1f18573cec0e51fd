// Linked into the program only (the test executables keep the C runtime's own start), in place
// of the C runtime's start (MinGW's crt2.o: WinMainCRTStartup).
//
// The process starts here. The C runtime's start prepares what a C program may use (its command
// line split into arguments, its file modes and standard streams, its thread-local storage, its
// handlers of processor faults and of bad arguments, the fixing of data imported from libraries)
// and brings all of it into the image (some 8 KB). This program uses none of it: it calls the
// platform for all of that. So its start does what the program needs:
// set the floating-point unit as the runtime's start did (the pictures scaled on i686 come out
// as before), run the static constructors as the compiler's runner does (the library search is
// restricted by the first of them), call WinMain with the arguments the platform documents, and
// end through the C runtime's exit, which runs what the constructors left for the end, as the
// runtime's own start does.
// What it leaves out, no part of the image may need: the build checks that (tools/check_image.py)
// and stops, naming the reason, where it would.
#include <windows.h>

#include <cstddef>
#include <cstdlib>

extern "C" void __set_app_type(int);  // the C runtime's kind of program, for its own error reports

// The linker's lists of static constructors and destructors: a first entry of -1, the functions,
// a null.
extern "C" void (*__CTOR_LIST__[])();
extern "C" void (*__DTOR_LIST__[])();

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

// The command line after the program's name and the blanks that follow it.
char* CommandTail() {
    char* p = GetCommandLineA();
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

int ShowCommand() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
}

// The constructors from the last to the first, as the compiler's runner (__main) takes them: those
// of a priority (the library search's) stand last in the list and run first.
void RunConstructors() {
    std::size_t count = 1;
    while (__CTOR_LIST__[count]) ++count;
    while (--count) __CTOR_LIST__[count]();
}

void RunDestructors() {
    for (std::size_t i = 1; __DTOR_LIST__[i]; ++i) __DTOR_LIST__[i]();
}

}  // namespace

// What runs at the end, in the C runtime's own list, which its exit runs (the library exports the
// list's function, not this name).
extern "C" int atexit(void (*function)()) { return _onexit(reinterpret_cast<_onexit_t>(function)) ? 0 : -1; }

extern "C" void WinMainCRTStartup() {
    __set_app_type(2);  // a windowed program: the runtime reports in a message box, not on a console
    __asm__ __volatile__("fninit");  // full precision, as the compiler's runtime sets it (_fpreset)
    RunConstructors();
    atexit(RunDestructors);  // as the compiler's runner leaves them for the end
    std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, CommandTail(), ShowCommand()));
}
