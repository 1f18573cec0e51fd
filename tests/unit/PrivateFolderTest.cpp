// Whom the staging folder's owner may be, which security it is given, and what the window does
// with each answer the platform's security calls can give. Wine keeps no owner and no access list
// of its own (it reports the user as every file's owner and forgets what it is given), so the
// answers come from the replaceable calls here, with descriptors built by the platform's own
// conversion functions; the folders and the handlers are real.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

#include "safety/PrivateFolder.h"
#include "mainUnit.h"
#include "support/Driver.h"
#include "support/InProcess.h"
#include "unit/StagingFixture.h"

namespace {

using driver::Exists;
using driver::ListNames;
using driver::MakeDir;
using driver::WriteFileBytes;

std::string UserSidText(TOKEN_INFORMATION_CLASS which) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    BYTE buffer[512];
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, which, buffer, sizeof buffer, &size);
    CloseHandle(token);
    if (!read) return "";
    PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "";
    std::string result(text);
    LocalFree(text);
    return result;
}

// A self-relative descriptor from its text form, freed with LocalFree as the real calls' are.
PSECURITY_DESCRIPTOR Descriptor(const std::string& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr);
    return sd;
}

std::string DaclText(PSECURITY_DESCRIPTOR sd) {
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr))
        return "<none>";
    std::string result(text);
    LocalFree(text);
    return result;
}

TEST(PrivateFolder, TrustsSystemAdministratorsAndItsOwnTokenOnly) {
    const std::string user = UserSidText(TokenUser), owner = UserSidText(TokenOwner);
    ASSERT_FALSE(user.empty());
    const struct { std::string sid; bool trusted; } cases[] = {
        {"SY", true}, {"BA", true}, {user, true}, {owner, true},
        {"WD", false},  // Everyone
        {"AU", false},  // Authenticated Users
        {"BU", false},  // Users
        {"CO", false},  // Creator Owner
        {"S-1-5-21-1-2-3-1001", false},  // another user
        {"S-1-5-32-545", false},
    };
    for (const auto& c : cases) {
        PSECURITY_DESCRIPTOR sd = Descriptor("O:" + c.sid);
        ASSERT_TRUE(sd) << c.sid;
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorOwner(sd, &sid, &defaulted);
        EXPECT_EQ(safety::IsTrustedOwner(sid), c.trusted) << c.sid;
        LocalFree(sd);
    }
    EXPECT_FALSE(safety::IsTrustedOwner(nullptr)) << "no owner";
}

