// Failures as values, and small text helpers of the framework layer.
#pragma once
#include <windows.h>

#include <string>
#include <utility>

namespace forms {

// A failure of the framework or of the program, answered as a value by the call that met it and
// handed up to the one place that shows it (the application's error report). It carries its
// kind (the name the "Application Error" box gives it), its message (8-bit ANSI text) and the
// code address that raised it. An empty one, made by default, is no failure. None may be dropped
// unseen: a call that answers one is looked at, or its answer is dropped with (void) and a line
// that says why.
class [[nodiscard]] TError {
public:
    TError() = default;
    // Remembers the address of the code that called it: the kinds below call it inline.
    __attribute__((noinline)) TError(const char* kind, std::string message);
    explicit operator bool() const { return kind_ != nullptr; }
    const char* Kind() const { return kind_ ? kind_ : ""; }
    const std::string& Message() const { return message_; }
    const void* Address() const { return address_; }
    // The same failure with one more line under its message (what to do about it).
    TError WithLine(const std::string& line) const {
        TError more = *this;
        more.message_ += "\n" + line;
        return more;
    }

private:
    const char* kind_ = nullptr;
    std::string message_;
    const void* address_ = nullptr;
};

// The kinds of failure, each made where it is met: EFCreateError("Cannot create file ...").
#define FORMS_ERROR_KIND(Name)                                                              \
    inline ::forms::TError Name(std::string message) {                                      \
        return ::forms::TError(#Name, std::move(message));                                  \
    }

FORMS_ERROR_KIND(EFCreateError)       // a file that cannot be made
FORMS_ERROR_KIND(EWriteError)         // a file that cannot be written whole
FORMS_ERROR_KIND(ERegistryException)  // a registry value that cannot be read as text
FORMS_ERROR_KIND(EParserError)        // a malformed form definition
FORMS_ERROR_KIND(EResNotFound)        // a resource missing from the image
FORMS_ERROR_KIND(EOSError)            // the platform refused to create a window or object, or to start a program

// Work that stopped because the program was asked to close meanwhile: nothing to tell anyone.
TError EAbort();
bool IsAbort(const TError& e);

// value in decimal digits.
std::string UIntToStr(unsigned long value);

// Fills "%s" placeholders in order (only %s is understood).
std::string Format(const char* pattern, const std::string& a);
std::string Format(const char* pattern, const std::string& a, const std::string& b);

// The platform's text for an error code, in the user's language, as one line without its
// trailing white space; a "%1" in it (the platform's place for a name) reads subject. "Error n"
// where the platform has no text for it.
std::string SysErrorMessage(unsigned long error, const std::string& subject);

// What failed on its first line, and under it the platform's reason where it gave one.
std::string WithReason(std::string what, unsigned long error, const std::string& subject);

// The platform's refusal of what (the platform's last error, read at once by the caller), with
// its reason: "Cannot create the message dialog: <the platform's text>". Where the platform set
// no error, what alone.
TError EOSError(const std::string& what, unsigned long error);

// The error box's rule: a "." is appended when the text is not empty and its last byte, as an
// unsigned byte, is above '.' (0x2E). For a double-byte character the lead byte decides.
std::string WithFullStop(const std::string& text);

// The application title of a program file: its name without folder and without everything from
// the first "." on, every character after the first in lower case.
std::string ApplicationTitleFromPath(const std::string& path);

// Whether two texts are equal without regard to the case of the letters A to Z (every other byte
// as it is).
bool SameText(const std::string& a, const std::string& b);

// c in upper case, by the user's ANSI code page.
char AnsiUpperChar(char c);

}  // namespace forms
