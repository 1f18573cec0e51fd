/*
 * Looks up texts in a list without regard to case, and writes files made new inside a held folder.
 * The stream's constructor can't return a failure, so it keeps the platform's error, and Created
 * turns that into an answer. Ask Created before writing: WriteBuffer starts by resetting the same
 * stored error.
 */
#include "forms/Classes.h"

#include "safety/PrivateFolder.h"

namespace forms {

int TStringList::IndexOf(const std::string& s) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const std::string& item = items_[i];
        // A failed comparison returns 0, which differs from CSTR_EQUAL, so it counts as no match.
        if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, item.data(), static_cast<int>(item.size()), s.data(),
                           static_cast<int>(s.size())) == CSTR_EQUAL)
            return static_cast<int>(i);
    }
    return -1;
}

TFileStream::TFileStream(safety::TPrivateFolder& folder, const std::string& name)
    : fileName_(folder.Path() + "\\" + name) {
    if (!folder.TryNewFile(name, handle_)) error_ = folder.Refusal().error;  // Created() tells
}

TError TFileStream::Created() const {
    if (!handle_) return EFCreateError(WithReason(Format("Cannot create file %s", fileName_), error_, fileName_));
    return TError();
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    DWORD written = 0;
    if (!WriteFile(handle_.Get(), buffer, static_cast<DWORD>(count), &written, nullptr)) {
        error_ = GetLastError();
        return 0;
    }
    return written;
}

TError TFileStream::WriteBuffer(const void* buffer, std::size_t count) {
    // What a write leaves short is asked for once more: a full disk stores what fits and answers
    // why only when asked for the rest.
    error_ = ERROR_SUCCESS;
    const char* at = static_cast<const char*>(buffer);
    // With 10 bytes asked and 6 stored, the second turn offers the remaining 4; a turn that stores
    // 0 ends the loop with count still 4, which is the failure.
    for (std::size_t written = 0; count > 0 && (written = Write(at, count)) > 0;) {
        at += written;
        count -= written;
    }
    if (count > 0) return EWriteError(WithReason(Format("Cannot write file %s", fileName_), error_, fileName_));
    return TError();
}

}  // namespace forms
