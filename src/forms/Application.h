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
    // Lets the windows answer their messages for about ms milliseconds, as work in a handler
    // (BeginWork); false when the program was asked to close or to end meanwhile.
    [[nodiscard]] bool PauseAnswering(DWORD ms);
    // Work in a handler that lets the windows answer their messages meanwhile (a long write, a
    // wait), from BeginWork to its EndWork; they may nest. Over the windows the cursor says that
    // work goes on in the background. A close of the main form asked meanwhile (Cancel, the close
    // box, the taskbar) is not run inside it: it is kept, CloseAsked() says so, the work stops
    // where it is and answers EAbort, and the close runs once the handler has returned, so that it
    // finds nothing of the work held open.
    void BeginWork() { ++working_; }
    void EndWork() { --working_; }
    bool Working() const { return working_ > 0; }
    // True once a close was asked during the work (or the program was asked to end).
    bool CloseAsked() const { return closeAsked_ || terminated_; }
    // Called by the main form's close request during the work: kept until the handler returns.
    void KeepClose() { closeAsked_ = true; }
    // True while the main form's close handler runs.
    bool Closing() const { return closing_ > 0; }
    bool ShuttingDown() const { return shuttingDown_; }
    // Destroys a form without any event; a released main form leaves the application without one.
    void ReleaseForm(TForm* form);

    const std::string& Title() const { return title_; }
    HWND Handle() const { return handle_; }
    TForm* MainForm() const { return mainForm_; }

    // Runs an event handler; the failure that it answers is shown in the error box (but EAbort,
    // the answer of work stopped by a close). True when the handler ran to its end. A close kept
    // during its work runs after it.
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
    // Runs a handler and shows the failure that it answers (but EAbort); true when it ran to its end.
    bool RunHandler(FunctionRef<TError> handler);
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
    int working_ = 0;  // a handler works with the windows answering now (how deep)
    bool closeAsked_ = false;  // a close asked during the work, run once its handler returns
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
