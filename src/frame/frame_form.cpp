// TFrameForm's handlers: start-up, presets, the five round trips and the archive
// demonstration, written against TWindowOps.
//
// A round trip, as the user sees it (the single-coder commands; the chained ones differ only in
// joining two coders and timing both phases themselves):
//
//   Label4/Label5  <- the listing captions              (also when the dialog is cancelled)
//   dialog         -> chosen file
//   Edit1, Label1  <- chosen path, its size
//   Data/NAME.enc  <- encoded bytes;  Edit2, Label2 <- path, size and ratio
//   Data/NAME.dec  <- decoded bytes;  Edit3, Label3 <- path, size
//   message box    <- success (ratio, encode + decode time) or failure
//
// The steps run in exactly this order because each one is visible: when a step raises, the
// controls before it show the new run and those after it the former one.
#include "frame/frame_form.h"

#include "cps/archive.h"
#include "cps/files.h"
#include "frame/data_folder.h"
#include "frame/run_texts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {

namespace {

const std::string kCrLf = "\r\n";

std::string SizeText(std::int64_t size) {
    return std::to_string(size);
}

// True when both paths name one existing file (same device and inode: also through symbolic
// links, hard links or ".." in either path).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Saves the stream as `path` whole or not at all, through the one temporary-and-rename routine
// (files.h): written beside it under a temporary name that nothing planted can redirect, and
// renamed over it once complete, so a full disk leaves the former file, never a cut one. The
// errors name `path`, as a direct save would.
void SaveWhole(const TBitStream& stream, const std::string& path) {
    TTemporaryFile temp;
    if (!temp.CreateBeside(path)) RaiseFileCreateError(path);
    if (!WriteFully(temp.Fd(), stream.Memory(), static_cast<std::uint64_t>(stream.Size())) ||
        ::fchmod(temp.Fd(), NewFileMode()) != 0 || !temp.Close())
        throw EWriteError(Format("ファイル %s に書き込めません", path.c_str()));
    if (!temp.Commit(ExtractFileName(path), true)) RaiseFileCreateError(path);
}

// Keeps the file at `path`, if there is one, under a hidden name beside it ("." NAME "." pid
// ".former"), so that a command stopped after overwriting it can put it back; returns that name,
// or an empty one when there is nothing to keep or it could not be kept. A hard link costs
// nothing whatever the size; a copy stands in where the file system has no links.
std::string KeepFormer(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
    const std::filesystem::path target(path);
    const std::string former = (target.parent_path() / ("." + target.filename().string() + "." +
                                                        std::to_string(::getpid()) + ".former"))
                                   .string();
    std::error_code ec;
    std::filesystem::remove(former, ec);
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, former.c_str(), 0) == 0) return former;
    if (S_ISLNK(st.st_mode))
        std::filesystem::copy_symlink(path, former, ec);
    else
        std::filesystem::copy_file(path, former, ec);
    if (!ec) return former;
    std::filesystem::remove(former, ec);
    return std::string();
}

bool SameBytes(const TBitStream& a, const TBitStream& b) {
    if (a.Size() != b.Size()) return false;
    return a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())) == 0;
}

} // namespace

const char* const kFailureMessage = "   エンコード及びデコードは失敗しました。   ";

std::string SuccessMessage(const std::string& ratio, const std::string& timeText) {
    return "   エンコード並びにデコードは成功しました。   " + kCrLf + kCrLf +
           "   対象ファイルとデコードファイルは同じ内容です。   " + kCrLf + kCrLf + "   圧縮率は " +
           ratio + " % です。   " + kCrLf + kCrLf + "   エンコード + デコード時間は " + timeText +
           "  です。   ";
}

std::string NothingToArchiveMessage(const std::string& dataFolder) {
    return "   " + dataFolder +
           " には書庫に入れるファイルがありません。書庫は作成していません。   ";
}

std::string RestoreFailedMessage(std::int32_t built, std::int32_t restored) {
    return "   書庫に入れた " + std::to_string(built) + " 個のファイルのうち、復元できたのは " +
           std::to_string(restored) + " 個でした。   ";
}

std::string SameFileMessage(const std::string& chosen) {
    return "   " + chosen + " は、このコマンドが出力するファイルそのものです。   " + kCrLf + kCrLf +
           "   上書きして失わないよう、処理を中止しました。別のファイルを選んでください。   ";
}

