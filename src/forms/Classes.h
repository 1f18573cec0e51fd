// Base object, the string list and the file stream.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "base/Handles.h"
#include "forms/SysUtils.h"

namespace safety {
class TPrivateFolder;
}

namespace forms {

// A reference to something callable, for a call made while the callable still lives (the
// argument of a function that calls it before returning). Owns nothing, allocates nothing.
template <class R>
class FunctionRef {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F&& f)  // NOLINT: converts from any callable, as std::function does
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}
    R operator()() const { return call_(object_); }

private:
    void* object_;
    R (*call_)(void*);
};

class TObject {
public:
    virtual ~TObject() = default;
};

// An ordered list of texts: not sorted, duplicates allowed, additions appended at the end.
class TStringList : public TObject {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int index) const { return items_[static_cast<std::size_t>(index)]; }
    void Add(const std::string& s) { items_.push_back(s); }
    void Clear() { items_.clear(); }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    // Index of the first text equal to s without regard to case in the user's locale
    // (CompareStringA, LOCALE_USER_DEFAULT, NORM_IGNORECASE), or -1.
    int IndexOf(const std::string& s) const;

    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

private:
    std::vector<std::string> items_;
};

// A file made new in a held folder, for writing. (Files are never opened by a path that a link
// could turn elsewhere.)
class TFileStream : public TObject {
public:
    // name made as a new file in the held folder, through the hold (TPrivateFolder::TryNewFile).
    TFileStream(safety::TPrivateFolder& folder, const std::string& name);

    // EFCreateError "Cannot create file %s" (the folder's path, a backslash and name) when the
    // file could not be made, with the platform's reason on a line under it; no failure when it
    // was.
    TError Created() const;
    // One WriteFile call; the number of bytes written, 0 when the call fails.
    std::size_t Write(const void* buffer, std::size_t count);
    // Write until every byte is written or a write stores nothing, and EWriteError "Cannot write
    // file %s" unless every byte was written, with the platform's reason under it where the
    // write was refused.
    TError WriteBuffer(const void* buffer, std::size_t count);

    // The platform's refusal of the creation or of the last write; ERROR_SUCCESS where none.
    DWORD Refused() const { return error_; }
    const std::string& FileName() const { return fileName_; }
    HANDLE Handle() const { return handle_.Get(); }

private:
    std::string fileName_;
    base::UniqueFile handle_;
    DWORD error_ = ERROR_SUCCESS;  // the platform's refusal of the creation or of the last write
};

}  // namespace forms
