// TFrameForm's handlers driven through a fake window: the texts of the six commands, their
// files in the Data folder, cancelling, file and data errors reaching the error box, the presets
// of all three LZ77 coders, the full comparison and the refusal of a file the command would
// overwrite, and the archive demonstration into a temporary desktop.
#include "cps/archive.h"
#include "cps/compress.h"
#include "frame/data_folder.h"
#include "frame/frame_form.h"
#include "frame/recorded_window.h"
#include "frame/run_texts.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DataKind;
using testing::MakeData;

// Drives a real TFrameForm against FakeWindow, which stores and logs what the handlers set and
// answers the file dialog from fields the test fills. FrameTest gives the form a temporary tree by
// way of the executable path and the desktop variable. For the five round trips, kCommands pairs
// each button with a function that recomputes the encoded bytes and pane texts on fresh coders.
// The OnEdit and OnPane hooks run in the middle of a handler, so a test can damage a file between
// its writing and its reading back.
Bytes ReadFile(const fs::path& path) {
    // A file that cannot be opened yields no bytes, so tests that care whether a file exists ask
    // fs::exists separately.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    // Truncates an existing file, which lets a test swap content in place. It creates no folders,
    // so the parent must exist.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Records every operation; the dialog answers with `Choice` (or cancels), and `OnEdit` lets a
// test step in right after an edit is set (Edit2 is set after the .enc file is written and
// before it is read back).
class FakeWindow : public TWindowOps {
public:
    // Starts with the laid-out captions because FormShow() reads the texts of Label4 and Label5 to
    // keep them as the Huffman captions.
    std::map<TLabel, std::string> Labels{{TLabel::Label1, frame_text::kLabel1},
                                         {TLabel::Label2, frame_text::kLabel2},
                                         {TLabel::Label3, frame_text::kLabel3},
                                         {TLabel::Label4, frame_text::kLabel4},
                                         {TLabel::Label5, frame_text::kLabel5}};
    std::map<TEdit, std::string> Edits{{TEdit::Edit1, ""}, {TEdit::Edit2, ""}, {TEdit::Edit3, ""}};
    std::map<TPane, std::string> Panes{{TPane::RichEdit1, frame_text::kRichEdit1},
                                       {TPane::RichEdit2, frame_text::kRichEdit2}};
    std::vector<std::string> Log; // "Label4", "Edit2", "RichEdit1", "Dialog", "Message"...
    // Kept apart from Log, which records only that a message or error was shown, not its text.
    std::vector<std::string> Messages, Errors, OpenedFolders;
    std::string Exe;
    // False plays the user cancelling the dialog.
    bool Choose = true;
    // The full path the dialog reports; AddSample() sets it together with writing the file.
    std::string Choice;
    std::function<void(TEdit, const std::string&)> OnEdit;
    // The counterpart of OnEdit for the panes. The archive test uses it to reach the moment after
    // building and before restoring.
    std::function<void(TPane)> OnPane;

    void SetLabelCaption(TLabel l, const std::string& c) override {
        Labels[l] = c;
        // The enumerators count from 0, so one is added to get the control's name: the value 3 is
        // logged as "Label4".
        Log.push_back("Label" + std::to_string(static_cast<int>(l) + 1));
    }
    // Uses at(), because operator[] is not available on a const map.
    std::string LabelCaption(TLabel l) const override { return Labels.at(l); }
    void SetEditText(TEdit e, const std::string& t) override {
        Edits[e] = t;
        Log.push_back("Edit" + std::to_string(static_cast<int>(e) + 1));
        // Called after the text is stored and logged, and before the handler goes on, so what the
        // hook does to the files is in effect at the handler's next step.
        if (OnEdit) OnEdit(e, t);
    }
    void SetPaneText(TPane p, const std::string& t) override {
        Panes[p] = t;
        Log.push_back("RichEdit" + std::to_string(static_cast<int>(p) + 1));
        if (OnPane) OnPane(p);
    }
    bool ExecuteOpenDialog() override {
        Log.push_back("Dialog");
        return Choose;
    }
    std::string OpenDialogFileName() const override { return Choice; }
    void ShowMessage(const std::string& t) override {
        Messages.push_back(t);
        Log.push_back("Message");
    }
    void ShowError(const std::string& t) override {
        Errors.push_back(t);
        Log.push_back("Error");
    }
    std::string ExePath() const override { return Exe; }
    // Leaves no entry in Log; tests look at OpenedFolders instead.
    void OpenFolder(const std::string& path) override { OpenedFolders.push_back(path); }
};

// A temporary tree: bin/cpsdemo (never created, only named), bin/Data with a sample file, and
// Desktop, which XDG_DESKTOP_DIR points at.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id together keep tests that run at the same time out of each
        // other's trees.
        Root = fs::temp_directory_path() /
               (std::string("cps_frame_") + info->name() + "_" + std::to_string(::getpid()));
        // Removes what an aborted run with the same name and process id may have left.
        fs::remove_all(Root);
        fs::create_directories(Root / "bin" / "Data");
        fs::create_directories(Root / "Desktop");
        ::setenv("XDG_DESKTOP_DIR", (Root / "Desktop").c_str(), 1);
        // The form already exists as a member, built while Exe was empty. The path has to be set
        // before a handler runs, since the handlers' output goes to the Data folder beside it.
        Window.Exe = (Root / "bin" / "cpsdemo").string();
        // Configures the workers; the tests below start from that state.
        Form.FormShow();
    }
    void TearDown() override {
        // Frees the workers before the tree goes. One test has already closed the form itself, so
        // a second call must be harmless.
        Form.FormCloseQuery();
        fs::remove_all(Root);
    }
    std::string Data(const std::string& name) const {
        return (Root / "bin" / "Data" / name).string();
    }
    // Writes the file and makes it the dialog's answer in one step, so the next click works on it.
    std::string AddSample(const std::string& name, const Bytes& bytes) {
        WriteFile(Data(name), bytes);
        Window.Choice = Data(name);
        return Window.Choice;
    }

    fs::path Root;
    FakeWindow Window;
    // Declared after Window because it is initialised with a reference to it, and members are
    // built in the order of declaration.
    TFrameForm Form{Window};
};

using Handler = void (TFrameForm::*)();

// ---- start-up, presets, close ---------------------------------------------------------------

struct LZ77Settings {
    // The order matters: the tables below fill these fields by position. {32768, 256, 95, 0, 3,
    // 256} means a dictionary of 32768, lazy count 0 and search mode 3.
    std::int32_t DicSize, MaxMatch, GiveUpRatio, LazyCount, SearchMode, HashSize;
    // Also serves the comparison of whole vectors, which needs == on the elements.
    bool operator==(const LZ77Settings& o) const {
        return DicSize == o.DicSize && MaxMatch == o.MaxMatch && GiveUpRatio == o.GiveUpRatio &&
               LazyCount == o.LazyCount && SearchMode == o.SearchMode && HashSize == o.HashSize;
    }
};

LZ77Settings SettingsOf(const TSlideDic& s) {
    // Must list the getters in the order of the struct's fields. Values of the same type would
    // swap without any complaint from the compiler.
    return {s.DicSize(),   s.MaxMatch(),   s.GiveUpRatio(),
            s.LazyCount(), s.SearchMode(), s.HashSize()};
}

