#include "mainUnit.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "forms/HeldWait.h"
#include "forms/Registry.h"
#include "safety/KitCheck.h"
#include "safety/ProgramsHolding.h"
#include "safety/RestartRemoval.h"
#include "safety/TrustedEnvironment.h"

using namespace forms;
using safety::TPrivateFolder;

TForm1* Form1 = nullptr;
std::string BaseDir = "C:\\Windows\\System\\";
const char* const SetupTemp = "Temp";

TForm1::TForm1(TApplication* Owner) : TForm(Owner, "TForm1") {
    Publish("Button1", Button1);
    Publish("Image4", Image4);
    Publish("Image2", Image2);
    Publish("Label2", Label2);
    Publish("Label4", Label4);
    Publish("Bevel1", Bevel1);
    Publish("Label5", Label5);
    Publish("Label6", Label6);
    Publish("Label7", Label7);
    Publish("Image1", Image1);
    Publish("Label8", Label8);
    Publish("Button2", Button2);
    Publish("Memo1", Memo1);
    Publish("Button3", Button3);
    Publish<&TForm1::Button1Click>("Button1Click");
    Publish<&TForm1::FormCreate>("FormCreate");
    Publish<&TForm1::FormShow>("FormShow");
    Publish<&TForm1::Button2Click>("Button2Click");
    Publish<&TForm1::Button3Click>("Button3Click");
    Publish<&TForm1::FormClose>("FormClose");
}

TError TForm1::Button1Click(TObject*) {
    Button1->SetEnabled(false);
    Button3->SetEnabled(false);
    {
        // The check and the writes of a large kit take a while: the window answers meanwhile, and
        // a close stops them (and then runs, clearing what was written).
        TLongWork Work(this, "writing the setup files", 2 * KitSize());
        for (const TPayloadFile& Entry : PayloadFiles)
            if (TError Failed = CheckPayloadFile(Entry, Work)) return Failed;
        for (const TPayloadFile& Entry : PayloadFiles)
            if (TError Failed = WritePayloadFile(Entry, StagingFolder, Work)) return Failed;
    }
    // Where the platform cannot follow the kit's processes, the close does not wait for them and
    // clears what they no longer hold: the launch goes on all the same.
    (void)Launched.TryFollow();
    return StartSetup(Launched, StagingFolder);
}

unsigned long long KitSize() {
    unsigned long long Bytes = 0;
    for (const TPayloadFile& Entry : PayloadFiles) Bytes += Entry.Size;
    return Bytes;
}

TError CheckPayloadFile(const TPayloadFile& Entry, TLongWork& Work) {
    // A damaged image (a download cut short, a bad sector) never passes a damaged kit on as good.
    std::uint32_t Crc = 0;
    for (std::size_t At = 0; At < Entry.Size; At += TLongWork::kPiece) {
        const std::size_t Piece = Entry.Size - At < TLongWork::kPiece ? Entry.Size - At : TLongWork::kPiece;
        Crc = safety::Crc32c(Entry.Bytes + At, Piece, Crc);
        if (!Work.Advance(Piece)) return EAbort();
    }
    if (Crc != Entry.Crc32c)
        return EPayloadDamaged(std::string("The installation programme is damaged (") + Entry.Name +
                               " does not match). Please download it again.");
    return TError();
}

