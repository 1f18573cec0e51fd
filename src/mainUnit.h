// The installer window and its handlers.
#pragma once
#include <string>
#include <vector>

#include "dumpUnit.h"
#include "forms/Forms.h"
#include "forms/LongWork.h"
#include "safety/PrivateFolder.h"
#include "safety/StartedProcesses.h"

class TForm1 : public forms::TForm {
public:
    using TCloseAction = forms::TCloseAction;
    using TError = forms::TError;
    using TObject = forms::TObject;
    using TStringList = forms::TStringList;

    forms::TButton* Button1 = nullptr;
    forms::TImage* Image4 = nullptr;
    forms::TImage* Image2 = nullptr;
    forms::TLabel* Label2 = nullptr;
    forms::TLabel* Label4 = nullptr;
    forms::TBevel* Bevel1 = nullptr;
    forms::TLabel* Label5 = nullptr;
    forms::TLabel* Label6 = nullptr;
    forms::TLabel* Label7 = nullptr;
    forms::TImage* Image1 = nullptr;
    forms::TLabel* Label8 = nullptr;
    forms::TButton* Button2 = nullptr;
    forms::TMemo* Memo1 = nullptr;
    forms::TButton* Button3 = nullptr;

    // Each handler answers its failure, which the application's error report shows.
    TError Button1Click(TObject* Sender);
    TError FormCreate(TObject* Sender);
    TError FormShow(TObject* Sender);
    TError Button2Click(TObject* Sender);
    TError Button3Click(TObject* Sender);
    TError FormClose(TObject* Sender, TCloseAction& Action);
    void ListDirectory(std::string Path, TStringList& List);

    explicit TForm1(forms::TApplication* Owner);

private:
    // Deletes the folder's own entries but those that Queued names, lets go of it and removes it
    // if that left it empty, first forgetting Own (its removals at the restart that an earlier
    // close queued); true when it is gone. Held: the platform's refusal of an entry that another
    // program holds, ERROR_SUCCESS where none does.
    bool ClearAway(safety::TPrivateFolder& Folder, const safety::TQueuedWork& Queued, const std::vector<std::wstring>& Own,
                   DWORD& Held);

    safety::TPrivateFolder StagingFolder;  // made by the show and held until the close
    safety::TStartedProcesses Launched;    // the kit's processes, from the launch on
};

extern TForm1* Form1;

// The folder under which the staging folder lies; always ends in a backslash.
extern std::string BaseDir;

// A kit file in the image that is not what the build put there.
FORMS_ERROR_KIND(EPayloadDamaged)

// The kit's size: the bytes of all its files.
unsigned long long KitSize();

// Checks one kit file against the CRC-32C that the build made of it, as a part of Work: an
// EPayloadDamaged when it does not match, EAbort when a close stopped the work.
forms::TError CheckPayloadFile(const TPayloadFile& Entry, forms::TLongWork& Work);

// The box that refuses the staging folder Folder: "Could Not Create <Folder>", and under it why and
// what the user can do, where the safeguards could tell (Refusal); Holders names the programs that
// hold a left-over in use, where the platform can tell.
std::string CouldNotCreate(const std::string& Folder, const safety::TRefusal& Refusal, const std::string& Holders);

// The setup's own temporary folder in the staging folder (its TEMP and TMP).
extern const char* const SetupTemp;

// Starts the kit's Setup.exe in Folder (its full path; Folder is its working folder) as one of
// Launched, with a temporary folder of its own in Folder and an environment of the machine's and
// the account's own variables; an EOSError, naming the file and the platform's reason (and the
// cause where the program can tell it: security software, a policy), when it cannot be started.
// While another program holds Setup.exe, it tries again for about a minute, the window answering;
// a close meanwhile ends it with EAbort.
forms::TError StartSetup(safety::TStartedProcesses& Launched, safety::TPrivateFolder& Folder);

// Writes one kit file into the staging folder, as a new file made through its hold, as a part of
// Work: EAbort when a close stopped the work.
forms::TError WritePayloadFile(const TPayloadFile& Entry, safety::TPrivateFolder& Folder, forms::TLongWork& Work);

// What to do where the kit does not fit: how much room it needs, and on which drive (Folder, a
// full path, is the staging folder).
std::string RoomNeeded(const std::string& Folder);
