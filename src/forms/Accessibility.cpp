/*
 * Answers a request for a control's accessible object by wrapping the platform's standard object
 * in one that replaces the role and name of the window itself. AnswerAccessibleObject filters the
 * request, gets the platform's functions from Calls, creates the standard object, wraps it and has
 * LresultFromObject turn the wrapper into the message's answer. The wrapper then lives by its
 * reference count, as long as callers hold it. Calls keeps one function table for the whole
 * program, and the wrapper's name answer reads it too, so a wrapper may be made only after Calls
 * has succeeded.
 */
#include "forms/Accessibility.h"

#include <oleacc.h>

#include <string>

#include "forms/SysUtils.h"
#include "safety/LibrarySearch.h"

namespace forms {

using safety::LibraryFunction;

namespace {

// The interface identities, spelt out here: the program links no library of the platform's
// accessibility layer, whose functions it takes from the system folder when first asked.
const GUID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// loaded says that loading was tried, not that it worked. A table that was tried and still has a
// null CreateStdAccessibleObject is the mark of failure.
struct AccessibilityCalls {
    HRESULT(WINAPI* CreateStdAccessibleObject)(HWND, LONG, REFIID, void**) = nullptr;
    LRESULT(WINAPI* LresultFromObject)(REFIID, WPARAM, LPUNKNOWN) = nullptr;
    BSTR(WINAPI* SysAllocStringLen)(const OLECHAR*, UINT) = nullptr;
    bool loaded = false;
};

// Loaded at the first question. COM is started for this thread: the object's callers in other
// processes reach it through the event loop.
const AccessibilityCalls* Calls() {
    static AccessibilityCalls calls;
    if (calls.loaded) return calls.CreateStdAccessibleObject ? &calls : nullptr;
    // Set before the attempt, so a failed load is remembered and later questions get null at once
    // instead of searching for the libraries again.
    calls.loaded = true;
    HMODULE oleacc = safety::SystemLibrary("oleacc.dll"), ole32 = safety::SystemLibrary("ole32.dll");
    auto coInitializeEx = LibraryFunction<HRESULT(WINAPI*)(void*, DWORD)>(ole32, "CoInitializeEx");
    calls.SysAllocStringLen =
        LibraryFunction<decltype(calls.SysAllocStringLen)>(safety::SystemLibrary("oleaut32.dll"), "SysAllocStringLen");
    calls.LresultFromObject = LibraryFunction<decltype(calls.LresultFromObject)>(oleacc, "LresultFromObject");
    calls.CreateStdAccessibleObject =
        LibraryFunction<decltype(calls.CreateStdAccessibleObject)>(oleacc, "CreateStdAccessibleObject");
    // All or nothing: one missing function clears the pointer that the test at the top reads, so
    // no caller ever sees a half-filled table.
    if (!coInitializeEx || !calls.SysAllocStringLen || !calls.LresultFromObject || !calls.CreateStdAccessibleObject) {
        calls.CreateStdAccessibleObject = nullptr;
        return nullptr;
    }
    // Reached once, on the thread that asks first. In a single-threaded apartment, calls from
    // other processes arrive as window messages, so they are answered only while that thread
    // handles messages.
    coInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return &calls;
}

// CHILDID_SELF is 0 and means the window itself. A child number such as 1, or a variant of another
// type, is not self and goes to the platform's object.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The platform's object for a window, with the role and the name of the window itself replaced.
// Everything else (children, location, state, navigation) is the platform's.
class TAccessibleControl final : public IAccessible {
public:
    // Takes over the caller's reference to standard without adding one; the last Release gives it
    // back.
    TAccessibleControl(IAccessible* standard, TAccessibleRole role, std::wstring name)
        : standard_(standard), role_(role), name_(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all
        // three. Other interfaces are refused rather than asked of standard_, which would hand out
        // the platform's object with its own role and name.
        if (IsEqualGUID(iid, kIUnknown) || IsEqualGUID(iid, kIDispatch) || IsEqualGUID(iid, kIAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the members are gone after delete this, yet the
        // method still has to return it.
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            standard_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        // The platform answers for children and where no role was given. A picture's window with
        // arGraphic answers 0x28 here instead.
        if (!IsSelf(child) || role_ == arDefault) return standard_->get_accRole(child, role);
        if (!role) return E_INVALIDARG;
        role->vt = VT_I4;
        role->lVal = role_;
        return S_OK;
    }
    // Calls cannot give null here, since this object exists only after it succeeded. The string is
    // a fresh copy at each question, which the caller frees by COM's rule; its length is passed,
    // so it does not depend on a terminator.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!IsSelf(child) || name_.empty()) return standard_->get_accName(child, name);
        if (!name) return E_INVALIDARG;
        *name = Calls()->SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    // The rest is the platform's.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return standard_->GetTypeInfoCount(n); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return standard_->GetTypeInfo(i, l, t); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID i, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
        return standard_->GetIDsOfNames(i, n, c, l, d);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID i, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e,
                                     UINT* a) override {
        return standard_->Invoke(d, i, l, f, p, r, e, a);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** p) override { return standard_->get_accParent(p); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override { return standard_->get_accChildCount(n); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT c, IDispatch** p) override { return standard_->get_accChild(c, p); }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT c, BSTR* v) override { return standard_->get_accValue(c, v); }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT c, BSTR* d) override { return standard_->get_accDescription(c, d); }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT c, VARIANT* s) override { return standard_->get_accState(c, s); }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT c, BSTR* h) override { return standard_->get_accHelp(c, h); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* f, VARIANT c, long* t) override {
        return standard_->get_accHelpTopic(f, c, t);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT c, BSTR* k) override {
        return standard_->get_accKeyboardShortcut(c, k);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* f) override { return standard_->get_accFocus(f); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* s) override { return standard_->get_accSelection(s); }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT c, BSTR* a) override {
        return standard_->get_accDefaultAction(c, a);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long f, VARIANT c) override { return standard_->accSelect(f, c); }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT c) override {
        return standard_->accLocation(x, y, w, h, c);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long d, VARIANT s, VARIANT* e) override { return standard_->accNavigate(d, s, e); }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* c) override { return standard_->accHitTest(x, y, c); }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT c) override { return standard_->accDoDefaultAction(c); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT c, BSTR n) override { return standard_->put_accName(c, n); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT c, BSTR v) override { return standard_->put_accValue(c, v); }