// The form's own coder, the one inside the combined compressor, and the one inside the archiver's
// compressor. The form must not be closed yet, because the worker pointers are null afterwards.
std::vector<LZ77Settings> AllLZ77(TFrameForm& f) {
    return {SettingsOf(*f.SlideDic()), SettingsOf(f.Compressor()->SlideDic()),
            SettingsOf(f.Archiver()->Compressor().SlideDic())};
}

TEST_F(FrameTest, FormShowConfiguresEveryWorkerAndReadsTheLaidOutCaptions) {
    // The same six values that the third radio button sets, so the start equals that preset.
    const LZ77Settings start{65536, 256, 95, 1, 0, 256};
    for (const LZ77Settings& s : AllLZ77(Form)) EXPECT_TRUE(s == start);
    // Huffman() and the other accessors of the form return pointers while the nested ones return
    // references, hence the mix of forms in this list.
    for (THuffman* h : {Form.Huffman(), &Form.Compressor()->Huffman(),
                        &Form.Archiver()->Compressor().Huffman()}) {
        EXPECT_TRUE(h->MakeNodeList());
        EXPECT_TRUE(h->AllowStore());
    }
    EXPECT_EQ(Form.Compressor()->BlockSize(), 65536);
    EXPECT_EQ(Form.Archiver()->Compressor().BlockSize(), 65536);
    EXPECT_EQ(Form.HuffmanCaption4, frame_text::kLabel4);
    EXPECT_EQ(Form.HuffmanCaption5, frame_text::kLabel5);
    // Unlike the Huffman captions, these are not taken from the labels, so their text is written
    // out here.
    EXPECT_EQ(Form.LZ77Caption4, "LZ77 符号化時の一致データの一致長のハフマン分布と関連配列");
    EXPECT_EQ(Form.LZ77Caption5,
              "LZ77 符号化時の一致データの一致位置のビット数のハフマン分布と関連配列");
    EXPECT_TRUE(Window.Log.empty()); // start-up shows nothing
}

TEST_F(FrameTest, PresetsRetuneAllThreeLZ77CodersAndRatioRestoresTheStart) {
    // Copied by value before any click, so the last check compares with the real start and not
    // with the table.
    const std::vector<LZ77Settings> start = AllLZ77(Form);
    struct Case {
        Handler click;
        LZ77Settings expected;
    } cases[] = {
        {&TFrameForm::RadioButton1Click, {32768, 256, 95, 0, 3, 256}},
        {&TFrameForm::RadioButton2Click, {32768, 256, 95, 0, 0, 256}},
        {&TFrameForm::RadioButton1Click, {32768, 256, 95, 0, 3, 256}},
        {&TFrameForm::RadioButton3Click, {65536, 256, 95, 1, 0, 256}},
    };
    for (const Case& c : cases) {
        (Form.*c.click)();
        // Checked after each click and on all three coders, so a preset that misses one of them or
        // leaves a value from the one before is noticed. The first button is pressed again to show
        // search mode returning from 0 to 3.
        for (const LZ77Settings& s : AllLZ77(Form)) EXPECT_TRUE(s == c.expected);
    }
    EXPECT_TRUE(AllLZ77(Form) == start);
}

TEST_F(FrameTest, CloseRightAfterStartFreesTheWorkers) {
    // The result true lets the window close.
    EXPECT_TRUE(Form.FormCloseQuery());
    EXPECT_EQ(Form.Huffman(), nullptr);
    EXPECT_EQ(Form.SlideDic(), nullptr);
    EXPECT_EQ(Form.Compressor(), nullptr);
    EXPECT_EQ(Form.Archiver(), nullptr);
}

// ---- the five round trips -------------------------------------------------------------------

// What each command must have written, computed with fresh coders configured like the window's.
struct Expected {
    // The complete content of the .enc file, header included.
    Bytes Encoded;
    // The texts for RichEdit1 and RichEdit2, in that order.
    std::string Pane1, Pane2;
};

void ConfigureLZ77(TSlideDic& s) {
    ApplyStartConfiguration(s);
}
void ConfigureHuffman(THuffman& h) {
    // Without the node lists there would be no pane texts to compare.
    h.SetMakeNodeList(true);
    // Matches what FormShow() sets. A different value could choose another form of output and so
    // other bytes.
    h.SetAllowStore(true);
}

Expected ExpectedHuffman(const Bytes& in) {
    THuffman h;
    ConfigureHuffman(h);
    testing::Fill(h.InStream(), in);
    // Everything read below exists only after this call, and the settings above must come before
    // it.
    h.Encode();
    return {testing::Contents(h.OutStream()), h.InitialNodeList(), h.OptimizedNodeList()};
}

Expected ExpectedLZ77(const Bytes& in) {
    TSlideDic s;
    ConfigureLZ77(s);
    testing::Fill(s.InStream(), in);
    s.Encode();
    Expected e{testing::Contents(s.OutStream()), "", ""};
    // False asks for the plain list, without the extra rows that the tool's --all-symbols option
    // requests. The text comes back through the second argument.
    s.MatchLengthList(false, e.Pane1);
    s.PositionBitsList(false, e.Pane2);
    return e;
}

Expected ExpectedLZ77ThenHuffman(const Bytes& in) {
    TSlideDic s;
    ConfigureLZ77(s);
    testing::Fill(s.InStream(), in);
    s.Encode();
    THuffman h;
    ConfigureHuffman(h);
    // Chains the coders: the output of the first one, header and all, is the input of the second.
    h.InStream().LoadFromStream(s.OutStream());
    h.Encode();
    // Both panes show the Huffman coder, here the second stage; the LZ77 lists are not shown by
    // this command.
    return {testing::Contents(h.OutStream()), h.InitialNodeList(), h.OptimizedNodeList()};
}

Expected ExpectedHuffmanThenLZ77(const Bytes& in) {
    THuffman h;
    ConfigureHuffman(h);
    testing::Fill(h.InStream(), in);
    h.Encode();
    TSlideDic s;
    ConfigureLZ77(s);
    s.InStream().LoadFromStream(h.OutStream());
    s.Encode();
    // The bytes come from the LZ77 coder but the lists from the Huffman coder, here the first
    // stage. That is why this command keeps the Huffman captions.
    return {testing::Contents(s.OutStream()), h.InitialNodeList(), h.OptimizedNodeList()};
}

Expected ExpectedCompress(const Bytes& in) {
    TCompress c;
    // The block size decides where the input is split and so affects the bytes; it must equal the
    // one FormShow() sets.
    c.SetBlockSize(65536);
    ConfigureHuffman(c.Huffman());
    ConfigureLZ77(c.SlideDic());
    testing::Fill(c.InStream(), in);
    c.Encode();
    // Taken from the compressor's inner Huffman coder after the whole input has been encoded, so
    // they show what its last use left behind.
    return {testing::Contents(c.OutStream()), c.Huffman().InitialNodeList(),
            c.Huffman().OptimizedNodeList()};
}

struct Command {
    // Names the command in the trace of a failure.
    const char* Name;
    Handler Click;
    // Tells which pair of captions belongs above the panes.
    bool LZ77Captions;
    // Computes the expected result from the input alone, without touching the form.
    Expected (*Expect)(const Bytes&);
};

// Only the plain LZ77 command shows LZ77 distributions; the other four show Huffman lists. A new
// round-trip command added here joins every test that loops over the table.
const Command kCommands[] = {
    {"Huffman", &TFrameForm::Button1Click, false, ExpectedHuffman},
    {"LZ77", &TFrameForm::Button2Click, true, ExpectedLZ77},
    {"LZ77 + Huffman", &TFrameForm::Button3Click, false, ExpectedLZ77ThenHuffman},
    {"Huffman + LZ77", &TFrameForm::Button4Click, false, ExpectedHuffmanThenLZ77},
    {"Compress", &TFrameForm::Button5Click, false, ExpectedCompress},
};

