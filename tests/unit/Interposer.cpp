// The interposer: one row per platform function that the program's code calls, with the shape of
// that function's failure answer, the error it is refused with, and its hook.
#include "unit/Interposer.h"

#include <sddl.h>
#include <winternl.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "safety/StartedProcesses.h"
#include "safety/Trust.h"
#include "safety/TrustedEnvironment.h"
#include "support/Driver.h"

// Declared by the code that calls it (no header of the platform's has it).
extern "C" NTSTATUS NTAPI RtlDecompressBuffer(USHORT format, PUCHAR unpacked, ULONG unpackedSize, PUCHAR packed,
                                              ULONG packedSize, PULONG finalSize);

// A hook keeps its function's type whole; the attributes that the platform's headers give some
// functions (the checking of a format) are of no use to it.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace interposer {

namespace {

// How a refused call answers, as the function itself answers when the platform refuses it.
enum class TShape {
    kFalse,       // FALSE (BOOL or BOOLEAN), the error as the last error
    kNull,        // a null handle or pointer, the error as the last error
    kInvalid,     // INVALID_HANDLE_VALUE, the error as the last error
    kZero,        // a length, count or kind of 0, the error as the last error
    kAllOnes,     // INVALID_FILE_ATTRIBUTES, the error as the last error
    kWaitFailed,  // WAIT_FAILED, the error as the last error
    kErrorCode,   // the error itself as the answer (the registry's and the security calls')
    kStatus,      // the error, an NTSTATUS, as the answer (the native calls')
    kHresult,     // the error, an HRESULT, as the answer
};

// Why a function is not refused in turn.
enum class TNot {
    kRefused,   // it is: counted and refused in turn
    kQuestion,  // it answers a question, compares or translates (failing only for arguments or text
                // that the program got wrong), or does arithmetic: no answer of it is a refusal
    kOwnFault,  // it fails only for a handle or value that the program got wrong: no platform's
                // refusal stands in for that
    kDrawn,     // windows and drawing: called on messages whose number and order the desktop
                // decides, so that a call's number is not the same from run to run
    kNotNow,    // before the flow (the start) or after it (the end), or never in it
};

// What a call does to the ledger of GDI and USER objects.
enum class TObject {
    kNone,
    kBitmap, kDc, kFont, kIcon, kWindow,  // makes one of these (the answer), where it answers one
    kFreed,                                // frees the object that its first argument names
    kFreedSecond,                          // frees the object that its second argument names
    kPaintEnded,                           // frees the paint's device context (EndPaint)
};

struct TRow {
    const char* name;
    TNot not_;
    TShape shape;
    DWORD error;          // the refusal: the last error, or the answer (kErrorCode, kStatus, kHresult)
    void* hook;           // null where the function is not refused in turn
    TObject object = TObject::kNone;
    void* real = nullptr;
};

extern TRow rows[];

bool counting = false;
long point = 0, calls = 0, drawnPoint = 0;
int phase = 0;
int testsOwn = 0;
void (*logLine)(const char*) = nullptr;

// True when this call of row is the one refused; every counted call is logged.
bool Refuses(const TRow& row) {
    if (!counting || testsOwn > 0) return false;
    const bool refused = ++calls == point;
    TTestsOwn own;
    char line[128];
    std::snprintf(line, sizeof line, "call %ld %s%s", calls, row.name, refused ? " fails" : "");
    logLine(line);
    return refused;
}

// The drawing and window functions, each numbered by its row and the phase: their first call in
// each phase is logged, and refused where it is the drawn point.
constexpr int kMaxRows = 256;
bool calledInPhase[kMaxRows];

bool RefusesDrawn(const TRow& row) {
    const long index = &row - rows;
    if (!counting || testsOwn > 0 || calledInPhase[index]) return false;
    calledInPhase[index] = true;
    const long key = index * 10 + phase;
    const bool refused = key == drawnPoint;
    TTestsOwn own;
    char line[128];
    std::snprintf(line, sizeof line, "drawn %ld %s%s", key, row.name, refused ? " fails" : "");
    logLine(line);
    return refused;
}

// The ledger: every GDI and USER object that the program's code made while it was kept and has
// not freed, without an allocation of its own (the allocations are the program's, and counted).
struct TLive {
    std::intptr_t handle;
    TObject kind;
    const char* madeBy;
};
constexpr int kMaxLive = 1024;
TLive live[kMaxLive];
int liveCount = 0;
bool keeping = false, ledgerFull = false;

// The object handle of the kind freed, or of any kind but a window (a GDI object); a window that
// is gone takes every window gone with it (its children go without a call of their own).
void Forget(std::intptr_t handle, bool window) {
    for (int i = 0; i < liveCount; ++i)
        if (live[i].handle == handle && (live[i].kind == TObject::kWindow) == window) {
            live[i] = live[--liveCount];
            break;
        }
    if (!window) return;
    for (int i = 0; i < liveCount;)
        if (live[i].kind == TObject::kWindow && !IsWindow(reinterpret_cast<HWND>(live[i].handle)))
            live[i] = live[--liveCount];
        else
            ++i;
}

void Keep(const TRow& row, std::intptr_t answer, const std::intptr_t* args) {
    if (!keeping || testsOwn > 0) return;
    switch (row.object) {
    case TObject::kNone: return;
    case TObject::kFreed: if (answer) Forget(args[0], std::strcmp(row.name, "DestroyWindow") == 0); return;
    case TObject::kFreedSecond: if (answer) Forget(args[1], false); return;
    case TObject::kPaintEnded: Forget(reinterpret_cast<std::intptr_t>(reinterpret_cast<const PAINTSTRUCT*>(args[1])->hdc), false); return;
    default:
        if (!answer) return;
        if (liveCount == kMaxLive) {
            ledgerFull = true;
            return;
        }
        live[liveCount++] = {answer, row.object, row.name};
    }
}

// Any argument or answer as a word (a structure passed whole as 0: none names an object).
template <typename T>
std::intptr_t Word(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::intptr_t>(value);
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return static_cast<std::intptr_t>(value);
    else
        return 0;
}

template <typename R>
R Answer(const TRow& row) {
    std::intptr_t value = 0;
    switch (row.shape) {
    case TShape::kInvalid: value = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE); break;
    case TShape::kAllOnes: value = static_cast<std::intptr_t>(INVALID_FILE_ATTRIBUTES); break;
    case TShape::kWaitFailed: value = static_cast<std::intptr_t>(WAIT_FAILED); break;
    case TShape::kErrorCode:
    case TShape::kStatus:
    case TShape::kHresult: value = static_cast<std::intptr_t>(static_cast<LONG>(row.error)); break;
    default: break;
    }
    if (row.shape != TShape::kErrorCode && row.shape != TShape::kStatus && row.shape != TShape::kHresult)
        SetLastError(row.error);
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(value);
    else
        return static_cast<R>(value);
}

