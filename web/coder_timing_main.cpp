// cps_web_timing CODER FILE [REPEATS]: the native side of the browser benchmark
// (web/tests/bench.mjs): one line of JSON, {"encodeMs":..,"decodeMs":..,"size":..}, for the
// window's coder CODER (1 Huffman, 2 LZ77, 5 the block coder on one thread, as in the browser).
#include "coder_timing.h"

#include "cps/compress.h"
#include "frame/frame_form.h"
#include "frame/recorded_window.h"
#include "frame/window_ops.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The window's reads for FormShow, and nothing shown.
class TQuietWindow : public cps::TWindowOps {
public:
    void SetLabelCaption(cps::TLabel, const std::string&) override {}
    std::string LabelCaption(cps::TLabel label) const override {
        return label == cps::TLabel::Label4 ? cps::frame_text::kLabel4 : cps::frame_text::kLabel5;
    }
    void SetEditText(cps::TEdit, const std::string&) override {}
    void SetPaneText(cps::TPane, const std::string&) override {}
    bool ExecuteOpenDialog() override { return false; }
    std::string OpenDialogFileName() const override { return ""; }
    void ShowMessage(const std::string&) override {}
    void ShowError(const std::string&) override {}
    std::string ExePath() const override { return "/cps_web_timing"; }
    void OpenFolder(const std::string&) override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: cps_web_timing CODER FILE [REPEATS]\n");
        return 2;
    }
    try {
        TQuietWindow window;
        cps::TFrameForm form(window);
        form.FormShow();
        form.Compressor()->SetThreads(1); // the browser's module has one thread
        const cps::TCoderTiming t = cps::TimeWindowCoder(form, std::atoi(argv[1]), argv[2],
                                                         argc > 3 ? std::atoi(argv[3]) : 5);
        std::printf("{\"encodeMs\":%.3f,\"decodeMs\":%.3f,\"size\":%lld}\n", t.EncodeMs, t.DecodeMs,
                    static_cast<long long>(t.EncodedSize));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cps_web_timing: %s\n", e.what());
        return 1;
    }
    return 0;
}