// A time text as the commands show them: the five-byte cut of one, " + ", a whole one.
const std::regex kJoinedTime(R"(\d\.\d{3} \+ \d+\.\d{3} 秒)");

TEST_F(FrameTest, EveryCommandWritesItsFilesAndTexts) {
    // Two blocks and a bit for the combined coder, text-like so that every coder gains.
    const Bytes input = MakeData(DataKind::Text, 150000, 7);
    // All commands run on one form, so each must also give the right result after another has used
    // the same coders.
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.Name);
        const std::string chosen = AddSample("Sample.txt", input);
        // Start each command with empty records, so the single message expected below is its own.
        Window.Log.clear();
        Window.Messages.clear();
        (Form.*c.Click)();

        const Expected e = c.Expect(input);
        // Both outputs go to the Data folder and take the chosen file's name with a new extension.
        const std::string enc = Data("Sample.enc"), dec = Data("Sample.dec");
        EXPECT_EQ(ReadFile(enc), e.Encoded);
        EXPECT_EQ(ReadFile(dec), input);
        // Encoded size first, original size second.
        const std::string ratio = RatioText(static_cast<std::int64_t>(e.Encoded.size()),
                                            static_cast<std::int64_t>(input.size()));
        EXPECT_EQ(Window.Labels[TLabel::Label1], "1) 対象ファイル : 150000 バイト");
        EXPECT_EQ(Window.Labels[TLabel::Label2], "2) 1) をエンコード ( 符号化 ) したファイル : " +
                                                     std::to_string(e.Encoded.size()) +
                                                     " バイト ( 圧縮率 : " + ratio + " % )");
        EXPECT_EQ(Window.Labels[TLabel::Label3],
                  "3) 2) をデコード ( 複号化 ) したファイル : 150000 バイト");
        EXPECT_EQ(Window.Labels[TLabel::Label4],
                  c.LZ77Captions ? Form.LZ77Caption4 : Form.HuffmanCaption4);
        EXPECT_EQ(Window.Labels[TLabel::Label5],
                  c.LZ77Captions ? Form.LZ77Caption5 : Form.HuffmanCaption5);
        EXPECT_EQ(Window.Edits[TEdit::Edit1], chosen);
        EXPECT_EQ(Window.Edits[TEdit::Edit2], enc);
        EXPECT_EQ(Window.Edits[TEdit::Edit3], dec);
        EXPECT_EQ(Window.Panes[TPane::RichEdit1], e.Pane1);
        EXPECT_EQ(Window.Panes[TPane::RichEdit2], e.Pane2);
        // Guards the two pane comparisons, which would also hold if both sides were empty.
        EXPECT_FALSE(e.Pane1.empty());

        ASSERT_EQ(Window.Messages.size(), 1u);
        const std::string& m = Window.Messages[0];
        // With an empty time the message is just its fixed beginning and end, which gives the
        // position where the time belongs.
        const std::string head = SuccessMessage(ratio, "");
        const std::string tail = "  です。   ";
        ASSERT_EQ(m.substr(0, head.size() - tail.size()),
                  head.substr(0, head.size() - tail.size()));
        // The message is the beginning, the time and the tail, so the time is as long as m exceeds
        // head. With a beginning of 100 bytes, a tail of 14 and a time of 17, head has 114 and m
        // 131, giving substr(100, 17).
        const std::string time = m.substr(head.size() - tail.size(), m.size() - head.size());
        // Real durations vary from run to run, so only the pattern can be checked.
        EXPECT_TRUE(std::regex_match(time, kJoinedTime)) << time;
        // Rebuilding the message with the time cut out above also verifies the tail.
        EXPECT_EQ(m, SuccessMessage(ratio, time));
        EXPECT_TRUE(Form.LastCommandSucceeded());
        // Otherwise the files of this command could pass for those of the next one if it wrote
        // nothing.
        fs::remove(enc);
        fs::remove(dec);
    }
}

TEST_F(FrameTest, ControlsAreSetInTheCommandsOrder) {
    AddSample("Sample.txt", MakeData(DataKind::Text, 2000, 2));
    // The captions come first, then the dialog. Edit1 and Label1 show the chosen file, Edit2 and
    // Label2 the encoded one, Edit3 and Label3 the decoded one.
    const std::vector<std::string> single{"Label4",    "Label5", "Dialog", "RichEdit1",
                                          "RichEdit2", "Edit1",  "Label1", "Edit2",
                                          "Label2",    "Edit3",  "Label3", "Message"};
    // Differs from the others in one place: the panes follow Edit1 and Label1, because their lists
    // belong to the second coder of the chain.
    const std::vector<std::string> lz77ThenHuffman{"Label4", "Label5",    "Dialog",    "Edit1",
                                                   "Label1", "RichEdit1", "RichEdit2", "Edit2",
                                                   "Label2", "Edit3",     "Label3",    "Message"};
    const std::vector<std::string> huffmanThenLZ77{"Label4",    "Label5", "Dialog", "RichEdit1",
                                                   "RichEdit2", "Edit1",  "Label1", "Edit2",
                                                   "Label2",    "Edit3",  "Label3", "Message"};
    const std::pair<Handler, const std::vector<std::string>*> cases[] = {
        {&TFrameForm::Button1Click, &single},
        {&TFrameForm::Button2Click, &single},
        {&TFrameForm::Button3Click, &lz77ThenHuffman},
        {&TFrameForm::Button4Click, &huffmanThenLZ77},
        {&TFrameForm::Button5Click, &single}};
    for (const auto& [click, log] : cases) {
        Window.Log.clear();
        (Form.*click)();
        // Compares whole sequences, so an extra, missing or swapped update fails as well.
        EXPECT_EQ(Window.Log, *log);
    }
}

TEST_F(FrameTest, AnEmptyFileRoundTripsWithTheInfiniteRatio) {
    // The braces give an empty byte vector, so the file exists with length 0.
    AddSample("Empty.txt", {});
    Form.Button1Click();
    EXPECT_EQ(Window.Labels[TLabel::Label1], "1) 対象ファイル : 0 バイト");
    // Four bytes are the bare header. Relating them to an original of 0 bytes has no finite
    // result, hence the infinity sign.
    EXPECT_EQ(Window.Labels[TLabel::Label2],
              "2) 1) をエンコード ( 符号化 ) したファイル : 4 バイト ( 圧縮率 : ∞ % )");
    EXPECT_EQ(Window.Labels[TLabel::Label3], "3) 2) をデコード ( 複号化 ) したファイル : 0 バイト");
    ASSERT_EQ(Window.Messages.size(), 1u);
    // Checks only the beginning; the ratio and the measured time follow in the same message.
    EXPECT_EQ(Window.Messages[0].rfind("   エンコード並びにデコードは成功しました。", 0), 0u);
}

