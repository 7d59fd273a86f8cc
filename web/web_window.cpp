// The demonstration window's binding for the browser: TWindowOps over messages to the page.
// This module runs in a Web Worker (web/worker.js) so that the page never freezes; every window
// operation becomes a message that the page applies to its HTML controls:
//
//   caption  Label1..5           edit  Edit1..3         pane  RichEdit1..2 (CR LF lines)
//   message  the message box     error the error box    folder the restored tree is shown
//   progress done of total bytes (about every 100 ms while a command runs)
//   view     an SVG document of the last command's views (web_views.cpp)
//
// The file-open dialog is the page's own (a list of the samples and a file input, or a file
// dropped on a coder button): the page asks first and hands the chosen path, or none for a
// cancelled dialog, with the command. A command runs as in the desktop window: its first half
// (the captions, the dialog's answer, the checks of the file) against the page directly, its
// second half against a TRecordedWindowOps whose changes are sent once it has ended, so that
// a command the user stops (the page ends the worker) leaves the page as it was.
//
// The file system is emscripten's, in memory: the samples in /cps/Data beside the "executable"
// /cps/cpsdemo, the desktop in /home/web_user/Desktop, a chosen file of the user's mounted
// read-only in /upload. The worker sends what a command wrote to the page for download.
#include "coder_timing.h"
#include "cps/compress.h"
#include "cps/presets.h"
#include "cps/progress.h"
#include "cps/ticks.h"
#include "frame/frame_form.h"
#include "frame/recorded_window.h"
#include "frame/window_ops.h"
#include "web_views.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// What the page is told; the numbers are those of web/worker.js's kOps.
enum TOp {
    opCaption = 0,
    opEdit,
    opPane,
    opMessage,
    opError,
    opFolder,
    opProgress,
    opText,
    opView
};

// The texts the page lays out first (opText), numbered as web/worker.js's kTexts.
enum TText { txForm = 0, txButton1, txRadio1 = 7, txTitle = 10 };

} // namespace

// clang-format off
EM_JS(void, CpsPost, (int op, int which, const char* text), {
    Module.cpsPost(op, which, UTF8ToString(text));
});
EM_JS(void, CpsProgress, (double done, double total), {
    Module.cpsProgress(done, total);
});
// clang-format on

namespace cps {
namespace {

constexpr const char* kExePath = "/cps/cpsdemo";

class TWebWindow : public TWindowOps {
public:
    TWebWindow()
        : Captions_{frame_text::kLabel1, frame_text::kLabel2, frame_text::kLabel3,
                    frame_text::kLabel4, frame_text::kLabel5} {}

    void SetLabelCaption(TLabel label, const std::string& caption) override {
        Captions_[static_cast<std::size_t>(label)] = caption;
        CpsPost(opCaption, static_cast<int>(label) + 1, caption.c_str());
    }
    std::string LabelCaption(TLabel label) const override {
        return Captions_[static_cast<std::size_t>(label)];
    }
    void SetEditText(TEdit edit, const std::string& text) override {
        CpsPost(opEdit, static_cast<int>(edit) + 1, text.c_str());
    }
    void SetPaneText(TPane pane, const std::string& text) override {
        CpsPost(opPane, static_cast<int>(pane) + 1, text.c_str());
    }
    // The page's dialog has answered before the command was started.
    bool ExecuteOpenDialog() override {
        if (Answer_.empty()) return false;
        FileName_ = Answer_;
        return true;
    }
    std::string OpenDialogFileName() const override { return FileName_; }
    void ShowMessage(const std::string& text) override { CpsPost(opMessage, 0, text.c_str()); }
    void ShowError(const std::string& text) override { CpsPost(opError, 0, text.c_str()); }
    std::string ExePath() const override { return kExePath; }
    void OpenFolder(const std::string& path) override { CpsPost(opFolder, 0, path.c_str()); }

    void SetAnswer(const std::string& path) { Answer_ = path; }

private:
    std::array<std::string, 5> Captions_;
    std::string FileName_ = frame_text::kDialogFileName;
    std::string Answer_;
};

// Progress for the page's bar; stopping is the page's business (it ends the worker), so the
// coders are never asked to stop here.
class TWebProgress : public TProgressObserver {
public:
    void OnProgress(std::int64_t done, std::int64_t total) override {
        const double now = emscripten_get_now();
        if (now - Last_ < 100 && done < total) return;
        Last_ = now;
        CpsProgress(static_cast<double>(done), static_cast<double>(total));
    }
    bool CancelRequested() override { return false; }

private:
    double Last_ = -1e9;
};

struct TWebApp {
    TWebWindow Window;
    TFrameForm Form{Window};
    TWebProgress Progress;
    // The last command that ended with its success message, and its file.
    int LastCommand = 0;
    std::string LastChosen;
};

std::unique_ptr<TWebApp> gApp;

} // namespace
} // namespace cps

using namespace cps;

