// A bounded wait for a file that another program holds (a virus scanner reading what was just
// written, an indexer, a backup agent), the windows answering all the while.
#pragma once
#include <windows.h>

#include <string>

#include "forms/Forms.h"

namespace forms {

// Tries again with growing pauses (a quarter of a second, doubled each time up to 8 s), about a
// minute in all, while the refusal is one that the holder explains; the program's windows answer
// their messages through every pause, and from a moment on form's caption says why it waits
// ("<caption> - waiting: another programme is using <name>"; form null: out of sight, nowhere to
// tell). The caption is the form's own again when the wait ends. A refusal that no waiting
// changes is final at once.
class THeldWait {
public:
    explicit THeldWait(TForm* form);
    ~THeldWait();
    THeldWait(const THeldWait&) = delete;
    THeldWait& operator=(const THeldWait&) = delete;

    // True when the refusal error of name is worth another try, after the pause that it makes: a
    // sharing or lock violation, or, of a file that the program has just written (justWritten),
    // access denied, which some scanners answer until they let the file go. False when it is
    // final, when the minute is over, or when a close was asked meanwhile (Closed()).
    [[nodiscard]] bool TryAgain(DWORD error, const std::string& name, bool justWritten = false);
    bool Closed() const { return closed_; }

    // True for a refusal that a holder explains (see TryAgain).
    static bool HolderExplains(DWORD error, bool justWritten);

    // The pauses' bounds (ms): the first, the longest, all of them together at most (the last
    // pause begins before it), and from when on the caption says why.
    static constexpr DWORD kFirst = 250, kLongest = 8000, kLimit = 60000, kTellAfter = 1500;

private:
    TForm* form_;
    std::string caption_;
    DWORD pause_ = kFirst, waited_ = 0;
    bool told_ = false, closed_ = false;
};

}  // namespace forms
