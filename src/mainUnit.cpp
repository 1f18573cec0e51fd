#include "mainUnit.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "forms/Registry.h"
#include "safety/KitCheck.h"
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
    for (const TPayloadFile& Entry : PayloadFiles)
        if (TError Failed = CheckPayloadFile(Entry)) return Failed;
    for (const TPayloadFile& Entry : PayloadFiles)
        if (TError Failed = WritePayloadFile(Entry, StagingFolder)) return Failed;
    // Where the platform cannot follow the kit's processes, the close does not wait for them and
    // clears what they no longer hold: the launch goes on all the same.
    (void)Launched.TryFollow();
    return StartSetup(Launched, StagingFolder);
}

TError CheckPayloadFile(const TPayloadFile& Entry) {
    // A damaged image (a download cut short, a bad sector) never passes a damaged kit on as good.
    if (safety::Crc32c(Entry.Bytes, Entry.Size) != Entry.Crc32c)
        return EPayloadDamaged(std::string("The installation programme is damaged (") + Entry.Name +
                               " does not match). Please download it again.");
    return TError();
}

TError StartSetup(safety::TStartedProcesses& Launched, TPrivateFolder& Folder) {
    // The kit's own Setup.exe, by its full path: no file association of anyone's decides what
    // runs with the program's rights. It gets a temporary folder of its own, private like the
    // staging folder, and an environment that nobody without administrator rights chose.
    const std::string Setup = Folder.Path() + "\\Setup.exe";
    safety::TTrustedEnvironment Environment;
    DWORD Error = 0;
    if (!Folder.TryNewFolder(SetupTemp, Error) ||
        !Environment.TryBuild(Folder.FullPath() + "\\" + SetupTemp, Error) ||
        !Launched.TryStart(Folder.FullPath() + "\\Setup.exe", Folder.FullPath(), SW_SHOW, Environment.Block(), Error))
        return EOSError(Format("Cannot run %s: %s", Setup, SysErrorMessage(Error, "the file")));
    return TError();
}

TError WritePayloadFile(const TPayloadFile& Entry, TPrivateFolder& Folder) {
    // Each kit file is made new in the folder that the show made, with its security. Anything
    // already of that name (a file, a folder, a link) stays, and the creation fails on it.
    TFileStream Stream(Folder, Entry.Name);
    if (TError Failed = Stream.Created()) return Failed;
    // A short write (a full disk) stops the extraction: a damaged kit is never started.
    return Stream.WriteBuffer(Entry.Bytes, Entry.Size);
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

TError TForm1::FormShow(TObject*) {
    // Never a folder that is already there: someone else's is moved aside untouched, a left-over
    // of the program's own is cleared away as the close clears it, and the folder is made anew,
    // only on a volume of this machine that keeps access lists, at the one full path that it has
    // from here on. One that cannot be moved, cleared away or made there is refused. (A later
    // show of the same window keeps the folder that it holds.)
    if (StagingFolder.Held()) return TError();
    const std::string Staging = BaseDir + "QuorvaneTemp";
    safety::TFolderPlace Place;
    if (Place.TryTake(Staging) && Place.TryMoveAsideOthers()) {
        const safety::TQueuedWork Queued(Place.Full());  // read before the left-over is held
        TPrivateFolder LeftOver;
        if (LeftOver.TryOpen(Place)) ClearAway(LeftOver, Queued);
        if (StagingFolder.TryCreate(Place)) return TError();
    }
    if (TError Failed = ShowMessage("Could Not Create " + Staging)) return Failed;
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
    // Only the folder that this window made, through the hold kept on it since.
    if (StagingFolder.Held()) ClearAway(StagingFolder, safety::TQueuedWork(StagingFolder.FullPath()));
    return TError();
}

void TForm1::ClearAway(TPrivateFolder& Folder, const safety::TQueuedWork& Queued) {
    // Listed through the hold: the names are the held folder's own, whatever its path leads to.
    // The setup's temporary folder goes whole, whatever the setup left in it. What cannot go
    // (held open, queued by the setup for the next restart or logon) stays, and the folder with
    // it: a left-over that a later start clears.
    std::vector<std::string> Entries;
    if (Folder.TryList(Entries)) {
        for (const std::string& Entry : Entries) {
            if (SameText(Entry, SetupTemp))
                (void)Folder.TryDeleteTree(Entry, &Queued);
            else
                (void)Folder.TryDeleteOwn(Entry, &Queued);
        }
    }
    (void)Folder.TryRemove();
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
