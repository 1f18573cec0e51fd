// Long work in a handler, the windows answering.
#include "forms/LongWork.h"

#include "forms/Application.h"

namespace forms {

namespace {
// How often the windows answer at least (ms), and from when on the caption tells (ms).
constexpr ULONGLONG kAnswerEvery = 20, kTellAfter = 500;
}  // namespace

TLongWork::TLongWork(TForm* form, const char* what, unsigned long long total)
    : form_(form), what_(what), caption_(form ? form->Caption : std::string()), total_(total ? total : 1),
      started_(GetTickCount64()), answered_(started_) {
    Application->BeginWork();
}

TLongWork::~TLongWork() {
    Application->EndWork();
    if (shown_ >= 0) form_->SetCaption(caption_);
}

bool TLongWork::Advance(std::size_t bytes) {
    done_ += bytes;
    const ULONGLONG now = GetTickCount64();
    if (now - answered_ >= kAnswerEvery) {
        answered_ = now;
        Application->ProcessMessages();
    }
    if (form_ && now - started_ >= kTellAfter) {
        const int share = static_cast<int>((done_ >= total_ ? total_ : done_) * 100 / total_);
        if (share != shown_) {
            shown_ = share;
            form_->SetCaption(caption_ + " - " + what_ + ": " + UIntToStr(static_cast<unsigned long>(share)) + "%");
        }
    }
    return !Application->CloseAsked();
}

}  // namespace forms
