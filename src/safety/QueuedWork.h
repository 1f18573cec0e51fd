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
// the setup's TEMP), or leaves a command for the next logon (RunOnce, RunOnceEx). Such a file
// must stay, and the folder with it: were it deleted and the folder's name freed, the setup's
// work would be lost, and whoever made a file of that name before the restart would have it
// moved over a system file by the system, or run by the next administrator.
class TQueuedWork {
public:
    // What is queued now that names anything in folder (a full path): the sources of the renames
    // queued for the next restart (PendingFileRenameOperations and PendingFileRenameOperations2
    // of the session manager), and the commands under RunOnce and in the sections of RunOnceEx
    // (its subkeys, and the lists of libraries, Depend, beside them and in them): the machine's,
    // in the registry of either width, and this user's own (an administrator's, run at their
    // next logon). A command of REG_EXPAND_SZ is read expanded with the machine's own variables,
    // never with this process's, which are its user's. A path in a command runs from just after
    // a quote to the closing quote, blanks and all (or to one of its blanks, where the quotes
    // hold a whole command); unquoted, to the first blank, comma, semicolon or character that no
    // name holds. A folder named is named with everything in it. Short names are read in their
    // long form, for which the file system is asked: read it while no hold with the right to
    // delete is kept on the folder.
    //
    // What cannot be read is taken to name everything in the folder, so that nothing queued is
    // ever lost to a value the program could not understand: a value or key that is there but
    // cannot be read (access refused, a value of another type than the platform's own, one too
    // large to take in, one changed while it was read), a damaged list (half a character, a
    // path longer than any the program can compare that may lie in the folder), a path in the
    // folder whose end a command does not tell with certainty (unquoted, with more after a
    // blank, comma or semicolon that may belong to its name; a quote never closed; a wildcard; a
    // last name that the platform reads otherwise than written, as a program's without an
    // extension), a command that holds the folder's name after a variable that the machine does
    // not give (which may stand for any folder above it), or a folder whose path cannot be told.
    // A value or key that is not there names nothing.
    explicit TQueuedWork(const std::string& folder);

    // True when queued work names the entry at relative (its path below the folder, as
    // "Temp\\name"; length characters), in its long form, or a folder that it lies in (the
    // source of a folder's rename goes whole), the folder itself among them; always when
    // something queued could not be read.
    bool Names(const WCHAR* relative, int length) const;
    // True when queued work names anything in the folder (or could not be read).
    bool NamesAny() const { return unreadable_ || !named_.empty(); }
    // The removals at the restart that this program queued itself (paths below the folder, as
    // kRemovedAtRestart lists them; "" for the folder itself) name nothing from now on: one queued
    // removal of each (a rename with no target) in PendingFileRenameOperations, where MoveFileEx
    // queues them, and nothing else that is queued.
    void Forgive(const std::vector<std::wstring>& own);

    // The largest value read (bytes): more than any list of renames or command that a machine
    // keeps (the platform's advice for a value is some kilobytes).
    static constexpr DWORD kLargestValue = 1024 * 1024;

private:
    // The sources of the renames of one list; its removals among them may be the program's own
    // where mayBeOwn (the list that MoveFileEx keeps).
    void AddRenames(HKEY sessionManager, const WCHAR* valueName, bool mayBeOwn);
    // Hands each the name of every value of key (with keys, of every key in it) in turn; none
    // when key is null. Marks the work unreadable where the list cannot be read to its end.
    template <typename Each>
    void ForEachName(HKEY key, bool keys, Each each);
    // Every value of key (RunOnce, or a section of RunOnceEx) as a command; none when key is null.
    void AddCommands(HKEY key);
    // The commands of every section (subkey) of RunOnceEx, and of the keys in them to depth
    // levels below it; none when runOnceEx is null.
    void AddSections(HKEY runOnceEx, int depth);
    // Every path in command that begins with the folder's, in its long or short form.
    void AddPathsIn(const std::vector<WCHAR>& command);
    // A path named by queued work, kept (below the folder, in its long form) when it lies in
    // the folder; one with an empty, "." or ".." name in it that holds the folder's name makes
    // the work unreadable.
    void AddPath(const WCHAR* path, std::size_t length);
    // True when text holds the folder's own name (its last, in its long or short form).
    bool HoldsFolderName(const std::vector<WCHAR>& text) const;
    // A value of key as text of one of types: its characters, without what follows the last
    // one; empty when it is not there. Marks the work unreadable where it is there but cannot be
    // read as such. The type it was read as goes to type where given.
    std::vector<WCHAR> Text(HKEY key, const WCHAR* name, DWORD types, DWORD* type = nullptr);
    // A key below parent (a root, or a key opened here), empty when it is not there (and then
    // names nothing) or when it cannot be opened (and then the work is unreadable).
    base::UniqueKey Key(HKEY parent, const WCHAR* path, REGSAM view);

    std::wstring folder_, shortFolder_;  // the folder's full path, and its short form, with a backslash
    bool shortAsked_ = false;
    bool unreadable_ = false;
    std::vector<std::wstring> named_;    // the paths below it that queued work names ("": itself)
    std::vector<std::wstring> removed_;  // those of them that a removal at the restart names
};

}  // namespace safety