TEST(PrivateFolder, AFolderInItGoesWholeButAFileHeldOpenStaysWithTheFoldersAboveIt) {
    const std::string base = MakeDir(driver::TestRoot() + "\\DeletedWhole"), outside = MakeDir(base + "\\outside");
    WriteFileBytes(outside + "\\keep.txt", "keep");
    safety::TFolderPlace place;
    ASSERT_TRUE(place.TryTake(base + "\\Held"));
    safety::TPrivateFolder folder;
    ASSERT_TRUE(folder.TryCreate(place));
    ASSERT_TRUE(folder.TryNewFolder("Temp"));
    EXPECT_FALSE(folder.TryNewFolder("Temp")) << "never over what is there";
    EXPECT_EQ(folder.Refusal().cause, safety::TRefusal::kPlatform);
    EXPECT_EQ(folder.Refusal().error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const std::string temp = base + "\\Held\\Temp", deep = temp + "\\a\\b\\c";
    for (const std::string& d : {temp + "\\a", temp + "\\a\\b", deep, temp + "\\empty"}) ASSERT_TRUE(driver::IsDir(MakeDir(d)));
    WriteFileBytes(temp + "\\top.tmp", "top", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WriteFileBytes(deep + "\\held.txt", "held");
    WriteFileBytes(deep + "\\free.txt", "free", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(driver::MakeHardLink(temp + "\\a\\second.txt", outside + "\\keep.txt"));
    HANDLE held = CreateFileA((deep + "\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_FALSE(folder.TryDeleteTree("Temp")) << "a file is held open";
    EXPECT_EQ(ListNames(temp), std::vector<std::string>{"a"});
    EXPECT_EQ(ListNames(temp + "\\a"), std::vector<std::string>{"b"});
    EXPECT_EQ(ListNames(deep), std::vector<std::string>{"held.txt"});
    CloseHandle(held);
    EXPECT_TRUE(folder.TryDeleteTree("Temp"));
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(driver::ReadFileBytes(outside + "\\keep.txt"), "keep") << "a second name's file stays";

    // A file of that name goes as the folder's own files go.
    WriteFileBytes(temp, "a file");
    EXPECT_TRUE(folder.TryDeleteTree("Temp"));
    EXPECT_FALSE(Exists(temp));
    EXPECT_TRUE(folder.TryRemove());
    driver::RemoveTree(base);
}

// A folder that Windows keeps read-only (Wine keeps no such attribute on a folder): the replaced
// calls report it on the folder named "ro", refuse to delete that folder while it is on (as
// Windows refuses), and record what is done to it through which handle.
namespace readonly {

struct Done {
    HANDLE handle;
    ULONG what;   // FILE_INFORMATION_CLASS
    DWORD value;  // the attributes given, or the disposition's first byte
};
std::vector<Done> done;
bool on = false, takingOffFails = false;

bool IsTheFolder(HANDLE h) {
    WCHAR path[MAX_PATH];
    const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH, 0);
    return n > 3 && n < MAX_PATH && !lstrcmpiW(path + n - 3, L"\\ro");
}

NTSTATUS NTAPI Query(HANDLE h, PIO_STATUS_BLOCK io, PVOID buffer, ULONG size, FILE_INFORMATION_CLASS what) {
    const NTSTATUS status = NtQueryInformationFile(h, io, buffer, size, what);
    constexpr ULONG kAll = 18;  // FileAllInformation: the attributes at byte 32
    if (NT_SUCCESS(status) && what == kAll && on && IsTheFolder(h)) {
        DWORD attributes;
        std::memcpy(&attributes, static_cast<BYTE*>(buffer) + 32, sizeof attributes);
        attributes |= FILE_ATTRIBUTE_READONLY;
        std::memcpy(static_cast<BYTE*>(buffer) + 32, &attributes, sizeof attributes);
    }
    return status;
}

NTSTATUS NTAPI Set(HANDLE h, PIO_STATUS_BLOCK io, PVOID buffer, ULONG size, FILE_INFORMATION_CLASS what) {
    constexpr ULONG kBasic = 4, kDisposition = 13;
    if (IsTheFolder(h)) {
        const DWORD value = what == kBasic ? static_cast<FILE_BASIC_INFO*>(buffer)->FileAttributes : *static_cast<BYTE*>(buffer);
        done.push_back({h, static_cast<ULONG>(what), value});
        if (what == kBasic && takingOffFails) return static_cast<NTSTATUS>(0xC0000022L);  // STATUS_ACCESS_DENIED
        if (what == kBasic && !(value & FILE_ATTRIBUTE_READONLY)) on = false;
        if (what == kDisposition && on) return static_cast<NTSTATUS>(0xC0000121L);  // STATUS_CANNOT_DELETE
    }
    return NtSetInformationFile(h, io, buffer, size, what);
}

TEST(PrivateFolder, AReadOnlyFolderLosesTheAttributeThroughItsHoldAndOnlyThenGoes) {
    const std::string base = MakeDir(driver::TestRoot() + "\\ReadOnlyFolder");
    safety::TFolderPlace place;
    ASSERT_TRUE(place.TryTake(base + "\\Held"));
    safety::TPrivateFolder folder;
    ASSERT_TRUE(folder.TryCreate(place));
    const safety::TSecurityCalls real = safety::SecurityCalls;
    safety::SecurityCalls.NtQueryInformationFile = Query;
    safety::SecurityCalls.NtSetInformationFile = Set;
    for (bool fails : {true, false}) {
        if (!driver::IsDir(base + "\\Held\\Temp")) {
            ASSERT_TRUE(folder.TryNewFolder("Temp"));
        }
        MakeDir(base + "\\Held\\Temp\\ro");
        WriteFileBytes(base + "\\Held\\Temp\\ro\\inside.txt", "inside");
        done.clear();
        on = true;
        takingOffFails = fails;
        const bool deleted = folder.TryDeleteTree("Temp");
        if (fails) {
            // Where the attribute cannot be taken off, the folder stays, and so does what is in it.
            EXPECT_FALSE(deleted);
            EXPECT_EQ(ListNames(base + "\\Held\\Temp\\ro"), std::vector<std::string>{"inside.txt"});
            ASSERT_EQ(done.size(), 1u);
            continue;
        }
        EXPECT_TRUE(deleted);
        EXPECT_FALSE(Exists(base + "\\Held\\Temp"));
        // The attribute went first, through the handle that then deleted the folder: its hold.
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0].what, 4u);
        EXPECT_EQ(done[0].value & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_NE(done[0].value & FILE_ATTRIBUTE_DIRECTORY, 0u) << "its other attributes kept";
        EXPECT_EQ(done[1].what, 13u);
        EXPECT_EQ(done[1].value, 1u);
        EXPECT_EQ(done[0].handle, done[1].handle);
    }
    safety::SecurityCalls = real;
    on = false;
    EXPECT_TRUE(folder.TryRemove());
    driver::RemoveTree(base);
}

}  // namespace readonly

// What the replaced calls answer, and what was asked of them.
struct Answers {
    BOOL volumeRead = TRUE;
    DWORD volumeError = ERROR_SUCCESS, volumeFlags = FILE_PERSISTENT_ACLS | FILE_CASE_PRESERVED_NAMES;
    // The device that the volume is on: a local disk, mounted.
    NTSTATUS deviceStatus = 0;
    ULONG deviceType = 0x07 /* FILE_DEVICE_DISK */, deviceCharacteristics = 0x20 /* FILE_DEVICE_IS_MOUNTED */;
    DWORD getError = ERROR_SUCCESS;
    std::string descriptor = "O:BA";
    // When given, the answers to come about owners, one per asking, before those above.
    struct Owner {
        std::string descriptor;
        DWORD error;
    };
    std::vector<Owner> owners;
    // How the platform answers the setting of a folder's treatment of case (0: as it does), and
    // the settings asked for.
    NTSTATUS caseAnswer = 0;
    std::vector<ULONG> caseFlags;
    DWORD setError = ERROR_SUCCESS;
    int gets = 0, sets = 0;
    SECURITY_INFORMATION setWhat = 0;
    std::string setDacl;
    // The token's answers; the user and owner are always the real ones.
    bool elevationKnown = true, elevated = true;
    std::string integrity = "S-1-16-12288";  // High; "" when it cannot be read
    std::vector<std::string> integrities;    // when given, the answers to come, one per reading
    std::string owner;                       // the token's default owner; "" for the real one
    // The folders made: how each was asked for, and the security given with the call itself.
    struct FolderCreate {
        ULONG disposition, options, share;
        bool relative;
        std::string security;
    };
    std::vector<FolderCreate> folderCreates;
};
Answers answers;

BOOL WINAPI FakeToken(HANDLE token, TOKEN_INFORMATION_CLASS which, LPVOID buffer, DWORD size, PDWORD needed) {
    if (which == TokenElevation) {
        if (!answers.elevationKnown) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        static_cast<TOKEN_ELEVATION*>(buffer)->TokenIsElevated = answers.elevated;
        *needed = sizeof(TOKEN_ELEVATION);
        return TRUE;
    }
    if (which == TokenOwner && !answers.owner.empty()) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidA(answers.owner.c_str(), &sid)) return FALSE;
        auto* owner = static_cast<TOKEN_OWNER*>(buffer);
        owner->Owner = reinterpret_cast<BYTE*>(buffer) + sizeof(TOKEN_OWNER);
        CopySid(size - sizeof(TOKEN_OWNER), owner->Owner, sid);
        LocalFree(sid);
        return TRUE;
    }
    if (which == TokenIntegrityLevel) {
        PSID sid = nullptr;
        std::string integrity = answers.integrity;
        if (!answers.integrities.empty()) {
            integrity = answers.integrities.front();
            answers.integrities.erase(answers.integrities.begin());
        }
        if (integrity.empty() || !ConvertStringSidToSidA(integrity.c_str(), &sid)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto* label = static_cast<TOKEN_MANDATORY_LABEL*>(buffer);
        label->Label.Attributes = SE_GROUP_INTEGRITY;
        label->Label.Sid = reinterpret_cast<BYTE*>(buffer) + sizeof(TOKEN_MANDATORY_LABEL);
        CopySid(size - sizeof(TOKEN_MANDATORY_LABEL), label->Label.Sid, sid);
        LocalFree(sid);
        return TRUE;
    }
    return GetTokenInformation(token, which, buffer, size, needed);
}

// The DACL as text, then the mandatory label as "|label <flags> <policy> <level SID>" (the
// platform's own text form of a label is not complete everywhere).
std::string SecurityText(PSECURITY_DESCRIPTOR sd) {
    std::string result = DaclText(sd);
    BOOL present = FALSE, defaulted = FALSE;
    PACL sacl = nullptr;
    if (!GetSecurityDescriptorSacl(sd, &present, &sacl, &defaulted) || !present || !sacl) return result;
    for (DWORD i = 0; i < sacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(sacl, i, &ace)) return result + "|unreadable";
        auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
        char* level = nullptr;
        if (label->Header.AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE || !ConvertSidToStringSidA(&label->SidStart, &level))
            return result + "|another ACE";
        result += "|label " + std::to_string(label->Header.AceFlags) + " " + std::to_string(label->Mask) + " " + level;
        LocalFree(level);
    }
    return result;
}

class SecurityCallsReplaced {
public:
    SecurityCallsReplaced();
    ~SecurityCallsReplaced() { safety::SecurityCalls = real_; }

private:
    const safety::TSecurityCalls real_ = safety::SecurityCalls;
};

TEST(PrivateFolder, ItsSecurityKeepsEveryoneElseOutAndTheUserOutWhenElevated) {
    SecurityCallsReplaced replaced;
    const std::string user = UserSidText(TokenUser);
    const std::string admins = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    // Inherited by files and folders (3), no write-up (1), High.
    const std::string high = "|label 3 1 S-1-16-12288";
    auto with = [](auto change) { Answers a; change(a); return a; };
    const struct { const char* what; Answers given; std::string security; } cases[] = {
        {"elevated, High", with([](Answers&) {}), admins + high},
        {"elevated, System", with([](Answers& a) { a.integrity = "S-1-16-16384"; }), admins + high},
        {"not elevated, Medium", with([](Answers& a) { a.elevated = false; a.integrity = "S-1-16-8192"; }),
         admins + "(A;OICI;FA;;;" + user + ")"},
        // Without elevation (an administrator with the prompt turned off runs at High unelevated).
        {"not elevated, High", with([](Answers& a) { a.elevated = false; }), admins + "(A;OICI;FA;;;" + user + ")" + high},
        {"no elevation nor label known (older Windows)",
         with([](Answers& a) { a.elevationKnown = false; a.integrity = ""; }), admins + "(A;OICI;FA;;;" + user + ")"},
    };
    const std::string folder = driver::TestRoot() + "\\MadeWithItsSecurity";
    for (const auto& c : cases) {
        answers = c.given;
        safety::TPrivateAccess access;
        ASSERT_TRUE(access.Attributes()) << c.what;
        EXPECT_EQ(access.Attributes()->nLength, sizeof(SECURITY_ATTRIBUTES));
        EXPECT_FALSE(access.Attributes()->bInheritHandle);
        EXPECT_EQ(SecurityText(access.Attributes()->lpSecurityDescriptor), c.security) << c.what;
        // The folder gets it from the call that makes it: made new, on the name itself (never
        // through a link), relative to a handle on the folder above, and held from then on. The
        // setup's temporary folder, made in it through the hold, gets the same.
        safety::TFolderPlace place;
        ASSERT_TRUE(place.TryTake(folder)) << c.what;
        safety::TPrivateFolder made;
        ASSERT_TRUE(made.TryCreate(place)) << c.what;
        ASSERT_TRUE(made.TryNewFolder("Temp")) << c.what;
        ASSERT_EQ(answers.folderCreates.size(), 2u) << c.what;
        for (const auto& create : answers.folderCreates) {
            EXPECT_EQ(create.security, c.security) << c.what;
            EXPECT_EQ(create.disposition, static_cast<ULONG>(FILE_CREATE)) << c.what;
            EXPECT_EQ(create.options & (FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT),
                      static_cast<ULONG>(FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT)) << c.what;
            EXPECT_EQ(create.share, static_cast<ULONG>(FILE_SHARE_READ)) << c.what;
            EXPECT_TRUE(create.relative) << c.what;
        }
        // Both tell their names apart without regard to case, whatever a volume's root passes on.
        EXPECT_EQ(answers.caseFlags, (std::vector<ULONG>{0, 0})) << c.what;
        EXPECT_TRUE(made.TryDeleteTree("Temp")) << c.what;
        EXPECT_TRUE(made.TryRemove()) << c.what;
    }
}

TEST(PrivateFolder, AnotherRunCountsWhenItsOwnerIsTrustedForThisToken) {
    SecurityCallsReplaced replaced;
    const std::string user = UserSidText(TokenUser);
    ASSERT_FALSE(user.empty());
    // An elevated run makes its guard owned by Administrators; its user's unelevated programs
    // make objects owned by the user, and so may an elevated token whose default owner is the
    // user ("Default owner for objects created by members of the Administrators group: object
    // creator"): never taken for a run's by an elevated start.
    const struct { std::string sid; bool elevated; std::string defaultOwner; bool trusted; } cases[] = {
        {"SY", true, "BA", true}, {"BA", true, "BA", true}, {"BA", true, user, true},
        {user, true, "BA", false},  // the same user's unelevated programs
        {user, true, user, false},  // the same, where the policy makes the user the default owner
        {"SY", false, user, true}, {"BA", false, user, true}, {user, false, user, true},
        {user, false, "BA", true},
        {"S-1-5-21-1-2-3-1001", false, user, false}, {"WD", false, user, false}, {"BU", true, "BA", false},
    };
    for (const auto& c : cases) {
        answers = Answers();
        answers.elevated = c.elevated;
        answers.owner = c.defaultOwner;
        PSECURITY_DESCRIPTOR sd = Descriptor("O:" + c.sid);
        ASSERT_TRUE(sd) << c.sid;
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorOwner(sd, &sid, &defaulted);
        EXPECT_EQ(safety::IsTrustedRunOwner(sid), c.trusted)
            << c.sid << (c.elevated ? " elevated" : " not elevated") << ", default owner " << c.defaultOwner;
        LocalFree(sd);
    }
    EXPECT_FALSE(safety::IsTrustedRunOwner(nullptr)) << "no owner";
}

TEST(PrivateFolder, OnlyAProcessAtOurIntegrityLevelOrAboveSpeaksForTheRun) {
    // This process's level is read first, the other's second.
    SecurityCallsReplaced replaced;
    const std::string medium = "S-1-16-8192", high = "S-1-16-12288", system = "S-1-16-16384";
    const struct { std::string ours, theirs; bool trusted; } cases[] = {
        {high, high, true}, {high, system, true}, {high, medium, false}, {medium, medium, true},
        {high, "", false},  // theirs cannot be read
        {"", "", true},     // a platform without integrity levels
        {"", high, false},
    };
    for (const auto& c : cases) {
        answers = Answers();
        answers.integrities = {c.ours, c.theirs};
        EXPECT_EQ(safety::RunsAtOurIntegrityOrAbove(GetCurrentProcessId()), c.trusted)
            << "ours " << c.ours << ", theirs " << c.theirs;
        EXPECT_TRUE(answers.integrities.empty()) << "both read";
    }
}

BOOL WINAPI FakeVolume(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD flags, LPWSTR, DWORD) {
    if (!answers.volumeRead) {
        SetLastError(answers.volumeError);
        return FALSE;
    }
    *flags = answers.volumeFlags;
    return TRUE;
}

NTSTATUS NTAPI FakeDevice(HANDLE, PIO_STATUS_BLOCK, PVOID buffer, ULONG size, FS_INFORMATION_CLASS what) {
    if (what != FileFsDeviceInformation || size < 2 * sizeof(ULONG)) return static_cast<NTSTATUS>(0xC000000DL);
    if (answers.deviceStatus) return answers.deviceStatus;
    static_cast<ULONG*>(buffer)[0] = answers.deviceType;
    static_cast<ULONG*>(buffer)[1] = answers.deviceCharacteristics;
    return 0;
}

DWORD WINAPI FakeGet(HANDLE, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner, PSID*, PACL*, PACL*,
                     PSECURITY_DESCRIPTOR* sd) {
    ++answers.gets;
    if (type != SE_FILE_OBJECT || what != OWNER_SECURITY_INFORMATION) return ERROR_INVALID_PARAMETER;
    Answers::Owner next = {answers.descriptor, answers.getError};
    if (!answers.owners.empty()) {
        next = answers.owners.front();
        answers.owners.erase(answers.owners.begin());
    }
    if (next.error != ERROR_SUCCESS) return next.error;
    *sd = Descriptor(next.descriptor);
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(*sd, owner, &defaulted);
    return ERROR_SUCCESS;
}

DWORD WINAPI FakeSet(HANDLE, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl, PACL) {
    ++answers.sets;
    answers.setWhat = what;
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE);
    if (what & PROTECTED_DACL_SECURITY_INFORMATION) SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    answers.setDacl = DaclText(&sd);
    if (type != SE_FILE_OBJECT || owner || group) return ERROR_INVALID_PARAMETER;
    return answers.setError;
}