TEST_F(FrameTest, OutputNamesChangeOnlyTheLastExtensionOfTheFileName) {
    // The folder's own dot must not be taken for the start of an extension.
    fs::create_directories(Root / "in.dir");
    // Only the part from the last dot is replaced. A name that starts with its only dot is all
    // extension, so ".hidden" becomes ".enc".
    const std::pair<std::string, std::string> cases[] = {{"a.tar.gz", "a.tar.enc"},
                                                         {"noext", "noext.enc"},
                                                         {".hidden", ".enc"},
                                                         {"日本語.txt", "日本語.enc"}};
    for (const auto& [name, enc] : cases) {
        SCOPED_TRACE(name);
        const fs::path chosen = Root / "in.dir" / name;
        WriteFile(chosen, testing::FromString("abc"));
        Window.Choice = chosen.string();
        Form.Button1Click();
        // The output lands in the Data folder although the chosen file lies elsewhere.
        EXPECT_EQ(Window.Edits[TEdit::Edit2], Data(enc));
        EXPECT_TRUE(fs::exists(Data(enc)));
    }
    // The dot in the folder name is skipped, and a name without an extension gets one appended.
    EXPECT_EQ(ChangeFileExt("/x.y/z", ".dec"), "/x.y/z.dec");
}

// ---- cancelling and errors ------------------------------------------------------------------

TEST_F(FrameTest, CancellingTheDialogChangesOnlyTheCaptions) {
    Window.Choose = false;
    // A full copy, so the comparisons below see any change of the panes or edits made by any of
    // the commands.
    const FakeWindow before = Window;
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.Name);
        Window.Log.clear();
        (Form.*c.Click)();
        // The captions are set before the dialog opens, so they change even when the user cancels.
        EXPECT_EQ(Window.Log, (std::vector<std::string>{"Label4", "Label5", "Dialog"}));
        EXPECT_EQ(Window.Labels[TLabel::Label4],
                  c.LZ77Captions ? Form.LZ77Caption4 : Form.HuffmanCaption4);
        EXPECT_EQ(Window.Panes, before.Panes);
        EXPECT_EQ(Window.Edits, before.Edits);
        EXPECT_FALSE(Form.LastCommandSucceeded());
    }
    // Checked once after all five commands, so none of them wrote a file.
    EXPECT_TRUE(fs::is_empty(Root / "bin" / "Data"));
}

TEST_F(FrameTest, AMissingFileLeavesTheHandlerWithTheFileOpenError) {
    Window.Choice = Data("missing.txt");
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.Name);
        Window.Log.clear();
        Window.Errors.clear();
        // RunEvent() catches the handler's exception, shows it in the error box and returns false.
        EXPECT_FALSE(RunEvent(Window, [&] { (Form.*c.Click)(); }));
        EXPECT_EQ(Window.Log, (std::vector<std::string>{"Label4", "Label5", "Dialog", "Error"}));
        // The stop at the end is added by the error box; the exception's own text ends without
        // one.
        EXPECT_EQ(Window.Errors,
                  std::vector<std::string>{"ファイル " + Data("missing.txt") + " は開けません."});
    }
}

TEST_F(FrameTest, AMissingDataFolderFailsWhenTheEncodedFileIsSaved) {
    // The sample lies outside the Data folder, because that folder is removed before the command
    // runs.
    const fs::path outside = Root / "Sample.txt";
    WriteFile(outside, MakeData(DataKind::Text, 1000, 3));
    fs::remove_all(Root / "bin" / "Data");
    Window.Choice = outside.string();
    try {
        // Called directly instead of through RunEvent(), so the exception's type and unaltered
        // text can be checked.
        Form.Button1Click();
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + Data("Sample.enc") + " を作成できません");
    }
    // Edit1 filled and Edit2 empty place the failure between reading the chosen file and finishing
    // the save of the encoded one.
    EXPECT_EQ(Window.Edits[TEdit::Edit1], outside.string());
    EXPECT_EQ(Window.Edits[TEdit::Edit2], "");
    EXPECT_TRUE(Window.Messages.empty());
}

