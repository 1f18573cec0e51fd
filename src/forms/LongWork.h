// Long work in a handler (the check and the writes of a large kit), the windows answering and the
// caption telling how far it is.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "forms/Forms.h"

namespace forms {

// Work of total bytes in a handler of form (null: no window to tell in), done in pieces of at most
// kPiece bytes: after each, Advance lets the program's windows answer what waits for them (at
// most every few milliseconds), and from half a second on the caption tells what goes on and how
// far it is ("<caption> - <what>: 37%"). The caption is the form's own again when it ends. A
// close asked meanwhile stops the work (Advance answers false: the caller answers EAbort), and
// the close runs once the handler has returned.
class TLongWork {
public:
    TLongWork(TForm* form, const char* what, unsigned long long total);
    ~TLongWork();
    TLongWork(const TLongWork&) = delete;
    TLongWork& operator=(const TLongWork&) = delete;

    // bytes more of it done. False when the program was asked to close meanwhile.
    [[nodiscard]] bool Advance(std::size_t bytes);

    // The largest piece done between two answers: one write of the stock kit's largest file, and
    // a moment's work on a slow disk.
    static constexpr std::size_t kPiece = 1024 * 1024;

private:
    TForm* form_;
    const char* what_;
    std::string caption_;
    unsigned long long total_, done_ = 0;
    ULONGLONG started_, answered_;
    int shown_ = -1;  // the share last told, in percent
};

}  // namespace forms