template <int Row, typename Function>
struct Hook;
template <int Row, typename R, typename... A>
struct Hook<Row, R(WINAPI*)(A...)> {
    static R WINAPI Call(A... a) {
        const TRow& row = rows[Row];
        if (row.not_ == TNot::kRefused ? Refuses(row) : row.not_ == TNot::kDrawn && RefusesDrawn(row))
            return Answer<R>(row);
        const R answer = reinterpret_cast<R(WINAPI*)(A...)>(row.real)(a...);
        if (row.object != TObject::kNone) {
            const DWORD error = GetLastError();
            const std::intptr_t args[] = {Word(a)..., 0, 0};
            Keep(row, Word(answer), args);
            SetLastError(error);
        }
        return answer;
    }
};

FARPROC WINAPI FindByName(HMODULE module, LPCSTR name);

// A row without a hook of the table's making still takes its number.
void* Numbered(int, void* hook) { return hook; }

constexpr int kFirst = __COUNTER__ + 1;
#define QUORVANE_HOOK(F, Type) reinterpret_cast<void*>(&Hook<__COUNTER__ - kFirst, Type>::Call)
// A function refused in turn (imported, or of the type given: found by name).
#define REFUSED(F, shape, error) {#F, TNot::kRefused, TShape::shape, error, QUORVANE_HOOK(F, decltype(&::F))}
#define BY_NAME(F, Type, shape, error) {#F, TNot::kRefused, TShape::shape, error, QUORVANE_HOOK(F, Type)}
// A window or drawing function, refused at its first call in each phase of the flow; one that
// makes an object names its kind, which the ledger keeps.
#define DRAWN(F, shape, error, ...) {#F, TNot::kDrawn, TShape::shape, error, QUORVANE_HOOK(F, decltype(&::F)), ##__VA_ARGS__}
#define DRAWN_BY_NAME(F, Type, shape, error) {#F, TNot::kDrawn, TShape::shape, error, QUORVANE_HOOK(F, Type)}
// A function that frees an object: never refused (it fails only for a handle that the program got
// wrong), but followed by the ledger.
#define FREES(F, shape, error, freed) {#F, TNot::kOwnFault, TShape::shape, error, QUORVANE_HOOK(F, decltype(&::F)), TObject::freed}
// A function that is not, and why; its failure's shape where it has one.
#define NOT(F, why, shape, error) {#F, TNot::why, TShape::shape, error, Numbered(__COUNTER__, nullptr)}
#define NEVER(F, why) NOT(F, why, kFalse, 0)

