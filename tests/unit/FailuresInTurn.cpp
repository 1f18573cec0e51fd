// Every failure in turn: the program's whole flow (the show with its folder, I Agree, Install with
// its check, ten writes and the launch, the close) runs once counting every allocation and every
// platform call of the program's code (through the interposer), then once for each of them with
// that one failing, and for allocations also with every one failing from there on. Each run is a
// copy of this test program (an allocation that fails ends it, as it ends the program), and after
// each the same promises are checked: the failure was reached and seen (or stands on the written
// list of tolerated refusals), it ended in one of the documented ways, at most one box of each
// kind was shown, nothing beside the staging folder changed, and the folder is gone or a
// left-over that the next start clears.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mainUnit.h"
#include "runtime/Failures.h"
#include "safety/StartedProcesses.h"
#include "support/Driver.h"
#include "unit/Interposer.h"

namespace failures {

namespace {

// What fails, and where: nothing (counting), the allocation numbered point alone or from there
// on, the platform call numbered point, or the window or drawing call that point names (the
// first call of a function in a phase).
enum class Mode { kCount, kAllocationOnce, kAllocationsFromThenOn, kCall, kDrawn };

Mode mode = Mode::kCount;
long point = 0;
long allocations = 0;
bool counting = false;
HANDLE logFile = INVALID_HANDLE_VALUE;

// The log of a run, written without the program's allocation: one line per event.
void Log(const char* a, const char* b = "") {
    interposer::TTestsOwn own;
    char line[1200];
    const int n = std::snprintf(line, sizeof line, "%s%s\n", a, b);
    DWORD written = 0;
    if (logFile != INVALID_HANDLE_VALUE && n > 0)
        WriteFile(logFile, line, static_cast<DWORD>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1), &written, nullptr);
}
void LogLine(const char* line) { Log(line); }

void* (*heap)(std::size_t) = nullptr;

void* CountedAllocation(std::size_t size) {
    if (!counting) return heap(size);
    ++allocations;
    if ((mode == Mode::kAllocationOnce && allocations == point) ||
        (mode == Mode::kAllocationsFromThenOn && allocations >= point)) {
        if (allocations == point) Log("refused allocation");  // the point was reached
        return nullptr;
    }
    return heap(size);
}

// The launch, through the interposer's hook; the platform's own refusal of it (the 16-bit kit) is
// logged, since a box may give its words.
decltype(safety::ProcessCalls.CreateProcessW) hookedStart = nullptr;
BOOL WINAPI Start(LPCWSTR a, LPWSTR b, LPSECURITY_ATTRIBUTES c, LPSECURITY_ATTRIBUTES d, BOOL e, DWORD f, LPVOID g,
                  LPCWSTR h, LPSTARTUPINFOW i, LPPROCESS_INFORMATION j) {
    const BOOL started = hookedStart(a, b, c, d, e, f, g, h, i, j);
    const DWORD error = GetLastError();
    if (!started) Log("launch refused ", std::to_string(error).c_str());
    SetLastError(error);
    return started;
}

// Every box that the run shows is logged, with its text, and dismissed as a user would. A box is
// read at its first turn of its own loop: when it is activated, its text may not be set yet.
void CALLBACK ReadBox(HWND hwnd, UINT, UINT_PTR timer, DWORD) {
    interposer::TTestsOwn own;
    KillTimer(hwnd, timer);
    char cls[64] = "", text[1024] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    const bool messageBox = std::strcmp(cls, "#32770") == 0;
    // A message box's text is the static control with text; the dialog's is its text control.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child && !text[0]; child = GetWindow(child, GW_HWNDNEXT)) {
        char childClass[64] = "";
        GetClassNameA(child, childClass, sizeof childClass);
        if (_stricmp(childClass, messageBox ? "Static" : "TMessageText") == 0)
            SendMessageA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    }
    for (char& c : text)
        if (c == '\n') c = '|';  // one line of the log: the box's lines apart by a bar
    Log(messageBox ? "box " : "dialog ", text);
    PostMessageA(hwnd, messageBox ? WM_COMMAND : WM_CLOSE, messageBox ? IDOK : 0, 0);
}