// A damaged .enc file, swapped in between its writing (Edit2 is set right after) and its
// reading back, makes the decoder of each command raise its data error.
TEST_F(FrameTest, ADamagedEncodedFileEndsTheCommandWithTheDecodersError) {
    // In a chained command the coder that encoded last decodes first. So LZ77 + Huffman reports
    // the Huffman error, and Huffman + LZ77 the LZ77 one.
    const struct {
        Handler Click;
        std::string Message;
    } cases[] = {
        {&TFrameForm::Button1Click, "Data error .  Not Huffman encoded data ."},
        {&TFrameForm::Button2Click, "Data error .  Not LZ77 encoded data ."},
        {&TFrameForm::Button3Click, "Data error .  Not Huffman encoded data ."},
        {&TFrameForm::Button4Click, "Data error .  Not LZ77 encoded data ."},
    };
    AddSample("Sample.txt", MakeData(DataKind::Text, 5000, 4));
    Window.OnEdit = [](TEdit e, const std::string& path) {
        // The test for Edit2 matters: the hook also runs for Edit1, whose path is the sample
        // itself, and would destroy the input.
        if (e == TEdit::Edit2) WriteFile(path, testing::FromHex("FF FF FF FF 00 00 00 00"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // A marker that must survive: Edit3 may change only once decoding has succeeded.
        Window.Edits[TEdit::Edit3] = "former";
        Window.Errors.clear();
        EXPECT_FALSE(RunEvent(Window, [&] { (Form.*c.Click)(); }));
        EXPECT_EQ(Window.Errors, std::vector<std::string>{c.Message}); // ends in ".": kept
        EXPECT_EQ(Window.Edits[TEdit::Edit3], "former");
        EXPECT_FALSE(fs::exists(Data("Sample.dec")));
    }
    // The combined coder rejects a block stream of mode 3 with one of the fixed messages too.
    Window.Errors.clear();
    // The hook is still installed, so this command too reads the swapped bytes.
    EXPECT_FALSE(RunEvent(Window, [&] { Form.Button5Click(); }));
    ASSERT_EQ(Window.Errors.size(), 1u);
    // Accepts any of the data errors by their common beginning, since the exact one is not fixed
    // here.
    EXPECT_EQ(Window.Errors[0].rfind("Data error .  ", 0), 0u) << Window.Errors[0];
}

// ---- the two mends --------------------------------------------------------------------------

// The decoded copy is compared to the last byte: a copy that differs only after the first
// 131072 bytes is a failure. The stored form (the header n x 4, then the bytes) is a valid
// stream of the Huffman coder, so it serves as a forged .enc.
TEST_F(FrameTest, TheComparisonChecksEveryByte) {
    // Longer than 131072 bytes, so that there is a part behind that mark in which to place a
    // difference.
    const Bytes input = MakeData(DataKind::Text, 140000, 5);
    // The first byte, the last byte before the 131072 mark, the first one behind it, and the last
    // byte of the file.
    for (std::size_t flip :
         {std::size_t{0}, std::size_t{131071}, std::size_t{131072}, input.size() - 1}) {
        SCOPED_TRACE(flip);
        AddSample("Big.txt", input);
        Window.Messages.clear();
        Window.OnEdit = [&](TEdit e, const std::string& path) {
            if (e != TEdit::Edit2) return;
            Bytes forged{0, 0, 0, 0};
            // The stored form keeps the length times four, which leaves the low two bits 0. For
            // 140000 bytes the field is 560000, or 88B80 in hex.
            const std::uint32_t field = static_cast<std::uint32_t>(input.size()) * 4;
            // Lowest byte first: 560000 becomes 80 8B 08 00.
            for (int i = 0; i < 4; ++i) forged[i] = static_cast<std::uint8_t>(field >> (8 * i));
            forged.insert(forged.end(), input.begin(), input.end());
            // The offset of 4 skips the header. The length stays correct, so the decoder accepts
            // the stream and only the comparison can notice the changed bit.
            forged[4 + flip] ^= 1;
            WriteFile(path, forged);
        };
        Form.Button1Click();
        // The command runs to its end and reports the failure by message; no exception is
        // involved.
        EXPECT_EQ(Window.Messages, std::vector<std::string>{kFailureMessage});
        EXPECT_FALSE(Form.LastCommandSucceeded());
    }
    // The Verify operations on their own, for every coder.
    Window.OnEdit = nullptr;
    // Restores a proper sample after the forged runs; the hook has to be off as well, or the
    // commands would read forged data again.
    AddSample("Big.txt", input);
    const std::pair<Handler, bool (TFrameForm::*)()> cases[] = {
        {&TFrameForm::Button1Click, &TFrameForm::VerifyHuffman},
        {&TFrameForm::Button2Click, &TFrameForm::VerifySlideDic},
        {&TFrameForm::Button5Click, &TFrameForm::VerifyCompressor}};
    // Each Verify function relies on the streams its command has just left in the coder, so the
    // click must come first.
    for (const auto& [click, verify] : cases) {
        (Form.*click)();
        EXPECT_TRUE(Form.LastCommandSucceeded());
        EXPECT_TRUE((Form.*verify)());
    }
    // Works because Button5 was the last command, so the compressor's output stream still holds
    // the decoded copy. Offset 135000 lies behind the 131072 mark and inside the 140000 bytes.
    Form.Compressor()->OutStream().Memory()[135000] ^= 0x80;
    EXPECT_FALSE(Form.VerifyCompressor());
}

TEST_F(FrameTest, AFileTheCommandWouldOverwriteIsRefusedBeforeAnythingIsWritten) {
    const Bytes precious = MakeData(DataKind::Text, 3000, 6);
    // Needed for the path with "sub/..", which resolves only if the folder sub exists.
    fs::create_directories(Root / "bin" / "Data" / "sub");
    // The last entry names the same file as the first by a detour, so comparing the path texts
    // would not recognise it.
    const std::string cases[] = {Data("Sample.enc"), Data("Sample.dec"), Data("Sample"),
                                 (Root / "bin" / "Data" / "sub" / ".." / "Sample.enc").string()};
    for (const std::string& chosen : cases) {
        SCOPED_TRACE(chosen);
        // Resolves the detour for the test's own reading and writing, while the form is given the
        // path as chosen.
        const fs::path file = fs::weakly_canonical(chosen);
        WriteFile(file, precious);
        // "Sample" has no extension: its outputs are Sample.enc and Sample.dec, so it is safe.
        const bool refused = file.extension() != "";
        for (const Command& c : kCommands) {
            Window.Choice = chosen;
            Window.Messages.clear();
            Window.Log.clear();
            (Form.*c.Click)();
            // For "Sample" the command runs normally, and its result is checked once after the
            // loop.
            if (!refused) continue;
            EXPECT_EQ(Window.Log,
                      (std::vector<std::string>{"Label4", "Label5", "Dialog", "Message"}));
            // The message repeats the path as the user chose it, not the resolved one.
            EXPECT_EQ(Window.Messages, std::vector<std::string>{SameFileMessage(chosen)});
            // Read after every command, because each of the five needs the check before its first
            // write.
            EXPECT_EQ(ReadFile(file), precious) << c.Name;
            EXPECT_FALSE(Form.LastCommandSucceeded());
        }
        // The state after the last command: true for "Sample", whose commands ran through, and
        // false for the refused files.
        EXPECT_EQ(Form.LastCommandSucceeded(), !refused);
        // Clears the outputs of the accepted case and the refused samples, so the next case starts
        // without them.
        fs::remove(Data("Sample.enc"));
        fs::remove(Data("Sample.dec"));
    }
    // Links: the chosen file reached through a linked folder, and an output name that is a
    // link to the chosen file, are the same file too.
    WriteFile(Data("Sample.enc"), precious);
    fs::create_directory_symlink(Root / "bin" / "Data", Root / "alias");
    // The folder is a link, so this path and the command's output name differ as text but lead to
    // one file.
    Window.Choice = (Root / "alias" / "Sample.enc").string();
    Form.Button1Click();
    EXPECT_EQ(Window.Messages.back(), SameFileMessage(Window.Choice));
    EXPECT_EQ(ReadFile(Data("Sample.enc")), precious);
    // Must go before the next step, whose last check expects that no Sample.enc exists.
    fs::remove(Data("Sample.enc"));
    WriteFile(Root / "Sample.txt", precious);
    // Writing the decoded copy to this name would go through the link into the chosen file.
    fs::create_symlink(Root / "Sample.txt", Data("Sample.dec"));
    Window.Choice = (Root / "Sample.txt").string();
    Form.Button2Click();
    EXPECT_EQ(Window.Messages.back(), SameFileMessage(Window.Choice));
    EXPECT_EQ(ReadFile(Root / "Sample.txt"), precious);
    // Only the .dec name collides here, yet the .enc must not be written either: both names are
    // checked before the first write.
    EXPECT_FALSE(fs::exists(Data("Sample.enc")));
}

// ---- the time texts, the error box, the title -----------------------------------------------

TEST(FrameTexts, MakeTimeTextFormatsTicks) {
    FakeWindow window;
    // The time texts need no workers, so FormShow() is not called.
    TFrameForm form(window);
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0, "0.000 秒"},
        {1234, "1.234 秒"},
        {61234, "1 分 1.234 秒"},
        {75000, "1 分 15.000 秒"},
        {3600000, "1 時間 0.000 秒"},
        {3723456, "1 時間 2 分 3.456 秒"},
        {4294967295u, "1193 時間 2 分 47.295 秒"},
    };
    for (const auto& [ticks, text] : cases) {
        // MakeTimeText() takes its input from the field Ticks and leaves its result in TimeText.
        form.Ticks = ticks;
        form.MakeTimeText();
        EXPECT_EQ(form.TimeText, text);
    }
    // A chained command of 75 seconds shows "1 分 " as its encoding part.
    EXPECT_EQ(FirstFiveBytes("1 分 15.000 秒") + " + ", "1 分  + ");
}

TEST(FrameTexts, ErrorBoxAppendsAFullStopUnlessThereIsOne) {
    // The cases fit a comparison with the stop's character code. Blank, "!", "-" and "." lie at or
    // before it and leave the text alone, while "/", the very next code, and letters get a stop.
    // An empty message becomes a lone stop.
    const std::pair<std::string, std::string> cases[] = {
        {"Data error .  Can not decode .", "Data error .  Can not decode ."},
        {"ファイル a は開けません", "ファイル a は開けません."},
        {"ends in blank ", "ends in blank "},
        {"ends in bang!", "ends in bang!"},
        {"ends in dash-", "ends in dash-"},
        {"ends in slash/", "ends in slash/."},
        {"ends in letter", "ends in letter."},
        {"", "."},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown);

    FakeWindow window;
    // A handler that ends normally gives true and adds nothing to Errors, as the complete list
    // below confirms.
    EXPECT_TRUE(RunEvent(window, [] {}));
    // Running out of memory has a fixed text of its own instead of the exception's what().
    EXPECT_FALSE(RunEvent(window, [] { throw std::bad_alloc(); }));
    EXPECT_FALSE(RunEvent(window, [] { throw EFOpenError("x"); }));
    EXPECT_EQ(window.Errors, (std::vector<std::string>{"メモリが足りません.", "x."}));
}

