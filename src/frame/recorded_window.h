// TRecordedWindowOps: a stand-in window for a command that runs off the event thread. It
// answers the reads (the dialog's FileName, the executable's path, the labels' captions) from
// a copy taken when it is made, and keeps every change (captions, texts, panes, message and
// error boxes, folders to open) in order, for the event thread to replay onto the real window
// once the command has ended, or to drop when the command was stopped.
#pragma once

#include "frame/window_ops.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cps {

class TRecordedWindowOps : public TWindowOps {
public:
    // Copies the reads of `window`; call it on the thread that owns `window`.
    explicit TRecordedWindowOps(const TWindowOps& window);

    void SetLabelCaption(TLabel label, const std::string& caption) override;
    std::string LabelCaption(TLabel label) const override;
    void SetEditText(TEdit edit, const std::string& text) override;
    void SetPaneText(TPane pane, const std::string& text) override;
    // A command's second half never runs the dialog: false, as if it were cancelled.
    bool ExecuteOpenDialog() override { return false; }
    std::string OpenDialogFileName() const override { return FileName_; }
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::string ExePath() const override { return ExePath_; }
    void OpenFolder(const std::string& path) override;

    // Applies the recorded operations to `window` in the order they were made.
    void Replay(TWindowOps& window) const;
    bool Empty() const { return Operations_.empty(); }

private:
    std::string FileName_;
    std::string ExePath_;
    std::map<TLabel, std::string> Captions_;
    std::vector<std::function<void(TWindowOps&)>> Operations_;
};

} // namespace cps