constexpr DWORD kDenied = ERROR_ACCESS_DENIED;
constexpr DWORD kStatusDenied = 0xC0000022;            // STATUS_ACCESS_DENIED
constexpr DWORD kStatusBadCompression = 0xC0000242;    // STATUS_BAD_COMPRESSION_BUFFER
constexpr DWORD kNoMemoryHresult = 0x8007000E;         // E_OUTOFMEMORY

TRow rows[] = {
    // advapi32: security and the registry
    REFUSED(AddAccessAllowedAceEx, kFalse, ERROR_ALLOTTED_SPACE_EXCEEDED),
    REFUSED(AddMandatoryAce, kFalse, ERROR_ALLOTTED_SPACE_EXCEEDED),
    REFUSED(ConvertSidToStringSidW, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    NOT(ConvertStringSecurityDescriptorToSecurityDescriptorA, kNotNow, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    NEVER(EqualSid, kQuestion),
    REFUSED(GetSecurityInfo, kErrorCode, kDenied),
    NEVER(GetSidSubAuthority, kQuestion),
    NEVER(GetSidSubAuthorityCount, kQuestion),
    REFUSED(GetTokenInformation, kFalse, kDenied),
    REFUSED(InitializeAcl, kFalse, ERROR_INSUFFICIENT_BUFFER),
    REFUSED(InitializeSecurityDescriptor, kFalse, ERROR_UNKNOWN_REVISION),
    NEVER(IsValidSid, kQuestion),
    REFUSED(LookupAccountSidW, kFalse, ERROR_NONE_MAPPED),
    REFUSED(OpenProcessToken, kFalse, kDenied),
    NEVER(RegCloseKey, kOwnFault),
    REFUSED(RegDeleteValueW, kErrorCode, kDenied),
    REFUSED(RegEnumKeyExW, kErrorCode, kDenied),
    REFUSED(RegEnumValueW, kErrorCode, kDenied),
    REFUSED(RegOpenKeyExA, kErrorCode, kDenied),
    REFUSED(RegOpenKeyExW, kErrorCode, kDenied),
    REFUSED(RegQueryValueExA, kErrorCode, kDenied),
    REFUSED(RegQueryValueExW, kErrorCode, kDenied),
    REFUSED(RegSetValueExW, kErrorCode, kDenied),
    REFUSED(SetSecurityDescriptorControl, kFalse, ERROR_INVALID_SECURITY_DESCR),
    REFUSED(SetSecurityDescriptorDacl, kFalse, ERROR_INVALID_SECURITY_DESCR),
    REFUSED(SetSecurityDescriptorSacl, kFalse, ERROR_INVALID_SECURITY_DESCR),
    REFUSED(SetSecurityInfo, kErrorCode, kDenied),
    // kernel32: files, processes, the job, resources, texts
    REFUSED(AssignProcessToJobObject, kFalse, kDenied),
    NEVER(CloseHandle, kOwnFault),
    NOT(CompareStringA, kQuestion, kZero, ERROR_INVALID_PARAMETER),
    NOT(CompareStringOrdinal, kQuestion, kZero, ERROR_INVALID_PARAMETER),
    REFUSED(CreateFileA, kInvalid, kDenied),
    REFUSED(CreateJobObjectA, kNull, kDenied),
    NOT(CreateMutexExA, kNotNow, kNull, kDenied),
    REFUSED(CreateProcessW, kFalse, kDenied),
    NEVER(ExitProcess, kNotNow),
    NEVER(FindClose, kOwnFault),
    REFUSED(FindFirstFileA, kInvalid, kDenied),
    REFUSED(FindFirstFileW, kInvalid, kDenied),
    REFUSED(FindNextFileA, kFalse, kDenied),
    REFUSED(FindNextFileW, kFalse, kDenied),
    REFUSED(FindResourceA, kNull, ERROR_RESOURCE_DATA_NOT_FOUND),
    REFUSED(FormatMessageA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    NEVER(GetCommandLineA, kQuestion),
    REFUSED(GetComputerNameW, kFalse, kDenied),
    NEVER(GetCurrentProcess, kQuestion),
    NEVER(GetCurrentProcessId, kQuestion),
    NEVER(GetCurrentThreadId, kQuestion),
    REFUSED(GetDriveTypeA, kZero, ERROR_NOT_READY),
    REFUSED(GetFileAttributesA, kAllOnes, kDenied),
    REFUSED(GetFileInformationByHandleEx, kFalse, kDenied),
    REFUSED(GetFullPathNameA, kZero, ERROR_INVALID_NAME),
    NEVER(GetLastError, kQuestion),
    REFUSED(GetLongPathNameW, kZero, kDenied),
    REFUSED(GetModuleFileNameA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    NOT(GetModuleHandleA, kQuestion, kNull, ERROR_MOD_NOT_FOUND),  // the program itself, or a library it imports
    REFUSED(GetModuleHandleExA, kFalse, ERROR_MOD_NOT_FOUND),
    {"GetProcAddress", TNot::kRefused, TShape::kNull, ERROR_PROC_NOT_FOUND,
     Numbered(__COUNTER__, reinterpret_cast<void*>(&FindByName))},
    REFUSED(GetShortPathNameW, kZero, kDenied),
    NEVER(GetStartupInfoA, kQuestion),
    REFUSED(GetSystemDirectoryA, kZero, kDenied),
    NEVER(GetSystemTimeAsFileTime, kQuestion),
    NEVER(GetTickCount64, kQuestion),
    REFUSED(GetSystemWindowsDirectoryW, kZero, kDenied),
    REFUSED(GetVolumeInformationByHandleW, kFalse, kDenied),
    REFUSED(GetVolumePathNameA, kFalse, kDenied),
    REFUSED(IsProcessInJob, kFalse, kDenied),
    REFUSED(IsWow64Process, kFalse, kDenied),
    REFUSED(LoadLibraryExA, kNull, ERROR_MOD_NOT_FOUND),
    REFUSED(LoadResource, kNull, ERROR_RESOURCE_DATA_NOT_FOUND),
    NEVER(LocalFree, kOwnFault),
    NEVER(LockResource, kQuestion),
    REFUSED(MoveFileExW, kFalse, kDenied),
    NEVER(MulDiv, kQuestion),
    NOT(MultiByteToWideChar, kQuestion, kZero, ERROR_NO_UNICODE_TRANSLATION),
    REFUSED(OpenProcess, kNull, kDenied),
    REFUSED(QueryInformationJobObject, kFalse, kDenied),
    REFUSED(ReadFile, kFalse, ERROR_LOCK_VIOLATION),
    REFUSED(RemoveDirectoryA, kFalse, ERROR_SHARING_VIOLATION),
    NOT(SetDllDirectoryA, kNotNow, kFalse, kDenied),
    REFUSED(SetInformationJobObject, kFalse, kDenied),
    NEVER(SetLastError, kQuestion),
    REFUSED(SizeofResource, kZero, ERROR_RESOURCE_DATA_NOT_FOUND),
    NEVER(Sleep, kQuestion),
    NEVER(VerifyVersionInfoW, kQuestion),
    REFUSED(WaitForSingleObject, kWaitFailed, ERROR_INVALID_HANDLE),
    NOT(WideCharToMultiByte, kQuestion, kZero, ERROR_NO_UNICODE_TRANSLATION),
    REFUSED(WriteFile, kFalse, ERROR_DISK_FULL),
    // ntdll: the native file calls
    REFUSED(NtCreateFile, kStatus, kStatusDenied),
    REFUSED(NtQueryInformationFile, kStatus, kStatusDenied),
    REFUSED(NtQueryVolumeInformationFile, kStatus, kStatusDenied),
    REFUSED(NtSetInformationFile, kStatus, kStatusDenied),
    REFUSED(RtlDecompressBuffer, kStatus, kStatusBadCompression),
    NEVER(RtlNtStatusToDosError, kQuestion),
    NEVER(VerSetConditionMask, kQuestion),
    // Found by name
    NOT(SetDefaultDllDirectories, kNotNow, kFalse, kDenied),
    BY_NAME(RmStartSession, DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*), kErrorCode, kDenied),
    BY_NAME(RmRegisterResources, DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, void*, UINT, LPCWSTR*), kErrorCode,
            kDenied),
    BY_NAME(RmGetList, DWORD(WINAPI*)(DWORD, UINT*, UINT*, void*, DWORD*), kErrorCode, kDenied),
    NEVER(RmEndSession, kOwnFault),
    BY_NAME(GetUserNameExW, BOOLEAN(WINAPI*)(int, LPWSTR, PULONG), kFalse, ERROR_NONE_MAPPED),
    NOT(CoInitializeEx, kNotNow, kHresult, kNoMemoryHresult),  // a screen reader's question: never in the flow
    NOT(SysAllocStringLen, kNotNow, kNull, ERROR_NOT_ENOUGH_MEMORY),
    NOT(LresultFromObject, kNotNow, kHresult, kNoMemoryHresult),
    NOT(CreateStdAccessibleObject, kNotNow, kHresult, kNoMemoryHresult),
    DRAWN_BY_NAME(GetDpiForWindow, UINT(WINAPI*)(HWND), kZero, ERROR_INVALID_HANDLE),
    DRAWN_BY_NAME(AdjustWindowRectExForDpi, BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT), kFalse,
                  ERROR_INVALID_PARAMETER),
    // gdi32
    DRAWN(BitBlt, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(CreateBitmap, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kBitmap),
    DRAWN(CreateCompatibleBitmap, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kBitmap),
    DRAWN(CreateCompatibleDC, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kDc),
    DRAWN(CreateDIBSection, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kBitmap),
    DRAWN(CreateDIBitmap, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kBitmap),
    DRAWN(CreateFontA, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kFont),
    DRAWN(CreateFontIndirectA, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kFont),
    FREES(DeleteDC, kFalse, ERROR_INVALID_HANDLE, kFreed),
    FREES(DeleteObject, kFalse, ERROR_INVALID_HANDLE, kFreed),
    DRAWN(ExtTextOutA, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(GdiAlphaBlend, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(GetDIBits, kZero, ERROR_NOT_ENOUGH_MEMORY),
    NEVER(GetDeviceCaps, kQuestion),
    NEVER(GetPixel, kQuestion),
    DRAWN(GetTextExtentPoint32A, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(GetTextFaceA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(GetTextMetricsA, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(IntersectClipRect, kZero, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(RestoreDC, kFalse, ERROR_INVALID_PARAMETER),
    DRAWN(SaveDC, kZero, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(SelectObject, kNull, ERROR_INVALID_HANDLE),
    NEVER(SetBkColor, kOwnFault),
    NEVER(SetBkMode, kOwnFault),
    NEVER(SetTextColor, kOwnFault),
    DRAWN(SetViewportOrgEx, kFalse, ERROR_INVALID_PARAMETER),
    // user32
    DRAWN(AdjustWindowRectEx, kFalse, ERROR_INVALID_PARAMETER),
    NEVER(AllowSetForegroundWindow, kQuestion),
    DRAWN(BeginPaint, kNull, ERROR_INVALID_WINDOW_HANDLE, TObject::kDc),
    NEVER(CallWindowProcA, kQuestion),
    NEVER(CharLowerBuffA, kQuestion),
    NEVER(CharPrevExA, kQuestion),
    NEVER(CharUpperBuffA, kQuestion),
    DRAWN(CreateIconFromResourceEx, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kIcon),
    DRAWN(CreateWindowExA, kNull, ERROR_NOT_ENOUGH_QUOTA, TObject::kWindow),
    FREES(DestroyIcon, kFalse, ERROR_INVALID_HANDLE, kFreed),
    FREES(DestroyWindow, kFalse, ERROR_INVALID_WINDOW_HANDLE, kFreed),
    NEVER(DefWindowProcA, kQuestion),
    NEVER(DispatchMessageA, kQuestion),
    DRAWN(DrawIconEx, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(DrawTextA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    NEVER(EnableWindow, kQuestion),
    FREES(EndPaint, kFalse, ERROR_INVALID_WINDOW_HANDLE, kPaintEnded),
    DRAWN(EnumThreadWindows, kFalse, ERROR_INVALID_PARAMETER),
    NOT(EnumWindows, kNotNow, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(FillRect, kZero, ERROR_INVALID_HANDLE),
    NEVER(FlashWindowEx, kQuestion),
    NEVER(GetActiveWindow, kQuestion),
    DRAWN(GetClassInfoExA, kFalse, ERROR_CLASS_DOES_NOT_EXIST),
    DRAWN(GetClientRect, kFalse, ERROR_INVALID_WINDOW_HANDLE),
    DRAWN(GetDC, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kDc),
    NEVER(GetFocus, kQuestion),
    NEVER(GetForegroundWindow, kQuestion),
    NEVER(GetKeyState, kQuestion),
    DRAWN(GetMessageA, kZero, ERROR_INVALID_WINDOW_HANDLE),
    NEVER(GetPropA, kQuestion),
    NEVER(GetSysColor, kQuestion),
    DRAWN(GetSysColorBrush, kNull, ERROR_INVALID_PARAMETER),
    NEVER(GetSystemMetrics, kQuestion),
    NEVER(GetWindowLongA, kQuestion),     // the i686 image's GetWindowLongPtrA
    NEVER(GetWindowLongPtrA, kQuestion),
    DRAWN(GetWindowRect, kFalse, ERROR_INVALID_WINDOW_HANDLE),
    NEVER(GetWindowThreadProcessId, kQuestion),
    DRAWN(InvalidateRect, kFalse, ERROR_INVALID_WINDOW_HANDLE),
    NEVER(IsChild, kQuestion),
    NEVER(IsIconic, kQuestion),
    NEVER(IsWindow, kQuestion),
    NEVER(IsWindowEnabled, kQuestion),
    NEVER(IsWindowVisible, kQuestion),
    DRAWN(LoadCursorA, kNull, ERROR_RESOURCE_NAME_NOT_FOUND),
    DRAWN(LoadIconA, kNull, ERROR_RESOURCE_NAME_NOT_FOUND),
    DRAWN(LoadImageA, kNull, ERROR_NOT_ENOUGH_MEMORY, TObject::kIcon),
    DRAWN(MessageBoxA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(MsgWaitForMultipleObjects, kWaitFailed, ERROR_INVALID_HANDLE),
    NEVER(PeekMessageA, kQuestion),
    DRAWN(PostMessageA, kFalse, ERROR_NOT_ENOUGH_QUOTA),
    NEVER(PostQuitMessage, kQuestion),
    DRAWN(RedrawWindow, kFalse, ERROR_INVALID_WINDOW_HANDLE),
    DRAWN(RegisterClassExA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    DRAWN(RegisterWindowMessageA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    FREES(ReleaseDC, kZero, ERROR_INVALID_HANDLE, kFreedSecond),
    NEVER(SendMessageA, kQuestion),
    NEVER(SetActiveWindow, kQuestion),
    NEVER(SetCursor, kQuestion),
    NEVER(SetFocus, kQuestion),
    NEVER(SetForegroundWindow, kQuestion),
    NOT(SetPropA, kNotNow, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    NEVER(SetWindowLongA, kQuestion),     // the i686 image's SetWindowLongPtrA
    NEVER(SetWindowLongPtrA, kQuestion),
    DRAWN(SetWindowPos, kFalse, ERROR_INVALID_WINDOW_HANDLE),
    DRAWN(SetWindowTextA, kFalse, ERROR_NOT_ENOUGH_MEMORY),
    NEVER(ShowOwnedPopups, kQuestion),
    NEVER(ShowWindow, kQuestion),
    DRAWN(SystemParametersInfoA, kFalse, ERROR_INVALID_PARAMETER),
    NEVER(TranslateMessage, kQuestion),
    NOT(wsprintfA, kOwnFault, kZero, ERROR_INVALID_PARAMETER),
};

// Each row's number is its place in the table, which its hook reads.
static_assert(sizeof rows / sizeof rows[0] == __COUNTER__ - kFirst, "one number for each row");
static_assert(sizeof rows / sizeof rows[0] <= kMaxRows, "a place for each row's first call in a phase");

TRow* Find(const char* name) {
    for (TRow& row : rows)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

FARPROC WINAPI FindByName(HMODULE module, LPCSTR name) {
    static TRow* const self = Find("GetProcAddress");
    if (Refuses(*self)) return Answer<FARPROC>(*self);
    const FARPROC found = reinterpret_cast<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(self->real)(module, name);
    TRow* row = found && !IS_INTRESOURCE(name) ? Find(name) : nullptr;
    if (!row || !row->hook) return found;
    row->real = reinterpret_cast<void*>(found);
    return reinterpret_cast<FARPROC>(row->hook);
}

// The hook of name, as the type of the seam it goes into.
template <typename F>
void Into(F& seam, const char* name) {
    TRow* row = Find(name);
    if (!row || !row->hook) return;
    if (!row->real) row->real = reinterpret_cast<void*>(seam);
    seam = reinterpret_cast<F>(row->hook);
}

// The import descriptors of an image laid out at base (at: where an address of the image lies),
// of either width: Headers and Thunk are its PE32 or PE32+ layouts, ordinal its flag of an import
// by number.
template <class Headers, class Thunk, class Each>
void ForEachImportOf(const BYTE* base, DWORD (*at)(const BYTE*, DWORD), decltype(Thunk().u1.Ordinal) ordinal, Each each) {
    const auto nt = reinterpret_cast<const Headers*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return;
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + at(base, imports.VirtualAddress)); d->Name; ++d) {
        const char* library = reinterpret_cast<const char*>(base + at(base, d->Name));
        auto names = reinterpret_cast<const Thunk*>(base + at(base, d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        for (DWORD i = 0; names[i].u1.AddressOfData; ++i) {
            if (names[i].u1.Ordinal & ordinal) continue;
            const auto byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                base + at(base, static_cast<DWORD>(names[i].u1.AddressOfData)));
            each(library, reinterpret_cast<const char*>(byName->Name), static_cast<DWORD>(d->FirstThunk + i * sizeof(Thunk)));
        }
    }
}

template <class Each>
void ForEachImport(const BYTE* base, DWORD (*at)(const BYTE*, DWORD), Each each) {
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        ForEachImportOf<IMAGE_NT_HEADERS64, IMAGE_THUNK_DATA64>(base, at, IMAGE_ORDINAL_FLAG64, each);
    else
        ForEachImportOf<IMAGE_NT_HEADERS32, IMAGE_THUNK_DATA32>(base, at, IMAGE_ORDINAL_FLAG32, each);
}

DWORD Mapped(const BYTE*, DWORD rva) { return rva; }

// Where an address of the image lies in its file.
DWORD InFile(const BYTE* base, DWORD rva) {
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
            return rva - section->VirtualAddress + section->PointerToRawData;
    return rva;
}

}  // namespace

void Install() {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    ForEachImport(base, Mapped, [&](const char*, const char* name, DWORD slotAt) {
        TRow* row = Find(name);
        if (!row || !row->hook) return;
        void** slot = reinterpret_cast<void**>(base + slotAt);
        DWORD was = 0;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return;
        if (!row->real) row->real = *slot;
        *slot = row->hook;
        VirtualProtect(slot, sizeof *slot, was, &was);
    });
    // The seams were filled with the platform's functions before the hooks were in place.
    safety::TSecurityCalls& security = safety::SecurityCalls;
    Into(security.GetVolumeInformationByHandle, "GetVolumeInformationByHandleW");
    Into(security.NtQueryVolumeInformationFile, "NtQueryVolumeInformationFile");
    Into(security.GetSecurityInfo, "GetSecurityInfo");
    Into(security.SetSecurityInfo, "SetSecurityInfo");
    Into(security.GetTokenInformation, "GetTokenInformation");
    Into(security.NtCreateFile, "NtCreateFile");
    Into(security.NtQueryInformationFile, "NtQueryInformationFile");
    Into(security.NtSetInformationFile, "NtSetInformationFile");
    Into(security.CreateMutexExA, "CreateMutexExA");
    Into(safety::ProcessCalls.CreateProcessW, "CreateProcessW");
    Into(safety::EnvironmentCalls.LookupAccountSidW, "LookupAccountSidW");
}

void Begin(long refused, long drawn, void (*log)(const char* line)) {
    logLine = log;
    point = refused;
    drawnPoint = drawn;
    calls = 0;
    counting = true;
}

void Phase(int number) {
    phase = number;
    for (bool& called : calledInPhase) called = false;
}

void KeepObjects(bool on) {
    keeping = on;
    liveCount = 0;
    ledgerFull = false;
}

std::vector<std::string> LiveObjects() {
    static const char* const kinds[] = {"", "bitmap", "device context", "font", "icon", "window"};
    std::vector<std::string> objects;
    TTestsOwn own;
    for (int i = 0; i < liveCount; ++i) {
        // A window goes with its parent, without a call of its own.
        if (live[i].kind == TObject::kWindow && !IsWindow(reinterpret_cast<HWND>(live[i].handle))) continue;
        objects.push_back(std::string(kinds[static_cast<int>(live[i].kind)]) + " made by " + live[i].madeBy);
    }
    if (ledgerFull) objects.push_back("(more than the ledger holds)");
    std::sort(objects.begin(), objects.end());
    return objects;
}

long End() {
    counting = false;
    return calls;
}

TTestsOwn::TTestsOwn() { ++testsOwn; }
TTestsOwn::~TTestsOwn() { --testsOwn; }

DWORD RefusalError(const std::string& function) {
    const TRow* row = Find(function.c_str());
    if (!row) return ERROR_SUCCESS;
    return row->shape == TShape::kStatus ? RtlNtStatusToDosError(static_cast<NTSTATUS>(row->error)) : row->error;
}

std::vector<std::string> WithoutRow(const std::string& image) {
    const std::string bytes = driver::ReadFileBytes(image);
    std::vector<std::string> missing;
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return {"(no image at " + image + ")"};
    int read = 0;
    ForEachImport(reinterpret_cast<const BYTE*>(bytes.data()), InFile, [&](const char* library, const char* name, DWORD) {
        ++read;
        if (!Find(name) && _stricmp(library, "msvcrt.dll") != 0) missing.push_back(std::string(library) + "!" + name);
    });
    if (read < 100) missing.push_back("(only " + std::to_string(read) + " imports read)");
    return missing;
}

}  // namespace interposer