TEST(FrameTexts, ApplicationTitleIsTheExecutablesNameCapitalised) {
    EXPECT_EQ(ApplicationTitle("/work/build/bin/cpsdemo"), "Cpsdemo");
    // The folder's dot is ignored, the name ends at its first dot, and the letters after the
    // capital become small.
    EXPECT_EQ(ApplicationTitle("/a.b/MY.APP.EXE"), "My");
    EXPECT_EQ(ApplicationTitle("cps"), "Cps");
}

// ---- the archive demonstration --------------------------------------------------------------

class ArchiveDemoTest : public FrameTest {
protected:
    // Makes four files that belong in the archive, spread over three folder levels, and one .doc
    // that must be left out. The tests' file counts depend on this.
    void AddSampleTree() {
        WriteFile(Data("Sample.txt"), MakeData(DataKind::Text, 20000, 11));
        WriteFile(Data("Tree.pas"), MakeData(DataKind::Text, 3000, 12));
        WriteFile(Data("Skipped.doc"), MakeData(DataKind::Text, 100, 13));
        fs::create_directories(Root / "bin" / "Data" / "Data2" / "Notes");
        WriteFile(Data("Data2/ReadMe.txt"), MakeData(DataKind::Text, 500, 14));
        WriteFile(Data("Data2/Notes/Memo.txt"), MakeData(DataKind::Runs, 700, 15));
    }
    fs::path Desktop() const { return Root / "Desktop"; }

    // Reads the sizes and the time from the form, so it describes the latest run and must be
    // called before the next click.
    std::string ExpectedMessage(int files, const std::string& archive, const std::string& folder) {
        const std::string crlf = "\r\n";
        TArchiver& a = *Form.Archiver();
        // The ratio relates the archive's size to the total size of the files, in that order.
        return "   " + std::to_string(files) + " 個のファイルを含む書庫ファイル " + archive +
               " をデスクトップに作成し   " + crlf + crlf + "   次に " + archive +
               " をデスクトップのフォルダ " + folder + " 内に復元しました。" + crlf + crlf +
               "   圧縮率は " + RatioText(a.GetArchiveSize(), a.GetTotalSize()) + " % です。   " +
               crlf + crlf + "   書庫作成 + 復元時間は " + Form.TimeText + " です。   ";
    }
};

TEST_F(ArchiveDemoTest, BuildsRestoresReportsAndOpensTheFolder) {
    AddSampleTree();
    // This command opens no dialog; it takes the whole Data folder as its input.
    Form.Button6Click();
    ASSERT_EQ(Window.Messages.size(), 1u) << (Window.Errors.empty() ? "" : Window.Errors[0]);
    // Four files: the .doc is not counted.
    EXPECT_EQ(Window.Messages[0], ExpectedMessage(4, "Sample.cps", "Sample"));
    EXPECT_TRUE(std::regex_match(Form.TimeText, kJoinedTime)) << Form.TimeText;
    EXPECT_TRUE(Form.LastCommandSucceeded());
    EXPECT_EQ(Window.OpenedFolders, std::vector<std::string>{(Desktop() / "Sample").string()});
    EXPECT_TRUE(fs::is_regular_file(Desktop() / "Sample.cps"));
    // Compares content as well as place, since the relative paths must come back below the
    // restored folder.
    for (const char* name : {"Sample.txt", "Tree.pas", "Data2/ReadMe.txt", "Data2/Notes/Memo.txt"})
        EXPECT_EQ(ReadFile(Desktop() / "Sample" / name), ReadFile(Data(name))) << name;
    EXPECT_FALSE(fs::exists(Desktop() / "Sample" / "Skipped.doc"));
    EXPECT_EQ(Window.Labels[TLabel::Label4], Form.HuffmanCaption4);
    // The listings of the last block the archiver's coder built (Restore clears the coder).
    for (TPane pane : {TPane::RichEdit1, TPane::RichEdit2})
        EXPECT_EQ(Window.Panes[pane].rfind("Index", 0), 0u) << Window.Panes[pane].substr(0, 80);

    // Pressed again: a numbered archive and a numbered folder beside the first ones.
    Form.Button6Click();
    // Messages are not cleared between the clicks, so the second one is at index 1.
    ASSERT_EQ(Window.Messages.size(), 2u);
    // The numbering starts at 0, and archive and folder get the same number.
    EXPECT_EQ(Window.Messages[1], ExpectedMessage(4, "Sample0.cps", "Sample0"));
    EXPECT_TRUE(fs::is_regular_file(Desktop() / "Sample.cps"));
    EXPECT_TRUE(fs::is_regular_file(Desktop() / "Sample0.cps"));
    EXPECT_EQ(Window.OpenedFolders.back(), (Desktop() / "Sample0").string());
}

TEST_F(ArchiveDemoTest, ThePresetReachesTheArchiversCoder) {
    AddSampleTree();
    Form.RadioButton1Click();
    Form.Button6Click();
    // Both runs use the same archiver, so this size must be taken before the second click replaces
    // it.
    const std::uint32_t fast = Form.Archiver()->GetArchiveSize();
    Form.RadioButton3Click();
    Form.Button6Click();
    const std::uint32_t thorough = Form.Archiver()->GetArchiveSize();
    // The tree is the same both times. A smaller archive therefore shows that the changed preset
    // reached the coder inside the archiver.
    EXPECT_LT(thorough, fast);
    // The second run restores into Sample0, because Sample is already taken by the first.
    EXPECT_EQ(ReadFile(Desktop() / "Sample0" / "Sample.txt"), ReadFile(Data("Sample.txt")));
}

// With nothing but Data2 inside the Data folder, that folder names both the archive and the
// restored folder.
TEST_F(ArchiveDemoTest, OnlyAData2FolderNamesTheArchiveData2) {
    fs::create_directories(Root / "bin" / "Data" / "Data2");
    WriteFile(Data("Data2/x.bin"), MakeData(DataKind::Random, 300, 16));
    Form.Button6Click();
    ASSERT_EQ(Window.Messages.size(), 1u);
    EXPECT_EQ(Window.Messages[0], ExpectedMessage(1, "Data2.cps", "Data2"));
}

// An archive damaged between its building and its restoring (the panes are filled in between)
// restores one file fewer: the message says so, and no folder is opened (rather than ending
// without a word).
TEST_F(ArchiveDemoTest, ARestoreThatLosesAFileIsReported) {
    AddSampleTree();
    Window.OnPane = [&](TPane p) {
        // By the time the second pane is filled the archive is complete and not yet read again.
        // Acting on both panes would flip the byte twice and so undo the damage.
        if (p != TPane::RichEdit2) return;
        Bytes archive = ReadFile(Desktop() / "Sample.cps");
        // The archive keeps its length; one changed byte is enough to lose a single file, so 3 of
        // the 4 come back.
        archive.back() ^= 0x55; // inside the data of the last entry, a file
        WriteFile(Desktop() / "Sample.cps", archive);
    };
    Form.Button6Click();
    ASSERT_EQ(Window.Messages.size(), 1u) << (Window.Errors.empty() ? "" : Window.Errors[0]);
    // Matches the beginning only, because a reason of no fixed wording follows.
    EXPECT_EQ(Window.Messages[0].rfind(RestoreFailedMessage(4, 3), 0), 0u) << Window.Messages[0];
    EXPECT_GT(Window.Messages[0].size(), RestoreFailedMessage(4, 3).size()); // with the reason
    EXPECT_TRUE(Window.OpenedFolders.empty());
    EXPECT_FALSE(Form.LastCommandSucceeded());
}