NTSTATUS NTAPI FakeCreate(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK status,
                          PLARGE_INTEGER size, ULONG fileAttributes, ULONG share, ULONG disposition, ULONG options,
                          PVOID extended, ULONG extendedLength) {
    if (options & FILE_DIRECTORY_FILE)
        answers.folderCreates.push_back({disposition, options, share, attributes->RootDirectory != nullptr,
                                         attributes->SecurityDescriptor ? SecurityText(attributes->SecurityDescriptor)
                                                                        : "<none>"});
    return NtCreateFile(handle, access, attributes, status, size, fileAttributes, share, disposition, options, extended,
                        extendedLength);
}

NTSTATUS NTAPI FakeSetInformation(HANDLE h, PIO_STATUS_BLOCK status, PVOID buffer, ULONG size, FILE_INFORMATION_CLASS what) {
    constexpr ULONG kCaseSensitive = 71;  // FileCaseSensitiveInformation
    if (what == kCaseSensitive) {
        answers.caseFlags.push_back(*static_cast<ULONG*>(buffer));
        if (answers.caseAnswer) return answers.caseAnswer;
    }
    return NtSetInformationFile(h, status, buffer, size, what);
}

SecurityCallsReplaced::SecurityCallsReplaced() {
    safety::SecurityCalls = {FakeVolume, FakeDevice, FakeGet, FakeSet, FakeToken, FakeCreate, NtQueryInformationFile,
                             FakeSetInformation, CreateMutexExA};
}

