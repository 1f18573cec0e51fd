// A bounded wait for a file that another program holds.
#include "forms/HeldWait.h"

#include "forms/Application.h"

namespace forms {

THeldWait::THeldWait(TForm* form) : form_(form), caption_(form ? form->Caption : std::string()) {}

THeldWait::~THeldWait() {
    if (told_) form_->SetCaption(caption_);
}

bool THeldWait::HolderExplains(DWORD error, bool justWritten) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || (justWritten && error == ERROR_ACCESS_DENIED);
}

bool THeldWait::TryAgain(DWORD error, const std::string& name, bool justWritten) {
    if (!HolderExplains(error, justWritten) || waited_ >= kLimit) return false;
    if (waited_ >= kTellAfter && form_) {
        // Said again where the name changes: the wait is for another file now.
        const std::string caption = caption_ + " - waiting: another programme is using " + name;
        if (!told_ || form_->Caption != caption) form_->SetCaption(caption);
        told_ = true;
    }
    if (!Application->PauseAnswering(pause_)) {
        closed_ = true;
        return false;
    }
    waited_ += pause_;
    pause_ = pause_ * 2 > kLongest ? kLongest : pause_ * 2;
    return true;
}

}  // namespace forms
