// TFrameForm: the demonstration window's logic without its toolkit. It owns the four workers
// (Huffman, SlideDic, Compressor, Archiver), configures them when the window is first shown,
// frees them when it is asked to close, and runs the six commands and the three presets:
//
//   Button1 "Huffman"          Huffman round trip
//   Button2 "LZ77"             LZ77 round trip
//   Button3 "LZ77 + Huffman"   LZ77, then Huffman over its output; decoded in reverse
//   Button4 "Huffman + LZ77"   Huffman, then LZ77 over its output; decoded in reverse
//   Button5 "Compress"         the combined block coder
//   Button6 "Archiver"         builds a .cps archive of the sample Data folder on the desktop,
//                              restores it into a new desktop folder and opens that folder
//   RadioButton1..3            the presets "速度重視", "中間", "圧縮率重視" of every LZ77 coder
//
// A round trip asks for a file, writes NAME.enc and NAME.dec into the Data folder beside the
// executable, compares the decoded bytes with the chosen file and reports sizes, ratio and
// time. Everything the user sees goes through TWindowOps; exceptions (file and data errors)
// leave the handlers, and the binding shows them with RunEvent.
//
// Two places are deliberately strict: the comparison looks at every
// byte (not only the first 131072), and a file whose NAME.enc or NAME.dec in the Data folder
// is that very file is refused before anything is written, so no command destroys its input.
// A chosen path that is no regular readable file (a device, a FIFO) gets the file-open error
// before anything is read: reading /dev/zero would never end.
//
// Each command comes in two halves so that a window can keep its event loop turning:
// StartCommand (captions, the dialog, the checks of the chosen file) runs on the event thread,
// RunCommand (loading, coding, saving, comparing) may run on a worker thread, talking to a
// TRecordedWindowOps whose operations the event thread replays afterwards. An observer
// (SetObserver) sees the command's progress and may stop it: RunCommand then removes the files
// it wrote in this run, puts back the NAME.enc and NAME.dec the run before it had left, and
// raises ECancelled. ButtonNClick is StartCommand + RunCommand.
#pragma once

#include "cps/compress.h"
#include "cps/progress.h"
#include "frame/window_ops.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cps {

class TArchiver;
struct TCoderStage; // one coder as the round trips drive it (frame_form.cpp)

// The window's laid-out texts: the caption, the controls' captions and their first contents.
namespace frame_text {
constexpr const char* kFormCaption = "ハフマン符号やLZ77符号による圧縮";
constexpr const char* kButton1 = "Huffman";
constexpr const char* kButton2 = "LZ77";
constexpr const char* kButton3 = "LZ77 + Huffman";
constexpr const char* kButton4 = "Huffman + LZ77";
constexpr const char* kButton5 = "Compress";
constexpr const char* kButton6 = "Archiver";
constexpr const char* kLabel1 = "1) 対象ファイル : ";
constexpr const char* kLabel2 = "2) 1) をエンコード ( 符号化 ) したファイル : ";
constexpr const char* kLabel3 = "3) 2) をデコード ( 複号化 ) したファイル : ";
constexpr const char* kLabel4 =
    "エンコード時の最初のノード ( BitLength は最大32 ビット、BitPattern は語頭符号を使用 )";
constexpr const char* kLabel5 =
    "最適化したノード ( BitLength は最大16 ビット、BitPattern は語尾符号を使用 )";
constexpr const char* kLZ77Caption4 = "LZ77 符号化時の一致データの一致長のハフマン分布と関連配列";
constexpr const char* kLZ77Caption5 =
    "LZ77 符号化時の一致データの一致位置のビット数のハフマン分布と関連配列";
constexpr const char* kRichEdit1 = "RichEdit1";
constexpr const char* kRichEdit2 = "RichEdit2";
constexpr const char* kDialogFileName = "Sample.txt";
constexpr const char* kDialogFilter = "*.*|*.*";
constexpr const char* kDialogInitialDir = "Data";
constexpr const char* kDataFolder = "Data";
} // namespace frame_text

// The six commands, numbered as their buttons.
enum class TCommand { Huffman = 1, LZ77, LZ77Huffman, HuffmanLZ77, Compress, Archiver };