class PrivateStagingFolder : public StagingFolderTest {
protected:
    SecurityCallsReplaced replaced;
};

TEST_F(PrivateStagingFolder, EachAnswerOfTheSecurityCallsIsAcceptedOrRefusedAsItShouldBe) {
    const std::string locked = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";  // elevated: the user is not in it
    struct Case {
        const char* what;
        Answers given;
        bool accepted;
        bool locked;       // the private security was applied
        bool made = true;  // a folder was made (and removed again when refused)
        std::string told = "";  // under the refusal: why, and what to do, or the platform's words
    };
    const std::string copy = "\nInstall on a computer whose Windows folder is on a local NTFS drive.";
    const std::string noPermissions = "Its drive keeps no file permissions, so the setup files would not be safe there." + copy;
    const std::string network = "It is on a network drive, where others could change the setup files." + copy;
    const std::string denied = forms::WithFullStop(forms::SysErrorMessage(ERROR_ACCESS_DENIED, ""));
    auto with = [](auto change) { Answers a; change(a); return a; };
    auto fat = [](Answers& a) { a.volumeFlags = FILE_CASE_PRESERVED_NAMES; };  // no access lists kept
    const Case cases[] = {
        {"owned by Administrators", with([](Answers&) {}), true, true},
        {"owned by SYSTEM", with([](Answers& a) { a.descriptor = "O:SY"; }), true, true},
        {"owned by this user", with([](Answers& a) { a.descriptor = "O:" + UserSidText(TokenUser); }), true, true},
        {"owned by another user", with([](Answers& a) { a.descriptor = "O:S-1-5-21-1-2-3-1001"; }), false, false, true, denied},
        {"owned by Users", with([](Answers& a) { a.descriptor = "O:BU"; }), false, false, true, denied},
        {"owned by Everyone", with([](Answers& a) { a.descriptor = "O:WD"; }), false, false, true, denied},
        {"without an owner", with([](Answers& a) { a.descriptor = "D:"; }), false, false, true, denied},
        {"owner not readable", with([](Answers& a) { a.getError = ERROR_ACCESS_DENIED; }), false, false, true, denied},
        {"security refused", with([](Answers& a) { a.setError = ERROR_ACCESS_DENIED; }), false, true, true, denied},
        {"security refused for want of memory", with([](Answers& a) { a.setError = ERROR_NOT_ENOUGH_MEMORY; }), false, true,
         true, forms::WithFullStop(forms::SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY, ""))},
        // A volume that keeps no access lists (FAT, exFAT, a CD) or that is remote is never used:
        // refused before anything is made on it.
        {"FAT", with(fat), false, false, false, noPermissions},
        {"FAT, owned by Administrators", with([&](Answers& a) { fat(a); a.descriptor = "O:BA"; }), false, false, false,
         noPermissions},
        {"the volume cannot be asked", with([](Answers& a) { a.volumeRead = FALSE; a.volumeError = ERROR_ACCESS_DENIED; }),
         false, false, false, denied},
        {"a network file system", with([](Answers& a) { a.deviceType = 0x14; }), false, false, false, network},
        {"a remote device", with([](Answers& a) { a.deviceCharacteristics |= 0x10; }), false, false, false, network},
        {"the device cannot be asked", with([](Answers& a) { a.deviceStatus = static_cast<NTSTATUS>(0xC0000022L); }),
         false, false, false, denied},
        // No file security at all: a platform without the security calls.
        {"the volume's driver does not support the question (one that an ordinary user may serve)",
         with([](Answers& a) { a.volumeRead = FALSE; a.volumeError = ERROR_NOT_SUPPORTED; }), false, false, false,
         noPermissions},
        {"volume call not implemented",
         with([](Answers& a) { a.volumeRead = FALSE; a.volumeError = ERROR_CALL_NOT_IMPLEMENTED; }), true, true},
        {"device call not implemented", with([](Answers& a) { a.deviceStatus = static_cast<NTSTATUS>(0xC0000002L); }),
         true, true},
        {"owner call not implemented", with([](Answers& a) { a.getError = ERROR_CALL_NOT_IMPLEMENTED; }), true, false},
        {"owner call not supported", with([](Answers& a) { a.getError = ERROR_NOT_SUPPORTED; }), true, false},
        {"security call not supported", with([](Answers& a) { a.setError = ERROR_NOT_SUPPORTED; }), true, true},
        // The treatment of case: a platform that keeps none per folder, or one that refuses it.
        {"no case per folder (before Windows 10 1803)",
         with([](Answers& a) { a.caseAnswer = static_cast<NTSTATUS>(0xC0000003L); }), true, true},
        {"case setting refused", with([](Answers& a) { a.caseAnswer = static_cast<NTSTATUS>(0xC0000022L); }), false, true,
         true, denied},
    };
    for (const auto& c : cases) {
        answers = c.given;
        inprocess::BoxCatcher boxes;
        EXPECT_FALSE(form.FormShow(&form));  // refused, it closes the window itself
        EXPECT_EQ(!answers.folderCreates.empty(), c.made) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
            forms::TCloseAction action = forms::caHide;
            EXPECT_FALSE(form.FormClose(&form, action));
            EXPECT_FALSE(Exists(staging)) << c.what << ": cleared on close";
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
            const driver::Refusal refusal = driver::SplitRefusal(boxes.Boxes()[0].text);
            EXPECT_EQ(refusal.first, "Could Not Create " + staging) << c.what;
            EXPECT_EQ(refusal.under, c.told) << c.what;
            EXPECT_FALSE(Exists(staging)) << c.what << ": nothing stays";
            forms::TCloseAction action = forms::caHide;
            EXPECT_FALSE(form.FormClose(&form, action));  // a second close, as from the window's own close box
            EXPECT_FALSE(Exists(staging)) << c.what;
        }
        EXPECT_EQ(answers.sets > 0, c.locked) << c.what;
        if (answers.sets) {
            EXPECT_EQ(answers.setWhat, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION) << c.what;
            EXPECT_EQ(answers.setDacl, locked) << c.what;
        }
        driver::RemoveTree(staging);
    }
}

