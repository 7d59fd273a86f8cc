// The Qt binding of the window: layout and settings of the controls, a button pressed with the
// dialog answered by the test, the error box, a preset, the close. Runs on Qt's offscreen
// platform; the file-open dialog and the message boxes are replaced by overriding their window
// operations, everything else is the real window.
#include "gui/qt_frame_window.h"

#include "cps/compress.h"
#include "frame/frame_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;

class TestWindow : public TQtFrameWindow {
public:
    std::string Exe;
    std::string Answer; // empty: the dialog is cancelled
    std::vector<std::string> Messages, Errors;

    bool ExecuteOpenDialog() override {
        if (Answer.empty()) return false;
        SetOpenDialogFileName(Answer);
        return true;
    }
    void ShowMessage(const std::string& t) override { Messages.push_back(t); }
    void ShowError(const std::string& t) override { Errors.push_back(t); }
    std::string ExePath() const override { return Exe; }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::temp_directory_path() / ("cps_window_" + std::to_string(::getpid()));
        fs::remove_all(Root);
        fs::create_directories(Root / "Data");
        Window.Exe = (Root / "cpsdemo").string();
        Window.show();
        QApplication::processEvents();
    }
    void TearDown() override {
        Window.close();
        fs::remove_all(Root);
    }
    std::string Text(TLabel l) const { return Window.Label(l)->text().toStdString(); }

    fs::path Root;
    TestWindow Window;
};

TEST_F(WindowTest, ControlsSitWhereTheFormPutsThem) {
    EXPECT_EQ(Window.windowTitle().toStdString(), "ハフマン符号やLZ77符号による圧縮");
    const struct {
        int n;
        QRect rect;
        const char* caption;
    } buttons[] = {{1, {224, 4, 57, 25}, "Huffman"},        {2, {288, 4, 41, 25}, "LZ77"},
                   {3, {336, 4, 97, 25}, "LZ77 + Huffman"}, {4, {440, 4, 97, 25}, "Huffman + LZ77"},
                   {5, {544, 4, 65, 25}, "Compress"},       {6, {544, 60, 65, 25}, "Archiver"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(Window.Button(b.n)->geometry(), b.rect) << b.caption;
        EXPECT_EQ(Window.Button(b.n)->text().toStdString(), b.caption);
    }
    const std::pair<TLabel, QPoint> labels[] = {{TLabel::Label1, {16, 14}},
                                                {TLabel::Label2, {16, 70}},
                                                {TLabel::Label3, {16, 126}},
                                                {TLabel::Label4, {16, 182}},
                                                {TLabel::Label5, {16, 398}}};
    for (const auto& [l, at] : labels) {
        EXPECT_EQ(Window.Label(l)->pos(), at);
        EXPECT_EQ(Window.Label(l)->font().pixelSize(), 15);
    }
    EXPECT_EQ(Text(TLabel::Label4), frame_text::kLabel4);
    EXPECT_EQ(Window.Edit(TEdit::Edit2)->geometry(), QRect(16, 92, 593, 20));
    for (TPane p : {TPane::RichEdit1, TPane::RichEdit2}) {
        QPlainTextEdit* pane = Window.Pane(p);
        EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(pane->font().pixelSize(), 16);
    }
    EXPECT_EQ(Window.Pane(TPane::RichEdit2)->geometry(), QRect(16, 416, 593, 185));
    EXPECT_EQ(Window.Pane(TPane::RichEdit1)->toPlainText().toStdString(), "RichEdit1");
    EXPECT_EQ(Window.RadioButton(1)->geometry(), QRect(408, 124, 73, 17));
    EXPECT_FALSE(Window.RadioButton(1)->isChecked());
    EXPECT_FALSE(Window.RadioButton(2)->isChecked());
    EXPECT_TRUE(Window.RadioButton(3)->isChecked());
    EXPECT_EQ(Window.RadioButton(3)->text().toStdString(), "圧縮率重視");

    // The tab order, from Button1 round the chain.
    const std::vector<QWidget*> order{Window.Button(1),
                                      Window.Edit(TEdit::Edit1),
                                      Window.Edit(TEdit::Edit2),
                                      Window.Edit(TEdit::Edit3),
                                      Window.Pane(TPane::RichEdit1),
                                      Window.Pane(TPane::RichEdit2),
                                      Window.Button(2),
                                      Window.Button(3),
                                      Window.Button(4),
                                      Window.Button(5),
                                      Window.RadioButton(1),
                                      Window.RadioButton(2),
                                      Window.RadioButton(3),
                                      Window.Button(6)};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        // Skip the panes' and edits' own children (viewport, scroll bars) and the labels.
        QWidget* next = order[i]->nextInFocusChain();
        while (next->parentWidget() != &Window || next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << i;
    }
}

TEST_F(WindowTest, PaneFontIsFixedPitchWithDoubleWidthJapanese) {
    const auto [proportional, fixed] = InstallFontSubstitutes();
    if (fixed.isEmpty()) GTEST_SKIP() << "no Japanese font installed";
    const QFontMetrics metrics(Window.Pane(TPane::RichEdit1)->font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("あ")), 2 * metrics.horizontalAdvance('a'));
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("=")), metrics.horizontalAdvance('W'));
    EXPECT_EQ(QFontInfo(Window.Pane(TPane::RichEdit1)->font()).family(), fixed);
    EXPECT_EQ(QFontInfo(Window.Label(TLabel::Label1)->font()).family(), proportional);
}