extern "C" {

// Lays out the texts, creates the window's logic and shows it (FormShow). Returns 1 when the
// workers were created.
EMSCRIPTEN_KEEPALIVE int CpsWebStart() {
    gApp = std::make_unique<TWebApp>();
    const char* const buttons[] = {frame_text::kButton1, frame_text::kButton2,
                                   frame_text::kButton3, frame_text::kButton4,
                                   frame_text::kButton5, frame_text::kButton6};
    CpsPost(opText, txForm, frame_text::kFormCaption);
    for (int i = 0; i < 6; ++i) CpsPost(opText, txButton1 + i, buttons[i]);
    for (int i = 0; i < 3; ++i) CpsPost(opText, txRadio1 + i, kPresets[i]->Caption);
    CpsPost(opText, txTitle, ApplicationTitle(kExePath).c_str());
    const char* const captions[] = {frame_text::kLabel1, frame_text::kLabel2, frame_text::kLabel3,
                                    frame_text::kLabel4, frame_text::kLabel5};
    for (int i = 0; i < 5; ++i) CpsPost(opCaption, i + 1, captions[i]);
    for (int i = 1; i <= 3; ++i) CpsPost(opEdit, i, "");
    CpsPost(opPane, 1, frame_text::kRichEdit1);
    CpsPost(opPane, 2, frame_text::kRichEdit2);
    TFrameForm& form = gApp->Form;
    const bool ok = RunEvent(gApp->Window, [&form] { form.FormShow(); });
    form.SetObserver(&gApp->Progress);
    return ok ? 1 : 0;
}

// RadioButton1Click .. RadioButton3Click.
EMSCRIPTEN_KEEPALIVE void CpsWebPreset(int n) {
    if (!gApp) return;
    TFrameForm& form = gApp->Form;
    void (TFrameForm::*const handlers[])() = {&TFrameForm::RadioButton1Click,
                                              &TFrameForm::RadioButton2Click,
                                              &TFrameForm::RadioButton3Click};
    if (n >= 1 && n <= 3)
        RunEvent(gApp->Window, [&form, &handlers, n] { (form.*handlers[n - 1])(); });
}

// Button1Click .. Button6Click with the dialog's answer `chosen` (a full path; empty: the
// dialog was cancelled). Returns 1 when the command ended with its success message.
EMSCRIPTEN_KEEPALIVE int CpsWebCommand(int command, const char* chosen) {
    if (!gApp || command < 1 || command > 6) return 0;
    TFrameForm& form = gApp->Form;
    TWebWindow& window = gApp->Window;
    const TCommand which = static_cast<TCommand>(command);
    window.SetAnswer(chosen != nullptr ? chosen : "");
    bool started = false;
    if (!RunEvent(window, [&] { started = form.StartCommand(which); }) || !started) return 0;
    TRecordedWindowOps recorded(window);
    RunEvent(recorded, [&] { form.RunCommand(which, recorded); });
    recorded.Replay(window);
    if (!form.LastCommandSucceeded()) return 0;
    gApp->LastCommand = command;
    gApp->LastChosen = window.OpenDialogFileName();
    return 1;
}

// Sends the views of the last successful command (opView, one message per SVG document) and
// returns their number; -1 when the command's file is larger than `maxBytes` (0: no limit) and
// nothing was made, 0 when there is no such command or making them failed (the error box).
EMSCRIPTEN_KEEPALIVE int CpsWebViews(double maxBytes) {
    if (!gApp || gApp->LastCommand == 0) return 0;
    const TCommand command = static_cast<TCommand>(gApp->LastCommand);
    if (maxBytes > 0 && command != TCommand::Archiver) {
        struct stat st {};
        if (::stat(gApp->LastChosen.c_str(), &st) == 0 &&
            static_cast<double>(st.st_size) > maxBytes)
            return -1;
    }
    int made = 0;
    RunEvent(gApp->Window, [&] {
        const std::vector<std::string> svgs =
            LastCommandViews(gApp->Form, command, gApp->LastChosen);
        for (const std::string& svg : svgs) CpsPost(opView, made++, svg.c_str());
    });
    return made;
}

// The coders' speed (coder_timing.h; web/tests/bench.mjs): coder 1 Huffman, 2 LZ77, 5 the
// block coder, `repeats` runs on the file at `path`. Returns a pointer to three doubles: the
// median milliseconds of an encoding and of a decoding, and the encoded size (-1s on failure).
EMSCRIPTEN_KEEPALIVE const double* CpsWebBench(int coder, const char* path, int repeats) {
    static double result[3];
    result[0] = result[1] = result[2] = -1;
    if (!gApp || path == nullptr) return result;
    TFrameForm& form = gApp->Form;
    form.SetObserver(nullptr);
    RunEvent(gApp->Window, [&] {
        const TCoderTiming t = TimeWindowCoder(form, coder, path, repeats);
        result[0] = t.EncodeMs;
        result[1] = t.DecodeMs;
        result[2] = static_cast<double>(t.EncodedSize);
    });
    form.SetObserver(&gApp->Progress);
    return result;
}

} // extern "C"