// Nothing to archive: no archive is written, the message says so and no folder is opened
// (rather than announcing an archive of 0 files and opening the desktop).
TEST_F(ArchiveDemoTest, NothingToArchiveIsReportedAndOpensNothing) {
    // Covers the harder form of "nothing": the folder itself is missing, not just empty.
    fs::remove_all(Root / "bin" / "Data");
    Form.Button6Click();
    EXPECT_EQ(Window.Messages,
              std::vector<std::string>{NothingToArchiveMessage((Root / "bin" / "Data").string())});
    EXPECT_TRUE(Window.OpenedFolders.empty());
    // Neither an archive nor a restore folder may have been created.
    EXPECT_TRUE(fs::is_empty(Desktop()));
    EXPECT_FALSE(Form.LastCommandSucceeded());
}

// ---- the two halves of a command, stopping, refused paths, the Data folder -------------------

// Stops the command at the first report at which `Stop` holds.
class TStopWhen : public TProgressObserver {
public:
    explicit TStopWhen(std::function<bool()> stop) : Stop(std::move(stop)) {}
    void OnProgress(std::int64_t, std::int64_t) override { ++Reports; }
    bool CancelRequested() override { return Stop(); }
    std::function<bool()> Stop;
    int Reports = 0;
};

// Recorded and replayed, a command shows the fake window exactly what it shows when run in
// one piece.
TEST_F(FrameTest, ARecordedRunReplaysToTheSameWindow) {
    const Bytes input = MakeData(DataKind::Text, 150000, 21);
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.Name);
        AddSample("Sample.txt", input);
        Window.Log.clear();
        Window.Messages.clear();
        (Form.*c.Click)();
        const FakeWindow direct = Window;

        const TCommand command = static_cast<TCommand>(&c - kCommands + 1);
        Window.Log.clear();
        Window.Messages.clear();
        ASSERT_TRUE(Form.StartCommand(command));
        TRecordedWindowOps recorded(Window);
        Form.RunCommand(command, recorded);
        EXPECT_EQ(Window.Log, (std::vector<std::string>{"Label4", "Label5", "Dialog"}));
        recorded.Replay(Window);
        EXPECT_EQ(Window.Log, direct.Log);
        EXPECT_EQ(Window.Labels[TLabel::Label2], direct.Labels.at(TLabel::Label2));
        EXPECT_EQ(Window.Panes, direct.Panes);
        ASSERT_EQ(Window.Messages.size(), 1u);
        EXPECT_EQ(Window.Messages[0].substr(0, 60), direct.Messages[0].substr(0, 60));
    }
}

// A stop after the .enc file was written removes the files of its run and puts back those the
// run before it had left (another input's, here), byte for byte and with nothing kept beside
// them; without former files it leaves none. The coders then give the same files as ever.
TEST_F(FrameTest, AStoppedCommandLeavesTheFilesOfTheRunBeforeIt) {
    const Bytes input = MakeData(DataKind::Text, 200000, 22);
    const Bytes former = MakeData(DataKind::Text, 7000, 28);
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(Root / "bin" / "Data"))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    for (const Command& c : kCommands) {
        AddSample("Sample.txt", input);
        Window.Messages.clear();
        (Form.*c.Click)();
        ASSERT_EQ(Window.Messages.size(), 1u);
        const Bytes enc = ReadFile(Data("Sample.enc"));
        const Bytes dec = ReadFile(Data("Sample.dec"));
        for (const bool withFormer : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (withFormer ? ", former files" : ", none"));
            fs::remove(Data("Sample.enc"));
            fs::remove(Data("Sample.dec"));
            Bytes formerEnc, formerDec;
            if (withFormer) {
                AddSample("Sample.txt", former);
                (Form.*c.Click)();
                formerEnc = ReadFile(Data("Sample.enc"));
                formerDec = ReadFile(Data("Sample.dec"));
                AddSample("Sample.txt", input);
            }
            const std::vector<std::string> before = names();

            const TCommand command = static_cast<TCommand>(&c - kCommands + 1);
            // In the decoding: NAME.enc holds the new run's bytes.
            TStopWhen stop([&] {
                return fs::exists(Data("Sample.enc")) && ReadFile(Data("Sample.enc")) == enc;
            });
            Form.SetObserver(&stop);
            ASSERT_TRUE(Form.StartCommand(command));
            TRecordedWindowOps recorded(Window);
            EXPECT_THROW(Form.RunCommand(command, recorded), ECancelled);
            Form.SetObserver(nullptr);
            EXPECT_GT(stop.Reports, 2);
            EXPECT_EQ(names(), before);
            if (withFormer) {
                EXPECT_EQ(ReadFile(Data("Sample.enc")), formerEnc);
                EXPECT_EQ(ReadFile(Data("Sample.dec")), formerDec);
            }
            // The stopped run's memory is given back.
            EXPECT_EQ(Form.Huffman()->InStream().Size(), 0);
            EXPECT_EQ(Form.SlideDic()->OutStream().Size(), 0);
            EXPECT_EQ(Form.Compressor()->InStream().Size(), 0);
        }
        Window.Messages.clear();
        (Form.*c.Click)();
        EXPECT_EQ(ReadFile(Data("Sample.enc")), enc);
        EXPECT_EQ(ReadFile(Data("Sample.dec")), dec);
        EXPECT_TRUE(Form.LastCommandSucceeded());
    }
}

// A file larger than the Huffman and LZ77 coders take is refused by its size, before a byte is
// read, with the coder's own message; only the captions have changed. The block coder takes
// any size. (The file is sparse: it takes no room on the disk.)
TEST_F(FrameTest, AFileTooLargeForTheCoderIsRefusedBeforeLoading) {
    const std::string big = Data("Big.txt");
    { std::ofstream(big, std::ios::binary).put('x'); }
    fs::resize_file(big, std::uintmax_t{1} << 30);
    Window.Choice = big;
    for (Handler click : {&TFrameForm::Button1Click, &TFrameForm::Button2Click,
                          &TFrameForm::Button3Click, &TFrameForm::Button4Click}) {
        Window.Log.clear();
        EXPECT_FALSE(RunEvent(Window, [&] { (Form.*click)(); }));
        EXPECT_EQ(Window.Errors.back(),
                  "Data error .  Input of 1073741824 bytes or more can not be encoded .");
        EXPECT_EQ(Window.Log, (std::vector<std::string>{"Label4", "Label5", "Dialog", "Error"}));
        EXPECT_EQ(Form.Huffman()->InStream().Size(), 0);
        EXPECT_EQ(Form.SlideDic()->InStream().Size(), 0);
    }
    EXPECT_FALSE(fs::exists(Data("Big.enc")));
}

