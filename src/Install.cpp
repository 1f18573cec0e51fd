// The program entry: initialize the application, create Form1, run the event loop.
#include <windows.h>

#include "mainUnit.h"
#include "safety/RunGuard.h"

using forms::Application;

namespace {
// One run per staging folder: every run clears the same folder away when it ends.
const char* const RunGuardName = "Quorvane.Install.QuorvaneTemp.{6B1F0E52-3C8D-4A97-B2E4-D05A7C19F83E}";
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // A second start touches nothing: it brings the running one forward, or says that it runs.
    safety::TRunGuard Guard(RunGuardName);
    if (Guard.AnotherRuns()) {
        if (Guard.TryBringRunningForward(forms::TApplication::BringForwardMessage())) return 0;
        forms::TError Failed = forms::ShowMessage("The installation programme is already running.");
        return Failed ? Application->ShowApplicationError(Failed) : 0;
    }
    if (forms::TError Failed = Application->Initialize()) return Application->ShowApplicationError(Failed);
    Guard.Announce(Application->Handle());
    if (forms::TError Failed = Application->CreateForm(Form1)) return Application->ShowApplicationError(Failed);
    return Application->ShowApplicationError(Application->Run());  // Run ends the process when its loop ends
}
