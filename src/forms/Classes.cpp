#include "forms/Classes.h"

#include "safety/PrivateFolder.h"

namespace forms {

int TStringList::IndexOf(const std::string& s) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const std::string& item = items_[i];
        if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, item.data(), static_cast<int>(item.size()), s.data(),
                           static_cast<int>(s.size())) == CSTR_EQUAL)
            return static_cast<int>(i);
    }
    return -1;
}

TFileStream::TFileStream(safety::TPrivateFolder& folder, const std::string& name)
    : fileName_(folder.Path() + "\\" + name) {
    (void)folder.TryNewFile(name, handle_);  // Created() tells whether it was made
}

TError TFileStream::Created() const {
    if (!handle_) return EFCreateError(Format("Cannot create file %s", fileName_));
    return TError();
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    DWORD written = 0;
    if (!WriteFile(handle_.Get(), buffer, static_cast<DWORD>(count), &written, nullptr)) return 0;
    return written;
}

TError TFileStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (Write(buffer, count) != count) return EWriteError(Format("Cannot write file %s", fileName_));
    return TError();
}

}  // namespace forms