bool RunEvent(TWindowOps& window, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::bad_alloc&) {
        window.ShowError(ErrorBoxText(EOutOfMemory().Message()));
    } catch (const std::exception& e) {
        window.ShowError(ErrorBoxText(e.what()));
    }
    return false;
}

// One coder as the round trips drive it: its streams, its two runs, its time text and what it
// shows in the panes.
struct TCoderStage {
    TBitStream& In;
    TBitStream& Out;
    std::function<void()> Encode;
    std::function<void()> Decode;
    std::function<std::string()> ElapsedText;
    std::function<void()> ShowListings;
    std::function<void(TProgressObserver*)> Observe;
    // Rough milliseconds per megabyte of input of each run (the benchmark's figures), so that
    // the progress bar moves at an even pace across the phases of a command.
    std::int64_t EncodeCost, DecodeCost;
};

namespace {

template <class Coder> struct TCost;
template <> struct TCost<THuffman> { static constexpr std::int64_t Encode = 3, Decode = 4; };
template <> struct TCost<TSlideDic> { static constexpr std::int64_t Encode = 80, Decode = 2; };
template <> struct TCost<TCompress> { // the blocks coded on every hardware thread
    static constexpr std::int64_t Encode = 10, Decode = 2;
};

template <class Coder>
TCoderStage StageOf(
    Coder& coder, std::function<void()> listings = [] {}) {
    return TCoderStage{coder.InStream(),
                       coder.OutStream(),
                       [&coder] { coder.Encode(); },
                       [&coder] { coder.Decode(); },
                       [&coder] { return coder.ElapsedText(); },
                       std::move(listings),
                       [&coder](TProgressObserver* o) { coder.SetObserver(o); },
                       TCost<Coder>::Encode,
                       TCost<Coder>::Decode};
}

// One phase of a command (an encoding, a decoding, the build, the restore): the observer, when
// there is one, sees it as the part `from` .. `from` + `width` of `total`, through the worker's
// own observer while the phase lasts. A stop asked for in between phases (while a file loads
// or saves) is seen as the next phase begins.
class TPhase {
public:
    TPhase(std::function<void(TProgressObserver*)> attach, TProgressObserver* outer,
           std::int64_t from, std::int64_t width, std::int64_t total)
        : Attach_(std::move(attach)), Slice_(outer, from * kUnit, width * kUnit, total * kUnit) {
        if (outer == nullptr) return;
        CheckProgress(&Slice_, 0, 0);
        Attach_(&Slice_);
    }
    ~TPhase() { Attach_(nullptr); }
    TPhase(const TPhase&) = delete;
    TPhase& operator=(const TPhase&) = delete;

private:
    static constexpr std::int64_t kUnit = 1 << 16; // steps of the bar per unit of cost
    std::function<void(TProgressObserver*)> Attach_;
    TProgressSlice Slice_;
};

} // namespace

TFrameForm::TFrameForm(TWindowOps& window) : Window_(&window) {}

TFrameForm::~TFrameForm() {
    FormCloseQuery();
}

// ---- start-up, presets, close ---------------------------------------------------------------

void TFrameForm::FormShow() {
    Huffman_ = std::make_unique<THuffman>();
    Huffman_->SetMakeNodeList(true);
    Huffman_->SetAllowStore(true);

    SlideDic_ = std::make_unique<TSlideDic>();
    ApplyStartConfiguration(*SlideDic_);

    Compressor_ = std::make_unique<TCompress>();
    Compressor_->SetBlockSize(65536);
    Compressor_->Huffman().SetMakeNodeList(true);
    Compressor_->Huffman().SetAllowStore(true);
    ApplyStartConfiguration(Compressor_->SlideDic());

    Archiver_ = std::make_unique<TArchiver>();
    TCompress& coder = Archiver_->Compressor();
    coder.SetBlockSize(65536);
    coder.Huffman().SetAllowStore(true);
    coder.Huffman().SetMakeNodeList(true);
    ApplyStartConfiguration(coder.SlideDic());

    HuffmanCaption4 = Window_->LabelCaption(TLabel::Label4);
    LZ77Caption4 = frame_text::kLZ77Caption4;
    HuffmanCaption5 = Window_->LabelCaption(TLabel::Label5);
    LZ77Caption5 = frame_text::kLZ77Caption5;
}

bool TFrameForm::FormCloseQuery() {
    Archiver_.reset();
    Compressor_.reset();
    SlideDic_.reset();
    Huffman_.reset();
    return true;
}