// The command's name as its button shows it ("LZ77 + Huffman").
const char* CommandName(TCommand command);

class TFrameForm {
public:
    explicit TFrameForm(TWindowOps& window);
    virtual ~TFrameForm();
    TFrameForm(const TFrameForm&) = delete;
    TFrameForm& operator=(const TFrameForm&) = delete;

    // Event handlers, in the window's order. FormCloseQuery frees the workers and returns
    // whether the window may close (always).
    bool FormCloseQuery();
    void Button1Click();
    void FormShow();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void Button6Click();

    // The two halves of a command (see the file comment). StartCommand returns whether there
    // is work for RunCommand (false: the dialog was cancelled or the file refused). RunCommand
    // with a window runs against that window instead of the form's own one.
    bool StartCommand(TCommand command);
    void RunCommand(TCommand command);
    void RunCommand(TCommand command, TWindowOps& window);
    // Not owned; null (the default) for none. Set it only between commands.
    void SetObserver(TProgressObserver* observer) { Observer_ = observer; }

    void MakeTimeText();
    bool VerifyHuffman();
    bool VerifySlideDic();
    bool VerifyCompressor();

    // The workers: null before FormShow and after FormCloseQuery.
    THuffman* Huffman() const { return Huffman_.get(); }
    TSlideDic* SlideDic() const { return SlideDic_.get(); }
    TCompress* Compressor() const { return Compressor_.get(); }
    TArchiver* Archiver() const { return Archiver_.get(); }

    std::uint32_t Ticks = 0;
    std::string TimeText;
    std::string HuffmanCaption4;
    std::string LZ77Caption4;
    std::string HuffmanCaption5;
    std::string LZ77Caption5;

    // Whether the last command ended with its success message (for `cps demo`'s exit status).
    bool LastCommandSucceeded() const { return LastCommandSucceeded_; }

    // The Data folder: FindDataFolder (data_folder.h) of the executable's path; beside the
    // executable in the build tree.
    std::string DataFolder() const;

private:
    void RunSingle(const TCoderStage& stage);
    void RunChained(const TCoderStage& first, const TCoderStage& second, bool listingsInTimedPhase);
    bool ChooseFile(const std::string& caption4, const std::string& caption5, std::int64_t maxSize);
    std::string EncodedPath() const;
    bool Verify(TBitStream& in, const TBitStream& out);
    void ShowResult(bool same, const std::string& ratio, const std::string& timeText);
    void ApplyPresetToAll(const TLZ77Preset& preset);
    void Click(TCommand command); // both halves, one after the other
    void RunButton6();
    void Wrote(const std::string& path, bool folder = false);
    // Saves NAME.enc or NAME.dec, keeping the former file until the run has ended.
    void SaveOutput(const TBitStream& stream, const std::string& path);
    void EndRun(bool failed);

    TWindowOps* Window_;
    TProgressObserver* Observer_ = nullptr;
    // What the running command has written (files, and the restored folder), removed when it
    // is stopped; Former, when not empty, holds the file's former bytes, put back instead.
    struct TWritten {
        std::string Path;
        bool Folder;
        std::string Former;
    };
    std::vector<TWritten> Written_;
    std::unique_ptr<THuffman> Huffman_;
    std::unique_ptr<TSlideDic> SlideDic_;
    std::unique_ptr<TCompress> Compressor_;
    std::unique_ptr<TArchiver> Archiver_;
    bool LastCommandSucceeded_ = false;
};

// The message texts of the commands.
std::string SuccessMessage(const std::string& ratio, const std::string& timeText);
extern const char* const kFailureMessage;
// The archive demonstration's failures: no file to archive, fewer files restored than stored.
std::string NothingToArchiveMessage(const std::string& dataFolder);
std::string RestoreFailedMessage(std::int32_t built, std::int32_t restored);
// The refusal of a file that a command's own output would overwrite.
std::string SameFileMessage(const std::string& chosen);

// Runs one event handler the way the event loop does: an exception that leaves it is shown in
// the error box (ErrorBoxText of its message) and the program goes on. Returns false then.
bool RunEvent(TWindowOps& window, const std::function<void()>& handler);

} // namespace cps
