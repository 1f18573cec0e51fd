// The one-run guard's answers: each case made on the platform where it can be (a guard free, held
// by another run, abandoned, its name taken by another kind of object), and through the seam where
// only Windows makes it (a mutex closed to this process, an owner that cannot be read or is
// someone else's: under Wine every object is the current user's and open to everyone).
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "safety/RunGuard.h"
#include "safety/Trust.h"

namespace {

const char* const kName = "Quorvane.Install.RunGuardTest.{0C6A3F71-5B2E-4D88-9A41-E37F20B6C915}";
const std::string kGlobal = std::string("Global\\") + kName;

// The answers of the replaced calls: null for the platform's own.
struct Answers {
    DWORD makeError = 0;           // not 0: the mutex cannot be made or opened, with this error
    const char* owner = nullptr;   // the owner read, as SDDL ("O:BA")
    DWORD ownerError = 0;          // not 0: the owner cannot be read, with this error
} answers;

HANDLE WINAPI MakeMutex(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags, DWORD access) {
    if (!answers.makeError) return CreateMutexExA(attributes, name, flags, access);
    SetLastError(answers.makeError);
    return nullptr;
}

DWORD WINAPI ReadOwner(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner, PSID* group,
                       PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    if (answers.ownerError) return answers.ownerError;
    if (!answers.owner) return GetSecurityInfo(object, type, what, owner, group, dacl, sacl, descriptor);
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(answers.owner, SDDL_REVISION_1, &made, nullptr))
        return GetLastError();
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(made, owner, &defaulted);
    *descriptor = made;  // freed by the caller, as the platform's is
    return ERROR_SUCCESS;
}

// Another run: a thread of its own that takes the guard's mutex and holds it until it is let go,
// or ends while it holds it (the mutex is then abandoned, and the next to wait on it gets it).
class OtherRun {
public:
    explicit OtherRun(bool abandon) : abandon_(abandon), letGo_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        HANDLE thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
        WaitForSingleObject(abandon ? thread : taken_, INFINITE);
        CloseHandle(thread);
    }
    ~OtherRun() {
        SetEvent(letGo_);
        if (!abandon_) WaitForSingleObject(ended_, INFINITE);
        CloseHandle(letGo_);
        CloseHandle(taken_);
        CloseHandle(ended_);
        if (mutex_) CloseHandle(mutex_);
    }
    bool Holds() const { return mutex_ != nullptr; }

private:
    static DWORD WINAPI Run(void* self) {
        auto run = static_cast<OtherRun*>(self);
        run->mutex_ = CreateMutexA(nullptr, TRUE, kGlobal.c_str());
        SetEvent(run->taken_);
        if (run->abandon_) return 0;  // ends holding it; its handle stays open, so the mutex stays
        WaitForSingleObject(run->letGo_, INFINITE);
        ReleaseMutex(run->mutex_);
        SetEvent(run->ended_);
        return 0;
    }
    bool abandon_;
    HANDLE letGo_;
    HANDLE taken_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ended_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex_ = nullptr;
};

// True when another thread finds the guard's mutex held (by this one).
bool HeldElsewhere() {
    struct Probe {
        static DWORD WINAPI Run(void*) {
            HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kGlobal.c_str());
            if (!mutex) return 2;
            const DWORD taken = WaitForSingleObject(mutex, 0);
            if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) ReleaseMutex(mutex);
            CloseHandle(mutex);
            return taken == WAIT_TIMEOUT ? 1 : 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, &Probe::Run, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code == 1;
}

TEST(RunGuard, OnlyARunOfATrustedOwnerHoldsOthersOffAndAGuardThatCannotBeTakenLocksNobodyOut) {
    const safety::TSecurityCalls real = safety::SecurityCalls;
    safety::SecurityCalls.CreateMutexExA = MakeMutex;
    safety::SecurityCalls.GetSecurityInfo = ReadOwner;
    enum Holder { kNone, kAnotherRun, kAbandoned, kAnEvent };
    const struct {
        const char* what;
        Holder holder;
        Answers given;
        bool anotherRuns;  // the start stands back
        bool ours;         // and where it does not: the guard is this run's now
    } cases[] = {
        {"a free guard", kNone, {}, false, true},
        {"another run of Administrators", kAnotherRun, {0, "O:BA", 0}, true, false},
        {"another run of SYSTEM", kAnotherRun, {0, "O:SY", 0}, true, false},
        {"a guard of another user's", kAnotherRun, {0, "O:S-1-5-21-1-2-3-1001", 0}, false, false},
        {"a guard of Everyone's", kAnotherRun, {0, "O:WD", 0}, false, false},
        {"a guard whose owner cannot be read", kAnotherRun, {0, nullptr, ERROR_ACCESS_DENIED}, false, false},
        {"a guard closed to this process", kNone, {ERROR_ACCESS_DENIED, nullptr, 0}, false, false},
        {"a guard that cannot be made", kNone, {ERROR_NOT_ENOUGH_MEMORY, nullptr, 0}, false, false},
        {"the name taken by an event", kAnEvent, {}, false, false},
        {"a guard abandoned by a run that ended without letting go", kAbandoned, {0, "O:BA", 0}, false, true},
    };
    for (const auto& c : cases) {
        answers = c.given;
        HANDLE event = c.holder == kAnEvent ? CreateEventA(nullptr, TRUE, FALSE, kGlobal.c_str()) : nullptr;
        ASSERT_EQ(event != nullptr, c.holder == kAnEvent) << c.what << ": the fixture";
        std::unique_ptr<OtherRun> other;
        if (c.holder == kAnotherRun || c.holder == kAbandoned) {
            other = std::make_unique<OtherRun>(c.holder == kAbandoned);
            ASSERT_TRUE(other->Holds()) << c.what << ": the fixture";
        }
        {
            safety::TRunGuard guard(kName);
            EXPECT_EQ(guard.AnotherRuns(), c.anotherRuns) << c.what;
            EXPECT_EQ(HeldElsewhere(), c.ours || c.holder == kAnotherRun) << c.what;
        }
        other.reset();
        if (event) CloseHandle(event);
    }
    safety::SecurityCalls = real;
}

}  // namespace
