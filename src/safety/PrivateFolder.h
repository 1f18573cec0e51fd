// Private folders and the entries in them, for a program that runs with administrator rights.
//
// A folder that such a program writes into and deletes from must be its own: made by it, not a
// link to somewhere else, and changeable by no one else while the program uses it. An entry in it
// must be what its name says: a name of this folder, not a link and not a second name of a file
// elsewhere.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "base/Handles.h"
#include "safety/Refusal.h"
#include "safety/QueuedWork.h"
#include "safety/Trust.h"

namespace safety {

// The security of a private folder, inherited by all that is made inside it: a protected DACL
// that gives full access to SYSTEM and Administrators, and to this process's user only when its
// token is not an elevated administrator's (the same user's unelevated programs are kept out of
// what an elevated one writes and starts); nothing to anyone else. Where the process runs at High
// integrity or above, also the mandatory label High with no write-up. Empty (Attributes() null)
// when the token cannot be read.
class TPrivateAccess {
public:
    TPrivateAccess();
    TPrivateAccess(const TPrivateAccess&) = delete;
    TPrivateAccess& operator=(const TPrivateAccess&) = delete;

    PACL Dacl() { return built_ ? reinterpret_cast<PACL>(dacl_) : nullptr; }
    // For creating a folder with it from the start.
    SECURITY_ATTRIBUTES* Attributes() { return built_ ? &attributes_ : nullptr; }
    PSECURITY_DESCRIPTOR Descriptor() { return built_ ? &descriptor_ : nullptr; }
    // Why it could not be built: the platform's error.
    DWORD Error() const { return error_; }

private:
    bool built_ = false;
    DWORD error_ = ERROR_SUCCESS;
    alignas(DWORD) BYTE dacl_[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    alignas(DWORD) BYTE sacl_[sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) + SECURITY_MAX_SID_SIZE];
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

// Where a private folder is to be made: its full path, taken once, and the folder above it, held,
// on a volume of this machine that keeps access lists. On any other volume others could change
// what a program writes there and then starts: on one without access lists (FAT, exFAT, a CD)
// any process of any user, on a remote one whoever serves it.
class TFolderPlace {
public:
    TFolderPlace() = default;
    TFolderPlace(const TFolderPlace&) = delete;
    TFolderPlace& operator=(const TFolderPlace&) = delete;

    // path made full once (a relative or drive-relative path against the current folder), and
    // the folder above it held. False when it cannot be made full or does not fit, when the
    // folder above cannot be opened, or when it lies on a volume that keeps no access lists or
    // on a remote one: also when the volume's file system answers that it does not support the
    // question (on Windows NT that answer comes from its driver, which may be one that an
    // ordinary user serves). Only a platform that lacks the call itself is taken as it is.
    [[nodiscard]] bool TryTake(const std::string& path);

    // Moves someone else's entry at the name aside, untouched: a folder, a file or a link that is
    // owned by none of SYSTEM, Administrators and this process's token (any local user may make
    // one at a drive's root, and would otherwise keep the program from its folder for good). It
    // is renamed through a handle that may do nothing but that (DELETE, which Administrators have
    // over any child of a drive's root whatever the child's own access list says) to a new name
    // beside it, replacing nothing. An entry that may be this program's own stays for the rules
    // of a left-over. True when the name is free of others' entries; false when one is there and
    // cannot be moved.
    [[nodiscard]] bool TryMoveAsideOthers();

    // Why TryTake or TryMoveAsideOthers answered false.
    TRefusal Refusal() const { return refusal_; }

    const char* Given() const { return given_; }  // as it was given, for messages
    const char* Full() const { return full_; }
    const char* Name() const { return name_; }  // the last part of Full()
    HANDLE Above() const { return above_.Get(); }

private:
    char given_[MAX_PATH] = "";
    char full_[MAX_PATH] = "";
    const char* name_ = full_;
    base::UniqueFile above_;
    TRefusal refusal_;
};

// A folder held open by this process: while it is held nobody can rename, delete or replace it,
// and its entries are listed, made, examined and deleted through the hold, never by a path that
// a link could turn elsewhere. The hold shares reading only, so it cannot be taken while anyone
// else has the folder open for adding entries, deleting or renaming.
class TPrivateFolder {
public:
    TPrivateFolder() = default;
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // Holds the folder that is already at place, with the right to delete it. False, holding
    // nothing, when there is none, when it is no folder itself (a file, a junction, a symbolic
    // link, a mount point) or when the hold cannot be taken (someone has it open without sharing
    // deletion: a program that runs there, or another run's hold).
    [[nodiscard]] bool TryOpen(const TFolderPlace& place);
    // Makes a new folder at place with TPrivateAccess's security from the start and holds it, in
    // one step: the folder made is the one held, and a link at its name is never gone through.
    // The hold leaves a program started in the folder free to make it its working folder. Its
    // names are told apart without regard to case, whatever the volume's root passes on (where
    // the platform keeps that per folder). False, holding nothing, when anything is already
    // there, or when the new folder is owned by someone untrusted or cannot be given that
    // security (forgiven only on a platform that keeps no file security, where there is none to
    // give) or that treatment of names.
    [[nodiscard]] bool TryCreate(const TFolderPlace& place);

