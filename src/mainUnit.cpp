#include "mainUnit.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "forms/Checksum.h"
#include "forms/Registry.h"
#include "forms/Security.h"

using namespace forms;

TForm1* Form1 = nullptr;
std::string BaseDir = "C:\\Windows\\System\\";

namespace {

// The ANSI file functions take paths shorter than MAX_PATH. Windows refuses longer ones; some
// platforms instead wrap an overlong one round to a short, different path. A path that cannot
// be used as it stands is never handed to them.
bool FitsAnsiPath(const std::string& Path) { return Path.size() < MAX_PATH; }

// A folder itself: a junction or a symbolic link to a folder is not one.
bool DirectoryExists(const std::string& Path) {
    if (!FitsAnsiPath(Path)) return false;
    DWORD Attributes = GetFileAttributesA(Path.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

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

void TForm1::Button1Click(TObject*) {
    Button1->SetEnabled(false);
    Button3->SetEnabled(false);
    for (const TPayloadFile& Entry : PayloadFiles) CheckPayloadFile(Entry);
    for (const TPayloadFile& Entry : PayloadFiles) WritePayloadFile(Entry);
    ShellExecuteA(Handle(), nullptr, "Setup.exe", nullptr, (BaseDir + "QuorvaneTemp").c_str(), SW_SHOW);
}

void CheckPayloadFile(const TPayloadFile& Entry) {
    // A damaged image (a download cut short, a bad sector) never passes a damaged kit on as good.
    if (Crc32c(Entry.Bytes, Entry.Size) != Entry.Crc32c)
        throw EPayloadDamaged(std::string("The installation programme is damaged (") + Entry.Name +
                              " does not match). Please download it again.");
}

void WritePayloadFile(const TPayloadFile& Entry) {
    // Each kit file is made new, with the staging folder's own security. A left-over of the
    // folder's own is deleted first; anything else of that name (a link, a second name of a file
    // elsewhere) stays, and the creation fails on it: nothing is ever written through it.
    TFolderEntries(BaseDir + "QuorvaneTemp").DeleteOwn(Entry.Name);
    TFileStream Stream(BaseDir + "QuorvaneTemp\\" + Entry.Name, TFileStream::fmCreate | TFileStream::fmExclusive);
    // A short write (a full disk) stops the extraction: a damaged kit is never started.
    Stream.WriteBuffer(Entry.Bytes, Entry.Size);
}

void TForm1::FormCreate(TObject*) {
    TRegistry Registry;
    Registry.RootKey = HKEY_LOCAL_MACHINE;
    if (Registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion", false)) {
        BaseDir = Registry.ReadString("SystemRoot") + "\\";
        Registry.CloseKey();
    }
}

void TForm1::FormShow(TObject*) {
    TPrivateAccess Private;
    if (FitsAnsiPath(BaseDir + "QuorvaneTemp")) CreateDirectoryA((BaseDir + "QuorvaneTemp").c_str(), Private.Attributes());
    // A folder that was already there is taken up only when it is no link and its owner is
    // trusted; like a new one, it is then closed to everyone else.
    StagingFolderTaken = DirectoryExists(BaseDir + "QuorvaneTemp") && MakePrivateFolder(BaseDir + "QuorvaneTemp", Private);
    if (!StagingFolderTaken) {
        ShowMessage("Could Not Create " + BaseDir + "QuorvaneTemp");
        Close();
    }
}

void TForm1::Button2Click(TObject*) { Close(); }

void TForm1::Button3Click(TObject*) { Button1->SetEnabled(true); }

void TForm1::FormClose(TObject*, TCloseAction&) {
    // Only the folder that this window took up is cleared, and only while it is still a folder
    // itself, not a link. Entries that lead elsewhere stay, and then so does the folder.
    if (!StagingFolderTaken || !DirectoryExists(BaseDir + "QuorvaneTemp")) return;
    TStringList Entries;
    ListDirectory(BaseDir + "QuorvaneTemp", Entries);
    TFolderEntries Folder(BaseDir + "QuorvaneTemp");
    for (const std::string& Entry : Entries) Folder.DeleteOwn(Entry);
    RemoveDirectoryA((BaseDir + "QuorvaneTemp").c_str());
}

void TForm1::ListDirectory(std::string Path, TStringList& List) {
    List.Clear();
    if (Path.empty() || Path.back() != '\\') Path += "\\";
    Path += "*.*";
    WIN32_FIND_DATAA Found;
    UniqueFind Search(FindFirstFileA(Path.c_str(), &Found));
    if (Search) {
        do {
            std::string Name(Found.cFileName, strnlen(Found.cFileName, sizeof Found.cFileName));
            List.Add((Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "[" + Name + "]" : Name);
        } while (FindNextFileA(Search.Get(), &Found));
        Search.Reset();  // FindClose
    }
    int Index = List.IndexOf("[..]");
    if (Index >= 0) List.Delete(Index);
    Index = List.IndexOf("[.]");
    if (Index >= 0) List.Delete(Index);
}
