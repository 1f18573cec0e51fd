// Work that a setup left queued for later: renames that the system makes at its next start, and
// commands that the next administrator's logon runs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "base/Handles.h"

namespace safety {

// What is queued that names files in one folder. A setup replaces a file in use by queueing a
// rename for the next restart (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT: its source often in
// the setup's TEMP), or leaves a command for the next administrator's logon (RunOnce). Such a file
// must stay, and the folder with it: were it deleted and the folder's name freed, the setup's
// work would be lost, and whoever made a file of that name before the restart would have it
// moved over a system file by the system, or run by the next administrator.
class TQueuedWork {
public:
    // What is queued now that names anything in folder (a full path): the sources of the renames
    // queued for the next restart (PendingFileRenameOperations and PendingFileRenameOperations2
    // of the session manager) and the commands under RunOnce, in the registry of either width.
    // Short names in them are read in their long form, for which the file system is asked: read
    // it while no hold with the right to delete is kept on the folder.
    //
    // What cannot be read is taken to name everything in the folder, so that nothing queued is
    // ever lost to a value the program could not understand: a value or key that is there but
    // cannot be read (access refused, a value of another type than the platform's own, one too
    // large to take in, one changed while it was read), a damaged list (half a character, a
    // path longer than any the program can compare that may lie in the folder), or a folder whose
    // path cannot be told. A value or key that is not there names nothing.
    explicit TQueuedWork(const std::string& folder);

    // True when queued work names the entry at relative (its path below the folder, as
    // "Temp\\name"; length characters), in its long form, or a folder that it lies in (the
    // source of a folder's rename goes whole); always when something queued could not be read.
    bool Names(const WCHAR* relative, int length) const;
    // True when queued work names anything in the folder (or could not be read).
    bool NamesAny() const { return unreadable_ || !named_.empty(); }

    // The largest value read (bytes): more than any list of renames or command that a machine
    // keeps (the platform's advice for a value is some kilobytes).
    static constexpr DWORD kLargestValue = 1024 * 1024;

private:
    void AddRenames(HKEY sessionManager, const WCHAR* valueName);
    void AddCommands(const WCHAR* runOnce);
    // A path named by queued work, kept (below the folder, in its long form) when it lies in
    // the folder.
    void AddPath(const WCHAR* path, std::size_t length);
    // A value of key as text of one of types: its characters, without what follows the last
    // one; empty when it is not there. Marks the work unreadable where it is there but cannot be
    // read as such.
    std::vector<WCHAR> Text(HKEY key, const WCHAR* name, DWORD types);
    // A key of the machine's, empty when it is not there (and then names nothing) or when it
    // cannot be opened (and then the work is unreadable).
    base::UniqueKey Key(const WCHAR* path, REGSAM view);

    std::wstring folder_, shortFolder_;  // the folder's full path, and its short form, with a backslash
    bool shortAsked_ = false;
    bool unreadable_ = false;
    std::vector<std::wstring> named_;    // the paths below it that queued work names
};

}  // namespace safety