namespace {
// The kit's Setup.exe is a 16-bit program (its MS-DOS header's "MZ", at 0x3C the place of the new
// header, and there "NE"), and the file in Folder is still the one written there: a refusal of
// a file that a scanner has removed or replaced since says nothing of its kind.
bool SetupIsSixteenBit(TPrivateFolder& Folder) {
    for (const TPayloadFile& Entry : PayloadFiles) {
        if (std::strlen(Entry.Name) != 9 || std::memcmp(Entry.Name, "Setup.exe", 9) != 0) continue;
        if (Entry.Size < 64 || Entry.Bytes[0] != 'M' || Entry.Bytes[1] != 'Z') return false;
        std::uint32_t At;
        std::memcpy(&At, Entry.Bytes + 0x3C, sizeof At);
        if (At < 64 || At >= Entry.Size - 1 || Entry.Bytes[At] != 'N' || Entry.Bytes[At + 1] != 'E') return false;
        // Read back through the hold, once whatever holds it (a scanner that the refused start
        // woke) has let it go.
        THeldWait Wait(Form1);
        while (!Folder.HoldsFile(Entry.Name, Entry.Bytes, Entry.Size))
            if (!Wait.TryAgain(Folder.Refusal().error, Entry.Name)) return false;
        return true;
    }
    return false;
}

// The refusals of security software and of a policy, which not every SDK's headers name: a file
// taken for a threat (and so not opened, or removed), a program that a software restriction
// policy, code integrity or the signature check refuses.
constexpr DWORD kErrorVirusInfected = 225, kErrorVirusDeleted = 226, kErrorNoSaferUiByPolicy = 786,
                kErrorInvalidImageHash = 577, kErrorSystemIntegrityPolicyViolation = 4551;

// The platform's refusals of a program of a kind it cannot start: 64-bit Windows answers "not a
// valid Win32 application" (or a mismatch of machine), and Wine without its 16-bit support "File
// not found" (64-bit Wine) or "Module not found" (32-bit Wine), for a file that the program has
// just written and holds.
bool CannotStartItsKind(DWORD Error) {
    return Error == ERROR_BAD_EXE_FORMAT || Error == ERROR_EXE_MACHINE_TYPE_MISMATCH || Error == ERROR_FILE_NOT_FOUND ||
           Error == ERROR_MOD_NOT_FOUND;
}

// The box's first line: Setup, and why it cannot run.
std::string CannotRun(const std::string& Setup, const std::string& Why) { return Format("Cannot run %s: %s", Setup, Why); }

// Why the platform refused to run Setup, and under it the cause where the program can tell it.
std::string RunRefused(const std::string& Setup, DWORD Error, TPrivateFolder& Folder) {
    // A 16-bit setup that the platform refused as a program it cannot start is what no 64-bit
    // Windows starts, whatever words the platform finds for it.
    if (CannotStartItsKind(Error) && SetupIsSixteenBit(Folder))
        return CannotRun(Setup, "it is a 16-bit setup, which this version of Windows cannot run");
    const std::string Box = CannotRun(Setup, SysErrorMessage(Error, "the file"));
    switch (Error) {
    case kErrorVirusInfected:
    case kErrorVirusDeleted:
        return Box + "\nSecurity software on this computer has taken the file for a threat.";
    case ERROR_ACCESS_DISABLED_BY_POLICY:
    case kErrorNoSaferUiByPolicy:
    case kErrorInvalidImageHash:
    case kErrorSystemIntegrityPolicyViolation:
        return Box + "\nA policy of this computer (application control, software restriction, or the signatures it "
                     "accepts) does not let the file run.";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: {
        // Still held after the wait: by whom, where the platform can tell.
        const std::string Holders = safety::ProgramsHolding(Folder.FullPath());
        if (Holders.empty()) return Box;
        return Box + "\nIt is in use by " + Holders + ". Close that programme, then run the installation programme again.";
    }
    default:
        // Written here a moment ago, and now not there: something removed it meanwhile.
        if ((Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND) && Folder.LacksEntry("Setup.exe"))
            return Box + "\nThe file was removed after it was written here, most often by security software.";
        return Box;
    }
}

}  // namespace

