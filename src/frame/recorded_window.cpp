// TRecordedWindowOps: the reads copied up front, the changes kept as closures.
#include "frame/recorded_window.h"

namespace cps {

TRecordedWindowOps::TRecordedWindowOps(const TWindowOps& window)
    : FileName_(window.OpenDialogFileName()), ExePath_(window.ExePath()) {
    // Lists every TLabel, because LabelCaption reads with at(), which throws for a label that has
    // no entry here.
    for (TLabel l :
         {TLabel::Label1, TLabel::Label2, TLabel::Label3, TLabel::Label4, TLabel::Label5})
        Captions_[l] = window.LabelCaption(l);
}

void TRecordedWindowOps::SetLabelCaption(TLabel label, const std::string& caption) {
    // Keeps the copy current, so a later LabelCaption in the same command sees this caption
    // although the real window still shows the old one.
    Captions_[label] = caption;
    // Captures by value: the closure runs in Replay, when the caller's string may be gone.
    Operations_.push_back([label, caption](TWindowOps& w) { w.SetLabelCaption(label, caption); });
}

std::string TRecordedWindowOps::LabelCaption(TLabel label) const {
    return Captions_.at(label);
}

void TRecordedWindowOps::SetEditText(TEdit edit, const std::string& text) {
    Operations_.push_back([edit, text](TWindowOps& w) { w.SetEditText(edit, text); });
}

void TRecordedWindowOps::SetPaneText(TPane pane, const std::string& text) {
    Operations_.push_back([pane, text](TWindowOps& w) { w.SetPaneText(pane, text); });
}

void TRecordedWindowOps::ShowMessage(const std::string& text) {
    // Returns at once, so the command runs on without waiting for the box to be answered.
    Operations_.push_back([text](TWindowOps& w) { w.ShowMessage(text); });
}

void TRecordedWindowOps::ShowError(const std::string& text) {
    Operations_.push_back([text](TWindowOps& w) { w.ShowError(text); });
}

void TRecordedWindowOps::OpenFolder(const std::string& path) {
    Operations_.push_back([path](TWindowOps& w) { w.OpenFolder(path); });
}

void TRecordedWindowOps::Replay(TWindowOps& window) const {
    // The list is not cleared, so a second Replay would repeat every change and box.
    for (const auto& op : Operations_) op(window);
}

} // namespace cps