// A save cut short (here by a file size limit, as by a full disk) leaves the former .enc file
// and no temporary beside it, and the command ends with the write error.
TEST_F(FrameTest, ASaveCutShortLeavesTheFormerFile) {
    AddSample("Sample.txt", MakeData(DataKind::Text, 3000, 26));
    Form.Button1Click();
    const Bytes former = ReadFile(Data("Sample.enc"));
    AddSample("Sample.txt", MakeData(DataKind::Random, 300000, 27)); // stored: 300 KB
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    void (*const oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ran = RunEvent(Window, [&] { Form.Button1Click(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ran);
    EXPECT_EQ(Window.Errors.back(), "ファイル " + Data("Sample.enc") + " に書き込めません.");
    EXPECT_EQ(ReadFile(Data("Sample.enc")), former);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Root / "bin" / "Data"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sample.dec", "Sample.enc", "Sample.txt"}));
}

// Devices, FIFOs and folders are refused with the file-open error before anything is read;
// only the captions have changed.
TEST_F(FrameTest, APathThatIsNoRegularFileGetsTheFileOpenError) {
    const std::string fifo = (Root / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& chosen : {std::string("/dev/zero"), fifo, Data("")}) {
        SCOPED_TRACE(chosen);
        Window.Choice = chosen;
        Window.Log.clear();
        EXPECT_FALSE(RunEvent(Window, [&] { Form.Button5Click(); }));
        EXPECT_EQ(Window.Errors.back(), "ファイル " + chosen + " は開けません.");
        EXPECT_EQ(Window.Log, (std::vector<std::string>{"Label4", "Label5", "Dialog", "Error"}));
    }
}

TEST_F(ArchiveDemoTest, AStoppedArchiveDemonstrationLeavesNothingOnTheDesktop) {
    AddSampleTree();
    WriteFile(Data("Large.txt"), MakeData(DataKind::Text, 900000, 23));
    TStopWhen inBuild([] { return true; });
    TStopWhen inRestore([&] { return fs::exists(Desktop() / "Large.cps"); });
    for (TStopWhen* stop : {&inBuild, &inRestore}) {
        SCOPED_TRACE(stop == &inBuild ? "build" : "restore");
        Form.SetObserver(stop);
        ASSERT_TRUE(Form.StartCommand(TCommand::Archiver));
        TRecordedWindowOps recorded(Window);
        EXPECT_THROW(Form.RunCommand(TCommand::Archiver, recorded), ECancelled);
        EXPECT_TRUE(fs::is_empty(Desktop()));
    }
    Form.SetObserver(nullptr);
    Form.Button6Click();
    EXPECT_TRUE(Form.LastCommandSucceeded());
    EXPECT_TRUE(fs::exists(Desktop() / "Large.cps"));
}

// The Data folder: beside the executable in the build tree; the user's copy of the installed
// samples for an installed program.
TEST_F(FrameTest, TheDataFolderIsBesideTheExecutableOrTheUsersOwn) {
    const fs::path user = Root / "xdg";
    ::setenv("XDG_DATA_HOME", user.c_str(), 1);
    const std::string beside = (Root / "bin" / "Data").string();
    EXPECT_EQ(Form.DataFolder(), beside);
    fs::remove_all(beside);
    EXPECT_EQ(Form.DataFolder(), beside); // nothing installed: the old folder, missing

    // An installed layout: prefix/bin/cpsdemo and prefix/share/cps/Data.
    const fs::path installed = Root / "share" / "cps" / "Data";
    fs::create_directories(installed / "Data2");
    WriteFile(installed / "Sample.txt", MakeData(DataKind::Text, 100, 24));
    WriteFile(installed / "Data2" / "a.pas", MakeData(DataKind::Text, 50, 25));
    const fs::path own = user / "cps" / "Data";
    EXPECT_EQ(Form.DataFolder(), own.string());
    EXPECT_EQ(ReadFile(own / "Data2" / "a.pas"), ReadFile(installed / "Data2" / "a.pas"));
    // Filled once: the user's changes stay.
    WriteFile(own / "Sample.txt", Bytes{1, 2, 3});
    EXPECT_EQ(Form.DataFolder(), own.string());
    EXPECT_EQ(ReadFile(own / "Sample.txt"), (Bytes{1, 2, 3}));

    ::unsetenv("XDG_DATA_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", (Root / "home").c_str(), 1);
    EXPECT_EQ(UserDataFolder(), (Root / "home" / ".local" / "share" / "cps" / "Data").string());
    ::setenv("HOME", home.c_str(), 1);
}

// A read-only install (folders of mode 555, files of 444, as in read-only stores): the user's
// copy is the user's own, writable, whatever the modes it was copied from; a folder left empty
// (as a failed copy used to leave it) or partial is refilled, once. The modes are what is
// checked here: as root the copy could be written into anyway (cli_demo_test runs the case as
// an ordinary user).
TEST_F(FrameTest, AReadOnlyInstallGivesTheUserAWritableCopy) {
    const fs::path user = Root / "xdg";
    ::setenv("XDG_DATA_HOME", user.c_str(), 1);
    fs::remove_all(Root / "bin" / "Data");
    const fs::path installed = Root / "share" / "cps" / "Data";
    fs::create_directories(installed / "Data2");
    WriteFile(installed / "Sample.txt", MakeData(DataKind::Text, 3000, 29));
    WriteFile(installed / "Data2" / "a.pas", MakeData(DataKind::Text, 500, 30));
    const auto setModes = [&](fs::perms folders, fs::perms files) {
        fs::permissions(installed / "Sample.txt", files);
        fs::permissions(installed / "Data2" / "a.pas", files);
        fs::permissions(installed / "Data2", folders);
        fs::permissions(installed, folders);
    };
    using P = fs::perms;
    setModes(P::owner_read | P::owner_exec | P::group_read | P::group_exec | P::others_read |
                 P::others_exec,
             P::owner_read | P::group_read | P::others_read);

    const fs::path own = user / "cps" / "Data";
    const auto writable = [](const fs::path& p, bool folder) {
        const P mode = fs::status(p).permissions();
        const P wanted = folder ? P::owner_all : P::owner_read | P::owner_write;
        return (mode & wanted) == wanted;
    };
    const auto expectWholeAndWritable = [&] {
        EXPECT_EQ(ReadFile(own / "Sample.txt"), ReadFile(installed / "Sample.txt"));
        EXPECT_EQ(ReadFile(own / "Data2" / "a.pas"), ReadFile(installed / "Data2" / "a.pas"));
        EXPECT_TRUE(writable(own, true));
        EXPECT_TRUE(writable(own / "Data2", true));
        EXPECT_TRUE(writable(own / "Sample.txt", false));
        EXPECT_TRUE(writable(own / "Data2" / "a.pas", false));
    };
    EXPECT_EQ(Form.DataFolder(), own.string());
    expectWholeAndWritable();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(user / "cps"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".Data.filled", "Data"})); // no partial left

    // Left empty, or partial: refilled.
    const fs::path mark = user / "cps" / ".Data.filled";
    fs::remove_all(own);
    fs::remove(mark);
    fs::create_directory(own);
    EXPECT_EQ(Form.DataFolder(), own.string());
    expectWholeAndWritable();
    fs::remove(own / "Data2" / "a.pas");
    WriteFile(own / "Sample.txt", Bytes{1, 2, 3}); // the user's change stays
    fs::remove(mark);
    Form.DataFolder();
    EXPECT_EQ(ReadFile(own / "Data2" / "a.pas"), ReadFile(installed / "Data2" / "a.pas"));
    EXPECT_EQ(ReadFile(own / "Sample.txt"), (Bytes{1, 2, 3}));
    // Once filled whole, a sample the user removed stays removed.
    fs::remove(own / "Data2" / "a.pas");
    Form.DataFolder();
    EXPECT_FALSE(fs::exists(own / "Data2" / "a.pas"));

    setModes(P::owner_all, P::owner_read | P::owner_write); // for the clean-up
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace cps