LRESULT CALLBACK Boxes(int code, WPARAM wp, LPARAM lp) {
    interposer::TTestsOwn own;
    if (code == HCBT_ACTIVATE) {
        HWND hwnd = reinterpret_cast<HWND>(wp);
        char cls[64] = "";
        GetClassNameA(hwnd, cls, sizeof cls);
        if (std::strcmp(cls, "#32770") == 0 || std::strcmp(cls, "TMessageForm") == 0) SetTimer(hwnd, 1, 1, &ReadBox);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

void Pump() {
    for (;;) {
        forms::Application->ProcessMessages();
        interposer::TTestsOwn own;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT) != WAIT_OBJECT_0) break;
    }
}

}  // namespace

// The child: the flow, with the failure that mode and point name; the log's last line is "end"
// with the counts when it ran to its end (exit code 0), after a line "object <what>" for each GDI
// or USER object still there once the form is released. An allocation that fails ends it in the
// program's one place for failures instead (exit code 1), as a creation of the form that fails
// ends it in the application's error box.
int RunFlow(const char* modeName, long failing, const char* logPath) {
    mode = std::strcmp(modeName, "once") == 0    ? Mode::kAllocationOnce
           : std::strcmp(modeName, "from") == 0  ? Mode::kAllocationsFromThenOn
           : std::strcmp(modeName, "call") == 0  ? Mode::kCall
           : std::strcmp(modeName, "drawn") == 0 ? Mode::kDrawn
                                                 : Mode::kCount;
    point = failing;
    logFile = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    SetWindowsHookExA(WH_CBT, &Boxes, nullptr, GetCurrentThreadId());
    interposer::Install();
    hookedStart = safety::ProcessCalls.CreateProcessW;
    safety::ProcessCalls.CreateProcessW = Start;
    heap = runtime::Allocate ? runtime::Allocate : std::malloc;
    runtime::Allocate = CountedAllocation;

    // From the form's making on, as the program runs it: every step through the framework's own
    // delivery, each logged as the phase that what follows belongs to.
    interposer::KeepObjects(true);
    counting = true;
    interposer::Begin(mode == Mode::kCall ? point : 0, mode == Mode::kDrawn ? point : 0, LogLine);
    const char* const phases[] = {"create", "show", "install", "close"};
    auto phase = [&](int number) {
        Log("phase ", phases[number - 1]);
        interposer::Phase(number);
    };
    phase(1);
    if (forms::TError failed = forms::Application->CreateForm(Form1)) {
        counting = false;
        (void)interposer::End();  // the counts of a run that did not end are never read
        const int exitCode = forms::Application->ShowApplicationError(failed);
        CloseHandle(logFile);
        return exitCode;
    }
    phase(2);
    Form1->Show();
    Pump();
    if (!forms::Application->Terminated()) {
        phase(3);
        Form1->Button3->Click();  // I Agree
        Form1->Button1->Click();  // Install
        Pump();
        phase(4);
        Form1->Close();
        Pump();
    }
    counting = false;
    const long calls = interposer::End();
    forms::Application->ReleaseForm(Form1);
    Pump();
    for (const std::string& object : interposer::LiveObjects()) Log("object ", object.c_str());
    char counts[64];
    std::snprintf(counts, sizeof counts, "%ld %ld", allocations, calls);
    Log("end ", counts);
    CloseHandle(logFile);
    ExitProcess(0);
}

