// Owners for platform handles: one owner per handle, released on every way out of its scope.
// Used by the framework and the safeguards alike; knows nothing of either.
#pragma once
#include <windows.h>

#include <utility>

namespace base {

// A non-copyable, movable owner of one handle of one kind. Traits names the kind: its type,
// how it is let go (Close) and which values hold nothing (IsEmpty).
template <typename Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;
    UniqueHandle() = default;
    explicit UniqueHandle(Type h) : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, Type())) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.h_, Type()));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    Type Get() const { return h_; }
    explicit operator bool() const { return !Traits::IsEmpty(h_); }
    Type Release() { return std::exchange(h_, Type()); }
    void Reset(Type h = Type()) {
        if (!Traits::IsEmpty(h_)) Traits::Close(h_);
        h_ = h;
    }
    Type* Put() {  // for out-parameters: the old handle is released first
        Reset();
        return &h_;
    }

private:
    Type h_ = Type();
};

// Kinds whose only empty value is null.
template <typename T, void (*CloseFunction)(T)>
struct NullIsEmpty {
    using Type = T;
    static bool IsEmpty(T h) { return h == T(); }
    static void Close(T h) { CloseFunction(h); }
};
// Kinds whose creating calls answer INVALID_HANDLE_VALUE when they fail: null holds nothing either.
template <void (*CloseFunction)(HANDLE)>
struct NullOrInvalidIsEmpty {
    using Type = HANDLE;
    static bool IsEmpty(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseFunction(h); }
};

namespace closers {
inline void Handle(HANDLE h) { CloseHandle(h); }
inline void Find(HANDLE h) { FindClose(h); }
inline void Key(HKEY h) { RegCloseKey(h); }
inline void Font(HFONT h) { DeleteObject(h); }
inline void Bitmap(HBITMAP h) { DeleteObject(h); }
inline void Icon(HICON h) { DestroyIcon(h); }
inline void Window(HWND h) { DestroyWindow(h); }
inline void MemoryDc(HDC h) { DeleteDC(h); }
inline void Local(PSECURITY_DESCRIPTOR h) { LocalFree(h); }
}  // namespace closers

// Each kind under its own name, so that one is never let go as another. The kernel's own kinds
// (mutex, job, token, process) are distinct types even though all are closed alike: a mutex is
// never taken for a process, and a process handle of -1 (this process) is not an empty one.
struct MutexTag;
struct JobTag;
struct TokenTag;
struct ProcessTag;
template <typename Tag>
struct KernelObject : NullIsEmpty<HANDLE, closers::Handle> {};

using UniqueFile = UniqueHandle<NullOrInvalidIsEmpty<closers::Handle>>;  // a file or folder
using UniqueFind = UniqueHandle<NullOrInvalidIsEmpty<closers::Find>>;    // a FindFirstFile search
using UniqueMutex = UniqueHandle<KernelObject<MutexTag>>;
using UniqueJob = UniqueHandle<KernelObject<JobTag>>;
using UniqueToken = UniqueHandle<KernelObject<TokenTag>>;
using UniqueProcess = UniqueHandle<KernelObject<ProcessTag>>;
using UniqueKey = UniqueHandle<NullIsEmpty<HKEY, closers::Key>>;
using UniqueFont = UniqueHandle<NullIsEmpty<HFONT, closers::Font>>;
using UniqueBitmap = UniqueHandle<NullIsEmpty<HBITMAP, closers::Bitmap>>;
using UniqueIcon = UniqueHandle<NullIsEmpty<HICON, closers::Icon>>;
using UniqueWindow = UniqueHandle<NullIsEmpty<HWND, closers::Window>>;
using UniqueMemoryDc = UniqueHandle<NullIsEmpty<HDC, closers::MemoryDc>>;
// A security descriptor that a call allocated for us with LocalAlloc.
using UniqueSecurityDescriptor = UniqueHandle<NullIsEmpty<PSECURITY_DESCRIPTOR, closers::Local>>;

// A window's DC from GetDC, released with ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~WindowDc() { if (dc_) ReleaseDC(hwnd_, dc_); }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// BeginPaint/EndPaint.
class PaintDc {
public:
    explicit PaintDc(HWND hwnd) : hwnd_(hwnd) { dc_ = BeginPaint(hwnd, &ps_); }
    ~PaintDc() { if (dc_) EndPaint(hwnd_, &ps_); }  // a paint the platform refused was never begun
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// Selects an object into a DC and puts the previous one back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~SelectedObject() { if (old_) SelectObject(dc_, old_); }
    explicit operator bool() const { return old_ != nullptr; }  // false: the platform refused it
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// Saves a DC's state and restores it (clip region included).
class SavedDc {
public:
    explicit SavedDc(HDC dc) : dc_(dc), id_(SaveDC(dc)) {}
    ~SavedDc() { if (id_) RestoreDC(dc_, id_); }
    SavedDc(const SavedDc&) = delete;
    SavedDc& operator=(const SavedDc&) = delete;

private:
    HDC dc_;
    int id_;
};

}  // namespace base