TEST_F(WindowTest, PressingHuffmanRunsTheRoundTripIntoTheLabels) {
    const fs::path file = Root / "Data" / "Sample.txt";
    std::ofstream(file)
        << "いろはにほへと ちりぬるを わかよたれそ つねならむ abracadabra abracadabra\n";
    const auto size = fs::file_size(file);
    Window.Answer = file.string();
    Window.Button(1)->click();

    EXPECT_EQ(Text(TLabel::Label1), "1) 対象ファイル : " + std::to_string(size) + " バイト");
    EXPECT_EQ(Text(TLabel::Label3),
              "3) 2) をデコード ( 複号化 ) したファイル : " + std::to_string(size) + " バイト");
    EXPECT_EQ(Text(TLabel::Label2).rfind("2) 1) をエンコード ( 符号化 ) したファイル : ", 0), 0u);
    EXPECT_EQ(Window.Edit(TEdit::Edit2)->text().toStdString(),
              (Root / "Data" / "Sample.enc").string());
    // A label sizes itself to its new caption.
    EXPECT_EQ(Window.Label(TLabel::Label1)->width(),
              Window.Label(TLabel::Label1)->sizeHint().width());
    EXPECT_TRUE(Window.Pane(TPane::RichEdit1)->toPlainText().startsWith("Index"));
    EXPECT_FALSE(Window.Pane(TPane::RichEdit1)->toPlainText().contains('\r'));
    ASSERT_EQ(Window.Messages.size(), 1u);
    EXPECT_EQ(Window.Messages[0].rfind("   エンコード並びにデコードは成功しました。", 0), 0u);
    EXPECT_TRUE(Window.Errors.empty());

    // The LZ77 command switches the captions even when the dialog is cancelled.
    Window.Answer.clear();
    Window.Button(2)->click();
    EXPECT_EQ(Text(TLabel::Label4), frame_text::kLZ77Caption4);
    EXPECT_EQ(Window.Messages.size(), 1u);
}

TEST_F(WindowTest, AnExceptionLeavingAHandlerGoesToTheErrorBox) {
    Window.Answer = (Root / "none.txt").string();
    Window.Button(5)->click();
    EXPECT_EQ(Window.Errors,
              std::vector<std::string>{"ファイル " + Window.Answer + " は開けません."});
    EXPECT_TRUE(Window.Messages.empty());
    EXPECT_EQ(ApplicationTitle(QCoreApplication::applicationFilePath().toStdString()),
              "Window_test");
}

TEST_F(WindowTest, RadioButtonsAreOneGroupAndRetuneTheCoders) {
    Window.RadioButton(1)->click();
    EXPECT_TRUE(Window.RadioButton(1)->isChecked());
    EXPECT_FALSE(Window.RadioButton(3)->isChecked());
    EXPECT_EQ(Window.Form().SlideDic()->SearchMode(), 3);
    EXPECT_EQ(Window.Form().Archiver()->Compressor().SlideDic().DicSize(), 32768);
    Window.RadioButton(3)->click();
    EXPECT_EQ(Window.Form().Compressor()->SlideDic().DicSize(), 65536);
    EXPECT_EQ(Window.Form().SlideDic()->LazyCount(), 1);
}

TEST_F(WindowTest, ClosingFreesTheWorkers) {
    EXPECT_NE(Window.Form().Huffman(), nullptr);
    Window.close();
    EXPECT_EQ(Window.Form().Huffman(), nullptr);
    EXPECT_EQ(Window.Form().Archiver(), nullptr);
    Window.Button(1)->click(); // a late event reaches no freed worker
    EXPECT_TRUE(Window.Errors.empty());
}

} // namespace
} // namespace cps

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