void TFrameForm::ApplyPresetToAll(const TLZ77Preset& preset) {
    if (SlideDic_) ApplyPreset(*SlideDic_, preset);
    if (Compressor_) ApplyPreset(Compressor_->SlideDic(), preset);
    if (Archiver_) ApplyPreset(Archiver_->Compressor().SlideDic(), preset);
}

void TFrameForm::RadioButton1Click() {
    ApplyPresetToAll(kPresetSpeed);
}
void TFrameForm::RadioButton2Click() {
    ApplyPresetToAll(kPresetBalanced);
}
void TFrameForm::RadioButton3Click() {
    ApplyPresetToAll(kPresetRatio);
}

// ---- the round trips ------------------------------------------------------------------------

std::string TFrameForm::DataFolder() const {
    return FindDataFolder(Window_->ExePath());
}

std::string TFrameForm::EncodedPath() const {
    return DataFolder() + "/" +
           ChangeFileExt(ExtractFileName(Window_->OpenDialogFileName()), ".enc");
}

void TFrameForm::MakeTimeText() {
    TimeText = ElapsedTimeText(Ticks);
}

// Steps 1 to 3 of every round trip, and the refusals: a path that is no regular readable file
// (the file-open error, before anything is read), a file larger than `maxSize`, the most the
// command's coders take (kInputTooLarge), and a file the command's own output would overwrite
// (without it, the command would destroy such a file, or compare the decoded data with itself).
bool TFrameForm::ChooseFile(const std::string& caption4, const std::string& caption5,
                            std::int64_t maxSize) {
    LastCommandSucceeded_ = false;
    Window_->SetLabelCaption(TLabel::Label4, caption4);
    Window_->SetLabelCaption(TLabel::Label5, caption5);
    if (!Window_->ExecuteOpenDialog()) return false;
    const std::string chosen = Window_->OpenDialogFileName();
    struct stat st {};
    if (::stat(chosen.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(chosen.c_str(), R_OK) != 0)
        RaiseFileOpenError(chosen);
    // A file the coder would refuse is refused by its size, with the coder's own message,
    // before gigabytes are read only to be thrown away.
    if (static_cast<std::int64_t>(st.st_size) > maxSize) throw Exception(kInputTooLarge);
    const std::string encPath = EncodedPath();
    if (SameFile(chosen, encPath) || SameFile(chosen, ChangeFileExt(encPath, ".dec"))) {
        Window_->ShowMessage(SameFileMessage(chosen));
        return false;
    }
    return true;
}

// Every byte is compared: looking at the first 131072 bytes only would report a copy damaged
// further on as "同じ内容".
bool TFrameForm::Verify(TBitStream& in, const TBitStream& out) {
    in.LoadFromFile(Window_->OpenDialogFileName());
    return SameBytes(in, out);
}

bool TFrameForm::VerifyHuffman() {
    return Verify(Huffman_->InStream(), Huffman_->OutStream());
}
bool TFrameForm::VerifySlideDic() {
    return Verify(SlideDic_->InStream(), SlideDic_->OutStream());
}
bool TFrameForm::VerifyCompressor() {
    return Verify(Compressor_->InStream(), Compressor_->OutStream());
}

void TFrameForm::ShowResult(bool same, const std::string& ratio, const std::string& timeText) {
    if (same) {
        Window_->ShowMessage(SuccessMessage(ratio, timeText));
        LastCommandSucceeded_ = true;
    } else {
        Window_->ShowMessage(kFailureMessage);
    }
}

void TFrameForm::RunSingle(const TCoderStage& c) {
    const std::string chosen = Window_->OpenDialogFileName();
    c.In.LoadFromFile(chosen);
    {
        TPhase phase(c.Observe, Observer_, 0, c.EncodeCost, c.EncodeCost + c.DecodeCost);
        c.Encode();
    }
    TimeText = c.ElapsedText();
    c.ShowListings();
    Window_->SetEditText(TEdit::Edit1, chosen);
    Window_->SetLabelCaption(TLabel::Label1,
                             "1) 対象ファイル : " + SizeText(c.In.Size()) + " バイト");

    std::string outputPath = EncodedPath();
    SaveOutput(c.Out, outputPath);
    const std::string ratio = RatioText(c.Out.Size(), c.In.Size());
    Window_->SetEditText(TEdit::Edit2, outputPath);
    Window_->SetLabelCaption(
        TLabel::Label2, "2) 1) をエンコード ( 符号化 ) したファイル : " + SizeText(c.Out.Size()) +
                            " バイト ( 圧縮率 : " + ratio + " % )");

    c.In.LoadFromFile(outputPath);
    {
        TPhase phase(c.Observe, Observer_, c.EncodeCost, c.DecodeCost, c.EncodeCost + c.DecodeCost);
        c.Decode();
    }
    TimeText = FirstFiveBytes(TimeText) + " + " + c.ElapsedText();
    outputPath = ChangeFileExt(outputPath, ".dec");
    SaveOutput(c.Out, outputPath);
    Window_->SetEditText(TEdit::Edit3, outputPath);
    Window_->SetLabelCaption(TLabel::Label3, "3) 2) をデコード ( 複号化 ) したファイル : " +
                                                 SizeText(c.Out.Size()) + " バイト");

    ShowResult(Verify(c.In, c.Out), ratio, TimeText);
}

// The chained commands: `first` encodes the chosen file, `second` encodes first's output;
// decoding runs in reverse. They time both phases themselves, so the time covers the copy
// between the coders too. The listings are Huffman's; "Huffman + LZ77" shows them inside the
// timed encoding phase, "LZ77 + Huffman" after it.
void TFrameForm::RunChained(const TCoderStage& first, const TCoderStage& second,
                            bool listingsInTimedPhase) {
    const std::string chosen = Window_->OpenDialogFileName();
    // The four phases along the bar: first's and second's encoding, second's and first's
    // decoding.
    const std::int64_t at[] = {0, first.EncodeCost, first.EncodeCost + second.EncodeCost,
                               first.EncodeCost + second.EncodeCost + second.DecodeCost,
                               first.EncodeCost + second.EncodeCost + second.DecodeCost +
                                   first.DecodeCost};
    const auto phase = [&](const TCoderStage& stage, int k) {
        return std::make_unique<TPhase>(stage.Observe, Observer_, at[k], at[k + 1] - at[k], at[4]);
    };
    first.In.LoadFromFile(chosen);
    Ticks = GetTickCount();
    {
        const auto p = phase(first, 0);
        first.Encode();
    }
    if (listingsInTimedPhase) first.ShowListings();
    Window_->SetEditText(TEdit::Edit1, chosen);
    Window_->SetLabelCaption(TLabel::Label1,
                             "1) 対象ファイル : " + SizeText(first.In.Size()) + " バイト");
    second.In.LoadFromStream(first.Out);
    {
        const auto p = phase(second, 1);
        second.Encode();
    }
    Ticks = GetTickCount() - Ticks;
    MakeTimeText();
    std::string encodeTimeText = TimeText;
    if (!listingsInTimedPhase) second.ShowListings();

    std::string outputPath = EncodedPath();
    SaveOutput(second.Out, outputPath);
    const std::string ratio = RatioText(second.Out.Size(), first.In.Size());
    Window_->SetEditText(TEdit::Edit2, outputPath);
    Window_->SetLabelCaption(TLabel::Label2, "2) 1) をエンコード ( 符号化 ) したファイル : " +
                                                 SizeText(second.Out.Size()) +
                                                 " バイト ( 圧縮率 : " + ratio + " % )");

    second.In.LoadFromFile(outputPath);
    Ticks = GetTickCount();
    {
        const auto p = phase(second, 2);
        second.Decode();
    }
    first.In.LoadFromStream(second.Out);
    {
        const auto p = phase(first, 3);
        first.Decode();
    }
    Ticks = GetTickCount() - Ticks;
    MakeTimeText();
    encodeTimeText = FirstFiveBytes(encodeTimeText) + " + " + TimeText;

    outputPath = ChangeFileExt(outputPath, ".dec");
    SaveOutput(first.Out, outputPath);
    Window_->SetEditText(TEdit::Edit3, outputPath);
    Window_->SetLabelCaption(TLabel::Label3, "3) 2) をデコード ( 複号化 ) したファイル : " +
                                                 SizeText(first.Out.Size()) + " バイト");

    ShowResult(Verify(first.In, first.Out), ratio, encodeTimeText);
}

namespace {

// The panes' texts of the three coders.
void ShowHuffmanListings(TWindowOps& w, const THuffman& h) {
    w.SetPaneText(TPane::RichEdit1, h.InitialNodeList());
    w.SetPaneText(TPane::RichEdit2, h.OptimizedNodeList());
}

void ShowLZ77Listings(TWindowOps& w, TSlideDic& s) {
    std::string text;
    s.MatchLengthList(false, text);
    w.SetPaneText(TPane::RichEdit1, text);
    text.clear();
    s.PositionBitsList(false, text);
    w.SetPaneText(TPane::RichEdit2, text);
}

} // namespace

const char* CommandName(TCommand command) {
    switch (command) {
    case TCommand::Huffman:
        return frame_text::kButton1;
    case TCommand::LZ77:
        return frame_text::kButton2;
    case TCommand::LZ77Huffman:
        return frame_text::kButton3;
    case TCommand::HuffmanLZ77:
        return frame_text::kButton4;
    case TCommand::Compress:
        return frame_text::kButton5;
    case TCommand::Archiver:
        return frame_text::kButton6;
    }
    return "";
}

bool TFrameForm::StartCommand(TCommand command) {
    // The Huffman and LZ77 coders take whole inputs of at most kMaxDataBytes; the block coder
    // takes any size.
    switch (command) {
    case TCommand::LZ77:
        return ChooseFile(LZ77Caption4, LZ77Caption5, kMaxDataBytes);
    case TCommand::Compress:
        return ChooseFile(HuffmanCaption4, HuffmanCaption5, INT64_MAX);
    case TCommand::Archiver:
        LastCommandSucceeded_ = false;
        Window_->SetLabelCaption(TLabel::Label4, HuffmanCaption4);
        Window_->SetLabelCaption(TLabel::Label5, HuffmanCaption5);
        return true;
    default:
        return ChooseFile(HuffmanCaption4, HuffmanCaption5, kMaxDataBytes);
    }
}

void TFrameForm::RunCommand(TCommand command, TWindowOps& window) {
    TWindowOps* const own = Window_;
    Window_ = &window;
    try {
        RunCommand(command);
    } catch (...) {
        Window_ = own;
        throw;
    }
    Window_ = own;
}

void TFrameForm::RunCommand(TCommand command) {
    Written_.clear();
    THuffman& h = *Huffman_;
    TSlideDic& s = *SlideDic_;
    TCompress& c = *Compressor_;
    try {
        switch (command) {
        case TCommand::Huffman:
            RunSingle(StageOf(h, [&] { ShowHuffmanListings(*Window_, h); }));
            break;
        case TCommand::LZ77:
            RunSingle(StageOf(s, [&] { ShowLZ77Listings(*Window_, s); }));
            break;
        case TCommand::LZ77Huffman:
            RunChained(StageOf(s), StageOf(h, [&] { ShowHuffmanListings(*Window_, h); }), false);
            break;
        case TCommand::HuffmanLZ77:
            RunChained(StageOf(h, [&] { ShowHuffmanListings(*Window_, h); }), StageOf(s), true);
            break;
        case TCommand::Compress:
            RunSingle(StageOf(c, [&] { ShowHuffmanListings(*Window_, c.Huffman()); }));
            break;
        case TCommand::Archiver:
            RunButton6();
            break;
        }
    } catch (const ECancelled&) {
        // Newest first: the restored files go before their folder, the folder before the
        // archive it came from. A file that was there before the run gets its former bytes
        // back, so a stopped command leaves the files of the run before it as they were (and
        // as the window, which replays nothing of a stopped run, still names them).
        std::error_code ec;
        for (auto w = Written_.rbegin(); w != Written_.rend(); ++w) {
            if (!w->Former.empty() && ::rename(w->Former.c_str(), w->Path.c_str()) == 0) continue;
            w->Folder ? std::filesystem::remove_all(w->Path, ec)
                      : std::filesystem::remove(w->Path, ec);
        }
        EndRun(true);
        throw;
    } catch (...) {
        EndRun(true);
        throw;
    }
    EndRun(false);
}

// A run's end: the kept former files are dropped (the new ones stand, or the former ones are
// back in place). After a failure or a stop the workers' streams are emptied too (their bytes
// mean nothing then), so the memory of a large input goes back at once, not with the next
// command.
void TFrameForm::EndRun(bool failed) {
    std::error_code ec;
    for (const TWritten& w : Written_)
        if (!w.Former.empty()) std::filesystem::remove(w.Former, ec);
    Written_.clear();
    if (!failed) return;
    if (Huffman_) Huffman_->Clear();
    if (SlideDic_) SlideDic_->Clear();
    if (Compressor_) Compressor_->Clear();
    if (Archiver_) Archiver_->Clear();
}

void TFrameForm::Wrote(const std::string& path, bool folder) {
    Written_.push_back(TWritten{path, folder, std::string()});
}

void TFrameForm::SaveOutput(const TBitStream& stream, const std::string& path) {
    TWritten written{path, false, KeepFormer(path)};
    try {
        SaveWhole(stream, path);
    } catch (...) {
        std::error_code ec; // the former file is still in place: a save is whole or not at all
        if (!written.Former.empty()) std::filesystem::remove(written.Former, ec);
        throw;
    }
    Written_.push_back(std::move(written));
}

void TFrameForm::Click(TCommand command) {
    if (StartCommand(command)) RunCommand(command);
}

void TFrameForm::Button1Click() {
    Click(TCommand::Huffman);
}
void TFrameForm::Button2Click() {
    Click(TCommand::LZ77);
}
void TFrameForm::Button3Click() {
    Click(TCommand::LZ77Huffman);
}
void TFrameForm::Button4Click() {
    Click(TCommand::HuffmanLZ77);
}
void TFrameForm::Button5Click() {
    Click(TCommand::Compress);
}
void TFrameForm::Button6Click() {
    Click(TCommand::Archiver);
}

// ---- the archive demonstration --------------------------------------------------------------

// Builds the sample archive on the desktop and restores it into a new desktop folder. Two
// outcomes get a message of their own here rather than silence or a false success: nothing to
// archive (no archive of 0 files is announced and the desktop is not opened) and a restore that
// brought back fewer files than were stored.
void TFrameForm::RunButton6() {
    TArchiver& archiver = *Archiver_;
    archiver.Clear();
    archiver.SetMakeSubFolder(true);
    archiver.SetOverwriteArchive(false);
    archiver.SetOverwriteFiles(false);
    archiver.SetArchiveFolder("");
    archiver.SetArchiveName("");
    archiver.SetRestoreFolder("");
    archiver.SetRestoreSubFolder("");
    const std::string data = DataFolder();
    archiver.Sources().push_back(data + "/*.txt");
    archiver.Sources().push_back(data + "/*.pas");
    archiver.Sources().push_back(data + "/Data2");

    const auto attach = [&archiver](TProgressObserver* o) { archiver.SetObserver(o); };
    constexpr std::int64_t kBuildCost = TCost<TCompress>::Encode;
    constexpr std::int64_t kRestoreCost = TCost<TCompress>::Decode;
    std::int32_t built;
    {
        TPhase phase(attach, Observer_, 0, kBuildCost, kBuildCost + kRestoreCost);
        built = archiver.Build();
    }
    if (built > 0) Wrote(archiver.ArchiveFolder() + "/" + archiver.ArchiveName());
    TimeText = archiver.ElapsedText();
    ShowHuffmanListings(*Window_, archiver.Compressor().Huffman());
    if (built == 0) {
        Window_->ShowMessage(NothingToArchiveMessage(data));
        return;
    }

    archiver.SetArchiveFile(archiver.ArchiveFolder() + "/" + archiver.ArchiveName());
    std::int32_t restored;
    try {
        TPhase phase(attach, Observer_, kBuildCost, kRestoreCost, kBuildCost + kRestoreCost);
        restored = archiver.Restore();
    } catch (const ECancelled&) {
        // Restore made the sub-folder under a name that was free, so it is this run's own.
        if (!archiver.RestoreSubFolder().empty())
            Wrote(archiver.RestoreFolder() + "/" + archiver.RestoreSubFolder(), true);
        throw;
    }
    TimeText = FirstFiveBytes(TimeText) + " + " + archiver.ElapsedText();
    const std::uint32_t archiveSize = archiver.GetArchiveSize();
    const std::string ratio = RatioText(archiveSize, archiver.GetTotalSize());
    if (built != restored) {
        std::string text = RestoreFailedMessage(built, restored);
        for (const TArchiveMessage& m : archiver.Messages())
            text += kCrLf + "   " + m.Name + " : " + m.Text + "   ";
        Window_->ShowMessage(text);
        return;
    }

    const std::string& name = archiver.ArchiveName();
    Window_->ShowMessage("   " + std::to_string(built) + " 個のファイルを含む書庫ファイル " + name +
                         " をデスクトップに作成し   " + kCrLf + kCrLf + "   次に " + name +
                         " をデスクトップのフォルダ " + archiver.RestoreSubFolder() +
                         " 内に復元しました。" + kCrLf + kCrLf + "   圧縮率は " + ratio +
                         " % です。   " + kCrLf + kCrLf + "   書庫作成 + 復元時間は " + TimeText +
                         " です。   ");
    LastCommandSucceeded_ = true;
    Window_->OpenFolder(archiver.RestoreFolder() + "/" + archiver.RestoreSubFolder());
}

} // namespace cps