TError StartSetup(safety::TStartedProcesses& Launched, TPrivateFolder& Folder) {
    // The kit's own Setup.exe, by its full path: no file association of anyone's decides what
    // runs with the program's rights. It gets a temporary folder of its own, private like the
    // staging folder, and an environment that nobody without administrator rights chose.
    const std::string Setup = Folder.Path() + "\\Setup.exe";
    safety::TTrustedEnvironment Environment;
    DWORD Error;
    if (!Folder.TryNewFolder(SetupTemp)) {
        Error = Folder.Refusal().error;
    } else if (!Environment.TryBuild(Folder.FullPath() + "\\" + SetupTemp)) {
        Error = Environment.Refusal().error;
    } else {
        // While another program holds the file just written (a virus scanner reading it), tried
        // again for about a minute, the window answering; a close meanwhile ends the wait, and
        // runs once the handler has returned.
        const std::string Program = Folder.FullPath() + "\\Setup.exe";
        {
            THeldWait Wait(Form1);
            do {
                if (Launched.TryStart(Program, Folder.FullPath(), SW_SHOW, Environment.Block())) return TError();
                Error = Launched.Refusal().error;
            } while (Wait.TryAgain(Error, "Setup.exe", true));
        }
        // The wait is over, its caption with it; why it failed may still wait for a holder to tell.
        if (Application->CloseAsked()) return EAbort();
        const std::string Box = RunRefused(Setup, Error, Folder);
        return Application->CloseAsked() ? EAbort() : EOSError(Box);
    }
    return EOSError(CannotRun(Setup, SysErrorMessage(Error, "the file")));
}

TError WritePayloadFile(const TPayloadFile& Entry, TPrivateFolder& Folder, TLongWork& Work) {
    // Each kit file is made new in the folder that the show made, with its security. Anything
    // already of that name (a file, a folder, a link) stays, and the creation fails on it.
    TFileStream Stream(Folder, Entry.Name);
    TError Failed = Stream.Created();
    // A short write (a full disk) stops the extraction: a damaged kit is never started. A large
    // file goes in pieces, the window answering between them.
    for (std::size_t At = 0; !Failed && At < Entry.Size; At += TLongWork::kPiece) {
        const std::size_t Piece = Entry.Size - At < TLongWork::kPiece ? Entry.Size - At : TLongWork::kPiece;
        Failed = Stream.WriteBuffer(Entry.Bytes + At, Piece);
        if (!Failed && !Work.Advance(Piece)) return EAbort();
    }
    if (Failed && (Stream.Refused() == ERROR_DISK_FULL || Stream.Refused() == ERROR_HANDLE_DISK_FULL))
        return Failed.WithLine(RoomNeeded(Folder.FullPath()));
    return Failed;
}

std::string RoomNeeded(const std::string& Folder) {
    // The whole kit: what was written of it goes again at the close.
    const unsigned long long Bytes = KitSize();
    // In megabytes, a tenth rounded up: never less than it needs.
    const unsigned long long Tenths = (Bytes * 10 + 1024 * 1024 - 1) / (1024 * 1024);
    const std::string Size = UIntToStr(static_cast<unsigned long>(Tenths / 10)) + "." +
                             UIntToStr(static_cast<unsigned long>(Tenths % 10)) + " MB";
    const bool Lettered = Folder.size() >= 2 && Folder[1] == ':';
    return "The installation needs " + Size + " free on " +
           (Lettered ? "drive " + Folder.substr(0, 2) : std::string("the disk of ") + Folder) +
           ". Make room there, then try again.";
}

TError TForm1::FormCreate(TObject*) {
    TRegistry Registry;
    Registry.RootKey = HKEY_LOCAL_MACHINE;
    if (Registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion", false)) {
        std::string SystemRoot;
        if (TError Failed = Registry.ReadString("SystemRoot", SystemRoot)) return Failed;
        BaseDir = SystemRoot + "\\";
        Registry.CloseKey();
    }
    return TError();
}