private:
    // Starts at 1 for the creator, who must call Release once when done with the object.
    LONG references_ = 1;
    // Holds one reference, and must stay non-null because the forwarding methods use it unchecked.
    IAccessible* standard_;
    TAccessibleRole role_;
    std::wstring name_;
};

}  // namespace

LRESULT AnswerAccessibleObject(HWND hwnd, WPARAM wp, LPARAM lp, TAccessibleRole role, const std::string& name) {
    // Only the low 32 bits of lp count: OBJID_CLIENT is -4, which may arrive as 0xFFFFFFFC or
    // sign-extended to 64 bits, and the cast makes both equal. A control with nothing to replace
    // leaves here too, before any library is loaded.
    if (static_cast<LONG>(lp) != OBJID_CLIENT || (role == arDefault && name.empty())) return 0;
    const AccessibilityCalls* calls = Calls();
    if (!calls) return 0;
    // The first call only measures. With the length given, no terminator is counted: "Terms" needs
    // 5 wide characters. An empty name measures 0, skips the second call and leaves the platform's
    // name in place.
    std::wstring wide(static_cast<std::size_t>(
                          MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0)),
                      L'\0');
    if (!wide.empty())
        MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), &wide[0], static_cast<int>(wide.size()));
    IAccessible* standard = nullptr;
    // The pointer is checked as well as the result, because the wrapper calls through it without a
    // test of its own.
    if (FAILED(calls->CreateStdAccessibleObject(hwnd, OBJID_CLIENT, kIAccessible, reinterpret_cast<void**>(&standard))) ||
        !standard)
        return 0;
    auto object = new TAccessibleControl(standard, role, std::move(wide));
    // LresultFromObject takes its own reference for the client that will fetch the object.
    LRESULT result = calls->LresultFromObject(kIAccessible, wp, object);
    // Drops the creator's reference. If the call above took none because it failed, the count goes
    // from 1 to 0 and both the wrapper and the standard object are let go here, so object must not
    // be used after this.
    object->Release();
    return result;
}

}  // namespace forms