    bool Held() const { return static_cast<bool>(handle_); }
    // Why the last TryOpen, TryCreate, TryNewFile, TryNewFolder, TryDeleteOwn, TryDeleteTree or
    // HoldsFile answered false, where it can tell: a folder held open by someone (TryOpen), an
    // entry that another program holds (kInUse, with the platform's refusal: the deletions) or
    // that queued work keeps (kQueued: TryDeleteOwn), the platform's refusal (the others: to make
    // it, or to read, secure or set up what was made, to read a file back). A TryRemove that
    // could not forget removals at the restart leaves its refusal here too; otherwise it leaves
    // the refusal as it was.
    TRefusal Refusal() const { return refusal_; }
    // The folder's path as it was given (for messages), and the full path that it was made or
    // found at, which every later use of a path takes.
    std::string Path() const { return given_; }
    std::string FullPath() const { return full_; }

    // The names in the held folder (its files and folders, without "." and ".."), read through
    // the hold; a name that the ANSI code page cannot spell is left out. False when the folder
    // cannot be read.
    [[nodiscard]] bool TryList(std::vector<std::string>& names);
    // name as a new file in the held folder, into file (empty before): open for reading and
    // writing and shared with no one. False when it cannot be made (the name is taken, even by a
    // link; no folder is held).
    [[nodiscard]] bool TryNewFile(const std::string& name, base::UniqueFile& file);
    // name as a new folder in the held folder, with TPrivateAccess's security from the start
    // (never through a link), its names told apart without regard to case. False when it cannot
    // be made (the name is taken, the disk is full).
    [[nodiscard]] bool TryNewFolder(const std::string& name);
    // Deletes name when it is a file of the held folder's own: no folder, no reparse point and no
    // second name (hard link), and not named by queued (work left for the next restart or logon).
    // The file examined is the file deleted. True when it was deleted.
    [[nodiscard]] bool TryDeleteOwn(const std::string& name, const TQueuedWork* queued = nullptr);
    // Deletes name in the held folder whole: a folder with everything in it, nested folders
    // included. Each entry is opened through the hold on the folder that lists it, examined and
    // deleted through its own handle; a link (a symbolic link, a junction, a second name of a
    // file) is deleted itself, never gone through, and nothing outside is touched. A read-only
    // entry loses that attribute first where it is the folder's own (a file of one name, a
    // folder, through the hold on it); a read-only second name of a file elsewhere is deleted by
    // the platform's delete that leaves the file's attribute as it is, or stays where there is
    // none. What cannot be deleted (that, a file held open, an entry that leads elsewhere on a
    // platform that goes through links regardless) stays, and with it the folders above it. True
    // when name is gone. A file that queued names (work left for the next restart or logon) stays
    // too.
    [[nodiscard]] bool TryDeleteTree(const std::string& name, const TQueuedWork* queued = nullptr);
    // True when name is still a file of the held folder's own (one name, no link) that holds
    // exactly the size bytes at bytes: the file written there, not removed or replaced since.
    // False when it is not, or cannot be read to tell; where it cannot be opened, Refusal() says
    // why (another program holds it, among other causes).
    [[nodiscard]] bool HoldsFile(const std::string& name, const void* bytes, std::size_t size);
    // True only when the platform answers that nothing is at name in the held folder (not where it
    // cannot look).
    [[nodiscard]] bool LacksEntry(const std::string& name);
    // Removes the folder and lets go of it, which the platform does only while it is empty. True
    // when it was removed: for a left-over, when the platform then finds nothing at its name.
    // Where ownRemovals is given (RemovedAtRestart(): what an earlier close queued itself for
    // removal at the restart), the folder goes only where nothing but their list is left in it:
    // they are forgotten first, then the list goes, and where they cannot be forgotten the folder
    // stays: its name is never freed while a removal at the restart still names it.
    [[nodiscard]] bool TryRemove(const std::vector<std::wstring>* ownRemovals = nullptr);
    // Queues what stays in the held folder (what another program still holds) for removal at the
    // next restart, as the platform offers an administrator's program: every entry of the
    // folder's own that is neither a link, nor a second name of a file elsewhere, nor named by
    // queued; the entries of a folder before it. Then it lists them in kRemovedAtRestart, a new
    // file in the folder queued after them, and queues the folder itself. Lets go of the folder.
    // True when something stayed and all of it was queued.
    [[nodiscard]] bool TryRemoveAtRestart(const TQueuedWork* queued);
    // What an earlier close of the program queued itself for removal at the restart in the held
    // folder: the paths that its kRemovedAtRestart lists, that list's own name, and "" for the
    // folder itself. None where there is no such list, or it is no file of the folder's own, or
    // cannot be read as one.
    std::vector<std::wstring> RemovedAtRestart();

private:
    void SetPlace(const TFolderPlace& place);
    // Forgets own (RemovedAtRestart()), then deletes their list, where nothing else is left in the
    // held folder; false where something else is, or where they cannot be forgotten (Refusal():
    // the platform's refusal).
    bool TryForget(const std::vector<std::wstring>& own);

    char given_[MAX_PATH] = "";
    char full_[MAX_PATH] = "";
    base::UniqueFile handle_;
    // The held folder's path on its volume, read when it was taken: while it is held, nobody can
    // rename or move it.
    WCHAR heldPath_[MAX_PATH + 1] = L"";
    bool holdDeletes_ = false;  // held with the right to delete it (a left-over)
    TRefusal refusal_;
};

}  // namespace safety