namespace {
// Deletes what it may of the folder's own entries, but what Queued names (and the list of the
// removals at the restart that an earlier close queued, where KeepList); the platform's refusal of
// one that stays because another program holds it, ERROR_SUCCESS where none does.
DWORD DeleteEntries(TPrivateFolder& Folder, const safety::TQueuedWork& Queued, bool KeepList) {
    // Listed through the hold: the names are the held folder's own, whatever its path leads to.
    // The setup's temporary folder goes whole, whatever the setup left in it. What cannot go
    // (held open, queued by the setup for the next restart or logon) stays, and the folder with
    // it. The list goes last, with the folder, once its removals are forgotten.
    DWORD Held = ERROR_SUCCESS;
    std::vector<std::string> Entries;
    if (Folder.TryList(Entries)) {
        for (const std::string& Entry : Entries) {
            if (KeepList && SameText(Entry, safety::kRemovedAtRestart)) continue;
            const bool Gone = SameText(Entry, SetupTemp) ? Folder.TryDeleteTree(Entry, &Queued)
                                                         : Folder.TryDeleteOwn(Entry, &Queued);
            if (!Gone && Folder.Refusal().cause == safety::TRefusal::kInUse) Held = Folder.Refusal().error;
        }
    }
    return Held;
}

// Why a left-over of the program's own stays: work queued for the next restart, or a program that
// holds it or a file in it open (Held; named in Holders, where the platform can tell), or the
// platform's refusal of its removal (Removal). Else nothing the program can tell apart.
safety::TRefusal WhyItStays(const std::string& Folder, const safety::TQueuedWork& Queued, bool Held,
                            std::string& Holders, const safety::TRefusal& Removal) {
    if (Queued.NamesAny()) return {safety::TRefusal::kQueued};
    Holders = safety::ProgramsHolding(Folder);
    if (Held || !Holders.empty()) return {safety::TRefusal::kInUse};
    return Removal.cause == safety::TRefusal::kPlatform ? Removal : safety::TRefusal();
}
}  // namespace

TError TForm1::FormShow(TObject*) {
    // Never a folder that is already there: someone else's is moved aside untouched, a left-over
    // of the program's own is cleared away as the close clears it, and the folder is made anew,
    // only on a volume of this machine that keeps access lists, at the one full path that it has
    // from here on. One that cannot be moved, cleared away or made there is refused. (A later
    // show of the same window keeps the folder that it holds.)
    if (StagingFolder.Held()) return TError();
    const std::string Staging = BaseDir + "QuorvaneTemp";
    safety::TFolderPlace Place;
    safety::TRefusal Refusal;
    std::string Holders;
    if (!Place.TryTake(Staging) || !Place.TryMoveAsideOthers()) {
        Refusal = Place.Refusal();
    } else {
        safety::TQueuedWork Queued(Place.Full());  // read before the left-over is held
        TPrivateFolder LeftOver;
        const bool HeldOpen = !LeftOver.TryOpen(Place) && LeftOver.Refusal().cause == safety::TRefusal::kInUse;
        // What an earlier close queued itself for removal at the restart keeps nothing: it goes
        // now, and so do those removals.
        const std::vector<std::wstring> Own = LeftOver.RemovedAtRestart();
        Queued.Forgive(Own);
        DWORD HeldInside = ERROR_SUCCESS;
        const bool Stays = HeldOpen || (LeftOver.Held() && !ClearAway(LeftOver, Queued, Own, HeldInside));
        if (StagingFolder.TryCreate(Place)) return TError();
        Refusal = Stays ? WhyItStays(Place.Full(), Queued, HeldOpen || HeldInside != ERROR_SUCCESS, Holders, LeftOver.Refusal())
                        : StagingFolder.Refusal();
    }
    if (TError Failed = ShowMessage(CouldNotCreate(Staging, Refusal, Holders))) return Failed;
    Close();
    return TError();
}

TError TForm1::Button2Click(TObject*) {
    Close();
    return TError();
}

TError TForm1::Button3Click(TObject*) {
    Button1->SetEnabled(true);
    return TError();
}