TEST_F(PrivateStagingFolder, SomeoneElsesEntryAtTheNameIsMovedAsideUntouchedAndTheFolderMadeAnew) {
    // Any local user may make \\QuorvaneTemp at a drive's root. Wine reports every file as the
    // current user's: the owner of what is found there comes from the replaced call.
    struct Case {
        const char* what;
        Answers::Owner owner;
        bool holdOpen;  // someone holds it open without sharing its deletion
        bool sub;       // it holds a folder (which a left-over of the program's own may not)
        const char* outcome;  // "moved", "refused", "cleared"
    };
    const Case cases[] = {
        {"another user's folder", {"O:S-1-5-21-1-2-3-1001", ERROR_SUCCESS}, false, true, "moved"},
        {"Everyone's folder", {"O:WD", ERROR_SUCCESS}, false, true, "moved"},
        {"a folder whose owner cannot be read", {"", ERROR_ACCESS_DENIED}, false, true, "moved"},
        {"another user's folder, held open", {"O:S-1-5-21-1-2-3-1001", ERROR_SUCCESS}, true, true, "refused"},
        {"a left-over of Administrators", {"O:BA", ERROR_SUCCESS}, false, false, "cleared"},
        {"a left-over of Administrators with a folder in it", {"O:BA", ERROR_SUCCESS}, false, true, "refused"},
    };
    for (const auto& c : cases) {
        answers = Answers();
        answers.owners = {c.owner};
        MakeDir(staging);
        WriteFileBytes(staging + "\\theirs.txt", "theirs");
        if (c.sub) WriteFileBytes(MakeDir(staging + "\\sub") + "\\inner.txt", "inner");
        HANDLE held = c.holdOpen ? CreateFileA(staging.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                 : INVALID_HANDLE_VALUE;
        ASSERT_EQ(held != INVALID_HANDLE_VALUE, c.holdOpen) << c.what;
        inprocess::BoxCatcher boxes;
        EXPECT_FALSE(form.FormShow(&form));
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        std::vector<std::string> aside;
        for (const std::string& name : ListNames(base))
            if (name.rfind("QuorvaneTemp.", 0) == 0) aside.push_back(name);
        const std::string outcome = c.outcome;
        if (outcome == "refused") {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
            const driver::Refusal refusal = driver::SplitRefusal(boxes.Boxes()[0].text);
            EXPECT_EQ(refusal.first, "Could Not Create " + staging) << c.what;
            // Someone else's, held open: it could not be moved aside. A left-over of the program's
            // own with a folder in it: nothing the program can tell apart.
            EXPECT_EQ(refusal.under, c.holdOpen ? "A file or folder of another account is in its place and could not be "
                                                  "moved aside.\nRemove it, then try again."
                                                : "")
                << c.what;
            EXPECT_TRUE(aside.empty()) << c.what;
            EXPECT_EQ(driver::ReadFileBytes(staging + "\\sub\\inner.txt"), "inner") << c.what << ": untouched";
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
            EXPECT_TRUE(ListNames(staging).empty()) << c.what << ": a new folder";
            EXPECT_EQ(aside.size(), outcome == "moved" ? 1u : 0u) << c.what;
            forms::TCloseAction action = forms::caHide;
            EXPECT_FALSE(form.FormClose(&form, action));
            EXPECT_FALSE(Exists(staging)) << c.what << ": cleared on close";
        }
        if (outcome == "moved" && aside.size() == 1) {
            // Beside it, under a new name, as it was: nothing inside was opened or changed.
            const std::string moved = base + "\\" + aside[0];
            EXPECT_EQ(ListNames(moved), (std::vector<std::string>{"sub", "theirs.txt"})) << c.what;
            EXPECT_EQ(driver::ReadFileBytes(moved + "\\theirs.txt"), "theirs") << c.what;
            EXPECT_EQ(driver::ReadFileBytes(moved + "\\sub\\inner.txt"), "inner") << c.what;
        }
        for (const std::string& name : aside) driver::RemoveTree(base + "\\" + name);
        driver::RemoveTree(staging);
    }
}

}  // namespace