namespace {

struct Outcome {
    long exitCode = -1;
    std::vector<std::string> lines;  // the log
    bool Ended() const { return !lines.empty() && lines.back().rfind("end ", 0) == 0; }
    // The boxes shown, each as "box <text>" (a message box) or "dialog <text>" (the message dialog),
    // its lines apart by a bar.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& line : lines)
            if (line.rfind("box ", 0) == 0 || line.rfind("dialog ", 0) == 0) boxes.push_back(line);
        return boxes;
    }
    // The point that was refused, as logged ("call 12 NtCreateFile fails", "refused allocation"),
    // the phase of the flow it was refused in, and the platform call just before it in that phase;
    // empty when it was never reached.
    std::string refused, phase, previous;
    void FindRefusal() {
        std::string current, last;
        for (const std::string& line : lines) {
            if (line.rfind("phase ", 0) == 0) {
                current = line.substr(6);
                last.clear();
            }
            const bool call = line.size() > 6 && line.compare(line.size() - 6, 6, " fails") == 0;
            if (refused.empty() && (call || line == "refused allocation")) {
                refused = line;
                phase = current;
                previous = last;
            }
            if (line.rfind("call ", 0) == 0) last = CallName(line);
        }
    }
    // A logged call's name ("NtCreateFile" of "call 12 NtCreateFile fails", "BitBlt" of "drawn 42
    // BitBlt").
    static std::string CallName(const std::string& line) {
        const std::size_t from = line.find(' ', line.find(' ') + 1) + 1, end = line.find(' ', from);
        return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    // The platform's words for its own refusal of the launch, as the launch's box gives them.
    std::string LaunchWords() const {
        for (const std::string& line : lines)
            if (line.rfind("launch refused ", 0) == 0)
                return forms::WithFullStop(forms::SysErrorMessage(std::stoul(line.substr(15)), "the file"));
        return "(none)";
    }
    // The refused function's name, or "allocation".
    std::string RefusedName() const { return refused == "refused allocation" ? "allocation" : CallName(refused); }
    // The GDI and USER objects still there at the end, once the form was released.
    std::vector<std::string> Objects() const {
        std::vector<std::string> objects;
        for (const std::string& line : lines)
            if (line.rfind("object ", 0) == 0) objects.push_back(line.substr(7));
        return objects;
    }
};

// The refusals that may end as if nothing had been refused, each with its reason: in a phase of
// the flow, of a function (and where it matters, only just after another). Any other refusal must
// be seen: in a box that names it (a refused show among them), or, for memory, in the program's
// one place for failures.
// The calls of a paint, and why any of them may be refused unseen.
const char* const kPainting =
    "GetClientRect BeginPaint SaveDC IntersectClipRect RestoreDC CreateCompatibleDC CreateBitmap CreateCompatibleBitmap "
    "CreateDIBitmap CreateDIBSection GetDIBits SelectObject BitBlt GdiAlphaBlend DrawIconEx CreateIconFromResourceEx "
    "ExtTextOutA DrawTextA GetSysColorBrush FillRect";
const char* const kPaintRefused =
    "a paint that the platform refuses leaves that part of the window undrawn until the next; no box could be drawn";

const struct {
    const char* phase;  // null: any
    const char* name;   // one function, or several apart by blanks; null: any platform call (never
                        // an allocation, which ends in the funnel)
    const char* after;  // null: after anything
    const char* why;
} kTolerated[] = {
    {"create", "GetProcAddress GetDpiForWindow AdjustWindowRectExForDpi", nullptr,
     "a per-monitor function that cannot be had or refuses: the system's density serves, as on a Windows without it"},
    {"create", "RegOpenKeyExA", nullptr, "the Windows folder's key that cannot be opened leaves its written default"},
    {"create", "RegQueryValueExA", "RegOpenKeyExA", "a value whose size cannot be read reads as empty: the same default"},
    {"create", "GetClassInfoExA", nullptr, "whether a window class is there cannot be told: it is registered, as the first time"},
    {"create", "LoadCursorA LoadIconA LoadImageA", nullptr,
     "a window class without the system's arrow or the program's icon: the window works, with the platform's own"},
    {"create", "RegisterWindowMessageA", nullptr, "a second start cannot ask this one forward: it says that the programme runs"},
    {"create", "CreateFontA", nullptr, "a font that cannot be made: the texts are drawn and measured in the system's font"},
    {"create", "GetTextFaceA GetTextMetricsA GetTextExtentPoint32A", nullptr,
     "a font that cannot be measured is taken as it was made, without a face of fixed sizes put in its place"},
    {"create", "DrawTextA", nullptr, "a label whose text cannot be measured keeps the size written for it"},
    {"create", "GetDC", nullptr, "a picture is made for the screen without the screen's device context, as the platform allows"},
    {"install", "EnumThreadWindows", nullptr,
     "the windows cannot be listed for a box: the main form, the one window that takes input, is disabled instead"},
    {"create", "SystemParametersInfoA", nullptr,
     "whether a screen reader runs cannot be told: the accessible windows are made when one first asks, as without one"},
    {"show", kPainting, nullptr, kPaintRefused},
    {"install", kPainting, nullptr, kPaintRefused},
    {nullptr, "SystemParametersInfoA", nullptr, "whether high contrast is on cannot be told: the written colours serve"},
    {nullptr, "MessageBoxA", nullptr, "a box that the platform cannot show: nothing else can tell"},
    {"show", "NtCreateFile", "GetDriveTypeA",
     "whose entry is at the name cannot be asked; asked again to move it aside, nothing is there"},
    {"show", "GetFileAttributesA", nullptr,
     "whether a left-over is at the name cannot be told: the folder is made new, which fails where anything is there"},
    {"show", "RegOpenKeyExW RegQueryValueExW RegEnumValueW RegEnumKeyExW", nullptr,
     "queued work that cannot be read keeps everything: with no left-over, nothing"},
    {"install", "CreateJobObjectA SetInformationJobObject AssignProcessToJobObject", nullptr,
     "the kit's processes cannot be followed: the launch goes on, and the close does not wait for them"},
    {"install", "RegOpenKeyExW RegQueryValueExW RegEnumValueW", nullptr,
     "a machine value of the kit's environment that cannot be read is left out, never taken from the user"},
    {"install", "GetSystemWindowsDirectoryW", nullptr, "the same, for the Windows folder"},
    {"install", "GetComputerNameW", nullptr, "the same, for the computer's name"},
    {"install", "ConvertSidToStringSidW", nullptr, "the same, for the account's profile"},
    {"install", "GetTokenInformation", "RegEnumValueW", "the same, for the account's own"},
    {"install", "LookupAccountSidW", nullptr, "the account's names are taken from its logon session instead"},
    {"install", "CreateProcessW", nullptr,
     "Setup.exe denied once, as a scanner that reads it denies it: started again after a pause, as if it had not been"},
    {"install", "NtCreateFile", "CreateProcessW",
     "whether a refused Setup.exe is still the file written cannot be told: the platform's own words are told"},
    {"install", "NtQueryInformationFile", "NtCreateFile", "the same, for the file opened to be compared"},
    {"install", "ReadFile", nullptr, "the same, for the file read to be compared"},
    {"close", nullptr, nullptr,
     "what cannot be cleared away at the close stays, a left-over that the next start clears: nobody is left to tell"},
};

const char* Tolerance(const Outcome& run) {
    const std::string name = run.RefusedName();
    auto named = [&](const char* names) {
        const std::string list = std::string(" ") + names + " ";
        return list.find(" " + name + " ") != std::string::npos;
    };
    for (const auto& t : kTolerated)
        if ((!t.phase || run.phase == t.phase) && (t.name ? named(t.name) : name != "allocation") &&
            (!t.after || run.previous == t.after))
            return t.why;
    return nullptr;
}

Outcome RunChild(const std::string& modeName, long failing, const std::string& log) {
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    DeleteFileA(log.c_str());
    driver::Process child(self, SW_SHOWNORMAL, "",
                          "--failures-in-turn " + modeName + " " + std::to_string(failing) + " \"" + log + "\"");
    Outcome run;
    run.exitCode = child.ExitCode(30000);  // a hang ends the wait (and fails the run)
    std::string text = driver::ReadFileBytes(log);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        run.lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    run.FindRefusal();
    return run;
}

std::vector<std::string> Beside(const std::string& base) {
    std::vector<std::string> names;
    for (const std::string& name : driver::ListNames(base))
        if (name != "QuorvaneTemp" && name != "log.txt") names.push_back(name);
    return names;
}

// The interposer reaches every platform function of the program's code: each one that either
// image imports has its row (a new import without one would go unrefused).
TEST(FailuresInTurn, EveryFunctionThatTheImagesImportHasARow) {
    for (const std::string& image : {driver::InstallExe(), driver::I686InstallExe()}) {
        ASSERT_TRUE(driver::Exists(image)) << image;
        EXPECT_EQ(interposer::WithoutRow(image), std::vector<std::string>()) << image;
    }
}

TEST(FailuresInTurn, EveryAllocationAndPlatformCallFailingInTurnIsSeenAndEndsAsPromised) {
    const std::string base = driver::MakeDir(driver::TestRoot() + "\\FailuresInTurn");
    const std::string staging = base + "\\QuorvaneTemp", log = base + "\\log.txt";
    driver::SystemRoot systemRoot;
    systemRoot.SetString(base);
    const std::vector<std::string> before = Beside(base);

    const Outcome counted = RunChild("count", 0, log);
    ASSERT_EQ(counted.exitCode, 0);
    ASSERT_TRUE(counted.Ended()) << "the flow did not run to its end";
    long allocationPoints = 0, callPoints = 0;
    ASSERT_EQ(std::sscanf(counted.lines.back().c_str(), "end %ld %ld", &allocationPoints, &callPoints), 2);
    ASSERT_GT(allocationPoints, 20) << "the fixture: the flow allocates";
    ASSERT_GT(callPoints, 100) << "the fixture: the flow calls the platform";
    ASSERT_FALSE(driver::Exists(staging)) << "the flow clears its folder";
    // The kit's Setup.exe cannot start here (a 16-bit program): its box is the flow's one box.
    ASSERT_EQ(counted.Boxes().size(), 1u);
    ASSERT_EQ(counted.Boxes()[0].rfind("box Cannot run ", 0), 0u) << counted.Boxes()[0];
    const std::string launchReason = counted.Boxes()[0].substr(counted.Boxes()[0].find(": ") + 2);

    // The objects that outlive the form: the application's window, the caption's small icon and
    // the device context that measures texts, each made once for the program's life.
    const std::vector<std::string> programsOwn = {"device context made by CreateCompatibleDC", "icon made by LoadImageA",
                                                  "window made by CreateWindowExA"};
    ASSERT_EQ(counted.Objects(), programsOwn) << "the GDI and USER objects once the form is released";

    // The allocations and calls of the first run, in turn, and each window and drawing function's
    // first call in each phase; a bed that emulates the processor runs every thirteenth point of each
    // kind (QUORVANE_SAMPLE), the others all of them.
    std::vector<long> drawnPoints;
    for (const std::string& line : counted.lines)
        if (line.rfind("drawn ", 0) == 0) drawnPoints.push_back(std::atol(line.c_str() + 6));
    ASSERT_GT(drawnPoints.size(), 20u) << "the fixture: the flow draws";
    char sampleText[16] = "";
    const long sample = GetEnvironmentVariableA("QUORVANE_SAMPLE", sampleText, sizeof sampleText) ? std::atol(sampleText) : 1;
    const std::string noMemory = forms::WithFullStop(forms::SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY, ""));
    int runs = 0, ended = 0, funnelled = 0, notCreated = 0, leftOvers = 0, tolerated = 0;
    struct Kind {
        const char* mode;
        std::vector<long> points;
    };
    std::vector<Kind> kinds = {{"once", {}}, {"from", {}}, {"call", {}}, {"drawn", {}}};
    for (long at = 1; at <= allocationPoints; ++at) kinds[0].points.push_back(at), kinds[1].points.push_back(at);
    for (long at = 1; at <= callPoints; ++at) kinds[2].points.push_back(at);
    kinds[3].points = drawnPoints;
    for (const Kind& kind : kinds) {
        for (std::size_t i = 0; i < kind.points.size(); i += sample > 1 ? static_cast<std::size_t>(sample) : 1) {
            const long at = kind.points[i];
            const bool drawn = std::strcmp(kind.mode, "drawn") == 0, allocation = kind.mode[0] != 'c' && !drawn;
            Outcome run = RunChild(kind.mode, at, log);
            // A window or drawing function's first call in a phase comes with a message; once in a
            // while the desktop sends none, and the run is made once more.
            if (drawn && run.refused.empty()) run = RunChild(kind.mode, at, log);
            const std::string where = std::string(kind.mode) + " " + std::to_string(at) + " " + run.refused + " (" +
                                      run.phase + ", after " + run.previous + ")";
            ++runs;
            const std::vector<std::string> boxes = run.Boxes();
            // The failure reached, and seen: an allocation in the funnel, a refused call in a box
            // that differs from the counted run's and names the refusal; or written down above.
            EXPECT_FALSE(run.refused.empty()) << where << ": the point was never reached";
            const bool funnel = run.exitCode == 1 && !boxes.empty() && boxes.back() == "box " + noMemory;
            // The refusal's words, as a box names them (with or without its full stop).
            const DWORD refusal = interposer::RefusalError(run.RefusedName());
            const std::string refused = forms::WithFullStop(forms::SysErrorMessage(refusal, "the file"));
            std::string refusedWords = forms::SysErrorMessage(refusal, "");
            while (!refusedWords.empty() && refusedWords.back() == '.') refusedWords.pop_back();
            bool named = false;
            for (const std::string& box : boxes) named = named || box.find(refusedWords) != std::string::npos;
            const bool seen = allocation ? funnel : boxes != counted.Boxes() && named;
            if (!seen && !run.refused.empty()) {
                if (Tolerance(run))
                    ++tolerated;
                else
                    ADD_FAILURE() << where << ": refused, and the run ended as if nothing had been";
            }
            if (run.exitCode == 0) {
                // Gone on, with the failure told in the one box of a handler (or tolerated). A
                // launch's box gives a reason: the one that the refused call answered (access
                // denied), the kit's own, or where whether Setup.exe is the kit's own cannot be
                // told, the platform's own words for the launch's refusal.
                ++ended;
                EXPECT_TRUE(run.Ended()) << where;
                // (A refusal in the form's making may be told at once, and its outcome later.)
                EXPECT_LE(boxes.size(), run.phase == "create" ? 2u : 1u) << where;
                for (const std::string& box : boxes) {
                    if (box.rfind("box Cannot run ", 0) != 0) continue;
                    const std::string reason = box.substr(box.find(": ") + 2);
                    EXPECT_TRUE(reason == launchReason || reason == refused || reason == run.LaunchWords())
                        << where << ": " << box;
                }
                // Every GDI and USER object made since the start is freed, but the program's own
                // (each at most once: where one could not be made, it is missing).
                std::vector<std::string> rest = run.Objects(), own = programsOwn;
                for (auto it = rest.begin(); it != rest.end();) {
                    const auto mine = std::find(own.begin(), own.end(), *it);
                    if (mine == own.end()) {
                        ++it;
                        continue;
                    }
                    own.erase(mine);
                    it = rest.erase(it);
                }
                EXPECT_EQ(rest, std::vector<std::string>()) << where << ": not freed";
            } else if (!allocation && run.phase == "create") {
                // The form could not be made: the application's error box, with the refusal, ends it.
                ++notCreated;
                EXPECT_EQ(run.exitCode, 1) << where;
                EXPECT_EQ(boxes.size(), 1u) << where;
                for (const std::string& box : boxes) EXPECT_EQ(box.rfind("box Exception ", 0), 0u) << where << ": " << box;
            } else {
                // The funnel: the system's text in its one box, and the end with exit code 1.
                ++funnelled;
                EXPECT_EQ(run.exitCode, 1) << where << ": neither the flow's end nor the funnel's";
                EXPECT_TRUE(allocation) << where << ": a refused call never ends the program";
                ASSERT_FALSE(boxes.empty()) << where << ": ended without a word";
                EXPECT_EQ(boxes.back(), "box " + noMemory) << where;
                EXPECT_LE(boxes.size(), 2u) << where << ": a handler's box and the funnel's at most";
            }
            EXPECT_EQ(Beside(base), before) << where << ": something beside the folder changed";
            if (driver::Exists(staging)) {
                // A left-over: the next start (a run without a failure) clears it away.
                ++leftOvers;
                const Outcome next = RunChild("count", 0, log);
                EXPECT_TRUE(next.Ended()) << where << ": the next start";
                EXPECT_EQ(next.Boxes().size(), 1u) << where << ": the next start";
                EXPECT_FALSE(driver::Exists(staging)) << where << ": the left-over stays after the next start";
                driver::RemoveTree(staging);
            }
            if (HasFailure()) {
                for (const std::string& line : run.lines) ADD_FAILURE() << where << " logged: " << line;
                break;
            }
        }
    }
    std::printf("[ points   ] %ld allocations, %ld platform calls, %zu window and drawing calls; %d runs (every %ld): "
                "%d went on, %d ended in the funnel, %d in the error box of a form not made, %d left a left-over, %d "
                "refusals tolerated\n",
                allocationPoints, callPoints, drawnPoints.size(), runs, sample, ended, funnelled, notCreated, leftOvers,
                tolerated);
    driver::RemoveTree(base);
}

}  // namespace
}  // namespace failures
