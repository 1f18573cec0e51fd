// The application object: the program's one event loop, its taskbar entry, and the one place
// where a failure is shown.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/Forms.h"

namespace forms {

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Makes the application's own window (the taskbar entry, hidden until the main form shows);
    // an EOSError with the platform's reason when it cannot be made.
    TError Initialize();
    // Constructs a form, builds it from its definition and delivers OnCreate; the first form
    // created becomes the main form. The form's failure to be built, when it is not.
    template <class T>
    TError CreateForm(T*& reference) {
        if (TError failed = Initialize()) return failed;
        forms_.emplace_back(new T(this));
        reference = static_cast<T*>(forms_.back().get());
        if (TError failed = reference->Create()) return failed;
        if (!mainForm_) mainForm_ = reference;
        return TError();
    }
    // Shows the main form, runs the event loop until termination is requested, then ends the
    // process with exit code 0. Returns only with its own failure (no window of its own).
    TError Run();
    // Requests termination: the loop ends at its next turn.
    void Terminate() { PostQuitMessage(0); }
    // Handles every message waiting in the queue, as the event loop would; returns when none is
    // left, or at a quit message, which sets Terminated.
    void ProcessMessages();
    bool Terminated() const { return terminated_; }
    // Lets the windows answer their messages for about ms milliseconds, with the cursor that says
    // work goes on in the background over them; false when the program was asked to end meanwhile
    // (its close has run: the caller stops where it is, touching nothing the close cleared).
    [[nodiscard]] bool PauseAnswering(DWORD ms);
    bool Pausing() const { return pausing_ > 0; }
    bool ShuttingDown() const { return shuttingDown_; }
    // Destroys a form without any event; a released main form leaves the application without one.
    void ReleaseForm(TForm* form);

    const std::string& Title() const { return title_; }
    HWND Handle() const { return handle_; }
    TForm* MainForm() const { return mainForm_; }

    // Runs an event handler; the failure that it answers is shown in the error box. True when
    // the handler ran to its end.
    bool Deliver(FunctionRef<TError> handler);
    // Runs the close handler of form as Deliver does. The main form's close clears what the
    // program leaves behind: it runs to its end even where memory runs out on the way (the
    // reserve serves what the heap refuses), and such a shortage then ends the program as any
    // other does, without a second clearing.
    bool DeliverClose(TForm* form, FunctionRef<TError> handler);
    // The error box for the failure of a handler.
    void ShowException(const TError& e);
    // The box for a failure outside the handlers; the exit code that the program then ends with (1).
    int ShowApplicationError(const TError& e);

    // Shows the taskbar entry (the application's own window) without activating it.
    void ShowTaskbarEntry();
    // Takes every form and the taskbar entry off the screen at once, without any event.
    void HideAll();

    // The message that another start of the program posts to the taskbar entry to bring this
    // one forward (see TRunGuard); 0 where the platform refused one (never WM_NULL's meaning: a
    // hung-window check's WM_NULL must not bring the window forward).
    static UINT BringForwardMessage();

private:
    // The end of a failure that no caller can be answered about (memory that runs out, the
    // standard library's own errors), reached through runtime::Abandon alone, which ends once and
    // keeps the windows quiet from its start: the error box with the platform's text for error,
    // the main form's close clearing what it clears (unless that close is what failed: it is not
    // run again inside itself), and the end of the program with exit code 1. Makes no allocation
    // of its own on the way; the close's come from the reserve where the heap refuses them.
    [[noreturn]] void Abandon(unsigned long error);
    void HandleMessage(MSG& msg);
    void BringForward();
    void Minimize();
    void Restore();
    void DestroyForms();
    template <class T>
    friend LRESULT CALLBACK ObjectWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

    std::string title_;
    HWND handle_ = nullptr;
    TForm* mainForm_ = nullptr;
    bool mainFormShown_ = false;
    bool terminated_ = false;
    bool shuttingDown_ = false;
    int closing_ = 0;  // the main form's close handler runs now (how deep)
    int pausing_ = 0;  // a handler waits in PauseAnswering now (how deep)
    std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* const Application;

// Disables every visible, enabled window of the program for as long as it lives; then enables
// them again and activates the window that was active before.
class TaskWindowsDisabled {
public:
    explicit TaskWindowsDisabled(HWND except);
    ~TaskWindowsDisabled();
    TaskWindowsDisabled(const TaskWindowsDisabled&) = delete;
    TaskWindowsDisabled& operator=(const TaskWindowsDisabled&) = delete;

private:
    static BOOL CALLBACK Collect(HWND hwnd, LPARAM self);
    HWND except_;
    HWND active_;
    std::vector<HWND> disabled_;
};

}  // namespace forms
