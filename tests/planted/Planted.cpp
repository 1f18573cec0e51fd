// A library planted beside a program under test, under the name of a library that the program
// or the platform might load by name. Loaded, it leaves a mark: a file named after its own path
// with ".loaded" appended, holding "imported by:" and the base names of the loaded modules whose
// import tables name it (at the time of the load; none for a load by LoadLibrary). It does
// nothing else.
#include <windows.h>
#include <psapi.h>

namespace {

// The module's base name from its path, in lower case.
void BaseName(HMODULE module, char* out, DWORD size) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    DWORD start = n;
    while (start && path[start - 1] != '\\' && path[start - 1] != '/') --start;
    lstrcpynA(out, path + start, static_cast<int>(size));
    CharLowerA(out);
}

// True when module's import table names the library called name (a lower-case base name).
bool Imports(HMODULE module, const char* name) {
    auto base = reinterpret_cast<const BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return false;
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        char imported[MAX_PATH];
        lstrcpynA(imported, reinterpret_cast<const char*>(base + d->Name), MAX_PATH);
        CharLowerA(imported);
        if (!lstrcmpA(imported, name)) return true;
    }
    return false;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH + 8], name[MAX_PATH], text[4096] = "imported by:";
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    if (!n || n >= MAX_PATH) return TRUE;
    BaseName(self, name, MAX_PATH);
    HMODULE modules[512];
    DWORD bytes = 0;
    if (K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) {
        for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
            char importer[MAX_PATH];
            if (modules[i] == self || !Imports(modules[i], name)) continue;
            BaseName(modules[i], importer, MAX_PATH);
            if (lstrlenA(text) + lstrlenA(importer) + 2 < static_cast<int>(sizeof text)) {
                lstrcatA(text, " ");
                lstrcatA(text, importer);
            }
        }
    }
    lstrcpyA(path + n, ".loaded");
    HANDLE mark = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (mark != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(mark, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
        CloseHandle(mark);
    }
    return TRUE;
}

// What the platform's own libraries take from version.dll (Wine's user32 imports these three and
// resolves them in the program's folder): answered as for a file without version information,
// so that a planted copy only leaves its mark and breaks nothing.
extern "C" {
__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, LPDWORD handle) {
    if (handle) *handle = 0;
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}
__declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}
__declspec(dllexport) BOOL WINAPI VerQueryValueW(LPCVOID, LPCWSTR, LPVOID*, PUINT) { return FALSE; }

// What Wine's uxtheme takes from msimg32 (a delay-loaded import): done by gdi32, as msimg32 does.
__declspec(dllexport) BOOL WINAPI AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                                             BLENDFUNCTION blend) {
    return GdiAlphaBlend(dst, x, y, w, h, src, sx, sy, sw, sh, blend);
}
__declspec(dllexport) BOOL WINAPI GradientFill(HDC dc, PTRIVERTEX vertices, ULONG nVertices, PVOID mesh, ULONG nMesh,
                                               ULONG mode) {
    return GdiGradientFill(dc, vertices, nVertices, mesh, nMesh, mode);
}
__declspec(dllexport) BOOL WINAPI TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                                                 int sh, UINT transparent) {
    return GdiTransparentBlt(dst, x, y, w, h, src, sx, sy, sw, sh, transparent);
}
}
