#include "forms/SysUtils.h"

#include <windows.h>

#include <iterator>
#include <utility>

namespace forms {

// Must stay out of line: inlined, it would record a return address further out.
TError::TError(const char* kind, std::string message)
    : kind_(kind), message_(std::move(message)), address_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

namespace {
std::string FormatList(const char* pattern, const std::string* args, int count) {
    std::string out;
    int next = 0;
    for (const char* p = pattern; *p; ++p) {
        // A "%s" with no argument left is copied as it stands, and inserted text is not scanned
        // again.
        if (p[0] == '%' && p[1] == 's' && next < count) {
            out += args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
}  // namespace

std::string UIntToStr(unsigned long value) {
    char digits[10];  // the most an unsigned long has
    char* first = std::end(digits);
    // Filled from the end backwards, 305 as 5, 0, 3; testing after the write gives "0" for zero.
    do *--first = static_cast<char>('0' + value % 10);
    while (value /= 10);
    return std::string(first, std::end(digits));
}

std::string Format(const char* pattern, const std::string& a) { return FormatList(pattern, &a, 1); }

std::string Format(const char* pattern, const std::string& a, const std::string& b) {
    const std::string args[] = {a, b};
    return FormatList(pattern, args, 2);
}

std::string SysErrorMessage(unsigned long error, const std::string& subject) {
    char* text = nullptr;
    // Inserts stay unexpanded because no arguments are passed. On failure text stays null and the
    // "Error n" fallback answers.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message;
    for (DWORD i = 0; text && i < n; ++i) {
        if (text[i] == '%' && i + 1 < n && text[i + 1] == '1') {
            message += subject;
            ++i;
        } else {
            // Line breaks become spaces, so the loop below trims the trailing ones too.
            message += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
        }
    }
    LocalFree(text);
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return message.empty() ? "Error " + UIntToStr(error) : message;
}

std::string WithReason(std::string what, unsigned long error, const std::string& subject) {
    if (error != ERROR_SUCCESS) what += "\n" + SysErrorMessage(error, subject);
    return what;
}

TError EOSError(const std::string& what, unsigned long error) {
    return EOSError(error ? Format("%s: %s", what, SysErrorMessage(error, "it")) : what);
}

namespace {
const char kAbort[] = "EAbort";  // told apart by where it is, not by its letters
}  // namespace

TError EAbort() { return TError(kAbort, std::string()); }

bool IsAbort(const TError& e) { return e.Kind() == kAbort; }

std::string WithFullStop(const std::string& text) {
    if (text.empty()) return text;
    // The last character's first byte: for a double-byte character, its lead byte.
    const char* begin = text.c_str();
    const char* last = CharPrevExA(CP_ACP, begin, begin + text.size(), 0);
    if (last < begin || last >= begin + text.size()) last = begin + text.size() - 1;
    // Unsigned, so bytes from 0x80 up count as above '.'. "Done" gets a full stop, "Done!" ('!' is
    // 0x21) does not.
    if (static_cast<unsigned char>(*last) > '.') return text + ".";
    return text;
}

std::string ApplicationTitleFromPath(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "C:\Kit\SETUP.V2.EXE" is cut to "SETUP" here and becomes "Setup" below; a name without a dot
    // stays whole.
    name = name.substr(0, name.find('.'));
    if (name.size() > 1) CharLowerBuffA(&name[1], static_cast<DWORD>(name.size() - 1));
    return name;
}

bool SameText(const std::string& a, const std::string& b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

char AnsiUpperChar(char c) {
    char buffer[2] = {c, 0};
    CharUpperBuffA(buffer, 1);
    return buffer[0];
}

}  // namespace forms