TError TForm1::FormClose(TObject*, TCloseAction&) {
    // The kit reads its files long after its start, often from a process of its own: the window
    // goes at once, and the clean-up waits until every process of the launch has ended.
    if (Launched.Running()) {
        Application->HideAll();
        Launched.WaitUntilEnded();
    }
    // Only the folder that this window made, through the hold kept on it since. What another
    // program still holds (a scanner reading it) is waited for a while, out of sight; what it
    // holds after that goes at the next restart. What stays is a left-over that a later start
    // clears (should that come first): nobody is left to tell at the close.
    // Not where a setup may still run unseen (its processes could not be followed), which holds
    // what it uses for as long as it runs and may queue work of its own for the restart, nor at
    // an end in the middle of Install's work (memory ran out), which holds the file it writes:
    // what is held then stays, for the next start.
    if (!StagingFolder.Held()) return TError();
    const bool MayWait = !Launched.Unfollowed() && !Application->Working();
    const safety::TQueuedWork Queued(StagingFolder.FullPath());
    THeldWait Wait(nullptr);
    for (DWORD Held; (Held = DeleteEntries(StagingFolder, Queued, false)) != ERROR_SUCCESS && MayWait;) {
        Application->HideAll();
        if (!Wait.TryAgain(Held, "")) {
            // Read again: what a setup queued meanwhile is never removed before its own work.
            const safety::TQueuedWork Now(StagingFolder.FullPath());
            (void)StagingFolder.TryRemoveAtRestart(&Now);  // what cannot be queued stays, for the next start
            return TError();
        }
    }
    (void)StagingFolder.TryRemove();  // what stays (queued work keeps it) is the next start's
    return TError();
}

std::string CouldNotCreate(const std::string& Folder, const safety::TRefusal& Refusal, const std::string& Holders) {
    // Why, and what the user can do, for each cause that the safeguards tell apart.
    const char* const Local = "Install on a computer whose Windows folder is on a local NTFS drive.";
    static const char* const Told[][2] = {
        {},  // nothing the program can tell apart: the refusal alone
        {"Its drive keeps no file permissions, so the setup files would not be safe there.", Local},
        {"It is on a network drive, where others could change the setup files.", Local},
        {"A file or folder of another account is in its place and could not be moved aside.",
         "Remove it, then try again."},
        {"It is in use by %s.", "Close that programme, then try again."},
        {"An earlier installation is waiting for Windows to restart.",
         "Restart Windows, then run the installation programme again."},
        {},  // the platform's own refusal, in its own words alone
    };
    static_assert(sizeof Told / sizeof Told[0] == safety::TRefusal::kPlatform + 1, "a text for each cause");
    std::string Box = "Could Not Create " + Folder;
    const char* const* Line = Told[Refusal.cause];
    if (Line[0])
        Box += "\n" + Format(Line[0], Holders.empty() ? std::string("another programme") : Holders) + "\n" + Line[1];
    else if (Refusal.cause == safety::TRefusal::kPlatform && Refusal.error != ERROR_SUCCESS)
        Box += "\n" + WithFullStop(SysErrorMessage(Refusal.error, Folder));
    return Box;
}

bool TForm1::ClearAway(TPrivateFolder& Folder, const safety::TQueuedWork& Queued, const std::vector<std::wstring>& Own,
                       DWORD& Held) {
    Held = DeleteEntries(Folder, Queued, !Own.empty());
    return Folder.TryRemove(&Own);
}

void TForm1::ListDirectory(std::string Path, TStringList& List) {
    List.Clear();
    if (Path.empty() || Path.back() != '\\') Path += "\\";
    Path += "*.*";
    WIN32_FIND_DATAA Found;
    base::UniqueFind Search(FindFirstFileA(Path.c_str(), &Found));
    if (Search) {
        do {
            // A name may fill the whole field, without a null after it.
            const char* const First = Found.cFileName;
            const void* End = std::memchr(First, 0, sizeof Found.cFileName);
            std::string Name(First, End ? static_cast<const char*>(End) : First + sizeof Found.cFileName);
            List.Add((Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "[" + Name + "]" : Name);
        } while (FindNextFileA(Search.Get(), &Found));
        Search.Reset();  // FindClose
    }
    int Index = List.IndexOf("[..]");
    if (Index >= 0) List.Delete(Index);
    Index = List.IndexOf("[.]");
    if (Index >= 0) List.Delete(Index);
}
