// The programs that hold a folder's files open, as the Restart Manager names them to the user.
#pragma once
#include <windows.h>
#include <restartmanager.h>

#include <string>

namespace safety {

// The Restart Manager's calls (Windows Vista on), from rstrtmgr.dll loaded by its full path in the
// system folder when first needed. Tests replace them to give the list that only Windows fills.
struct TRestartManagerCalls {
    DWORD(WINAPI* RmStartSession)(DWORD*, DWORD, WCHAR*);
    DWORD(WINAPI* RmRegisterResources)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    DWORD(WINAPI* RmGetList)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
    DWORD(WINAPI* RmEndSession)(DWORD);
};
extern TRestartManagerCalls RestartManagerCalls;

// The names of the programs that hold any file in folder or in the folders in it open, as the
// user knows them ("Notepad, Setup"), at most a few, in the user's ANSI code page; empty where
// none does or the platform cannot tell.
std::string ProgramsHolding(const std::string& folder);

}  // namespace safety
