// The Qt binding of the window: layout and settings of the controls, a button pressed with the
// dialog answered by the test, the error box, a preset, the close; the worker thread (the
// event loop turns, a stop leaves nothing, a close during a run), labels beneath the buttons,
// Tab out of the panes, drops, Qt's translations, the dialog's listing. Runs on Qt's offscreen
// platform; the file-open dialog and the message boxes are replaced by overriding their window
// operations, everything else is the real window.
#include "gui/qt_frame_window.h"

#include "cps/compress.h"
#include "frame/frame_form.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;

class TestWindow : public TQtFrameWindow {
public:
    // SetUp points this into the temporary directory. Nothing creates a file there, since only the
    // path is reported.
    std::string Exe;
    std::string Answer; // empty: the dialog is cancelled
    std::vector<std::string> Messages, Errors;

    bool RunFileDialog() override {
        if (Answer.empty()) return false;
        SetOpenDialogFileName(Answer);
        return true;
    }
    void ShowMessage(const std::string& t) override { Messages.push_back(t); }
    void ShowError(const std::string& t) override { Errors.push_back(t); }
    std::string ExePath() const override { return Exe; }

    // Run on the worker thread at each report of a command; HoldUntilStopped keeps the command
    // at its first report until a stop is asked for, so a run lasts as long as the test wants,
    // on any machine.
    std::function<void()> Gate;
    void HoldUntilStopped() {
        Gate = [this] {
            while (!CancelAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }

protected:
    void WorkerReport() override {
        if (Gate) Gate();
    }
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
    // Presses a button and waits until its command has ended and shown its results.
    void Click(int button) {
        Window.Button(button)->click();
        Window.WaitForCommand();
    }
    fs::path WriteSample(const std::string& name, std::size_t size, std::uint64_t seed) {
        const fs::path file = Root / "Data" / name;
        const auto bytes = testing::MakeData(testing::DataKind::Text, size, seed);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    fs::path Root;
    // A member of the fixture, so each test starts with a new window, default settings and empty
    // records. It is built before SetUp runs and needs the QApplication from main to exist
    // already.
    TestWindow Window;
};

TEST_F(WindowTest, ControlsSitWhereTheFormPutsThem) {
    EXPECT_EQ(Window.windowTitle().toStdString(), "ハフマン符号やLZ77符号による圧縮");
    // Each rect is x, y, width, height: Button1 at 224 with width 57 ends before 281, which leaves
    // 7 pixels up to Button2 at 288.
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
    // Only the position is compared, because a label's size follows its caption and font.
    for (const auto& [l, at] : labels) {
        EXPECT_EQ(Window.Label(l)->pos(), at);
        // pixelSize() gives -1 for a font sized in points, so this also checks that the size was
        // set in pixels.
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
    // Compares 13 neighbouring pairs of the 14 widgets; the step from Button6 back to Button1 is
    // not checked.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        // Skip the panes' and edits' own children (viewport, scroll bars) and the labels.
        QWidget* next = order[i]->nextInFocusChain();
        // The focus chain is a ring, so a missing widget cannot make this loop endless: at the
        // latest it stops at order[i] itself, and the comparison then fails.
        while (next->parentWidget() != &Window || next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << i;
    }
}

// The window is fitted once shown and once more when its frame is known.
void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool SmallScreenNow(QWidget& w) {
    return w.screen()->availableGeometry().height() < 656;
}

// Where the screen holds it, the window's outer frame is exactly as specified (undecorated,
// its client area is what the assumed decoration leaves) and nothing scrolls.
TEST_F(WindowTest, TheWindowKeepsItsGeometryWhereTheScreenHoldsIt) {
    if (SmallScreenNow(Window)) GTEST_SKIP() << "the screen is too small for the window";
    Settle();
    if (Window.frameGeometry() == Window.geometry())
        EXPECT_EQ(Window.geometry(), QRect(205, 81, 626, 622));
    else
        EXPECT_EQ(Window.frameGeometry(), QRect(205, 81, 634, 656));
    EXPECT_FALSE(Window.findChild<QScrollBar*>(QStringLiteral("ScrollBarV"))->isVisible());
    EXPECT_FALSE(Window.findChild<QScrollBar*>(QStringLiteral("ScrollBarH"))->isVisible());
    EXPECT_EQ(Window.Button(1)->geometry(), QRect(224, 4, 57, 25));
}

// On a screen of 1024 x 600 (window_test_small_screen) the window fits the screen, its controls
// keep their sizes and scroll, and the focus brings the control that takes it into view.
class SmallScreen : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!SmallScreenNow(Window)) GTEST_SKIP() << "the screen holds the window";
        Settle();
    }
};

TEST_F(SmallScreen, TheWindowFitsTheScreenAndItsControlsScroll) {
    EXPECT_TRUE(Window.screen()->availableGeometry().contains(Window.frameGeometry()))
        << Window.frameGeometry().height();
    auto* bar = Window.findChild<QScrollBar*>(QStringLiteral("ScrollBarV"));
    ASSERT_TRUE(bar->isVisible());
    QPlainTextEdit* bottom = Window.Pane(TPane::RichEdit2);
    EXPECT_EQ(bottom->size(), QSize(593, 185));
    EXPECT_GT(bottom->geometry().bottom(), bar->height()); // beyond the view at first

    bottom->setFocus(Qt::TabFocusReason);
    EXPECT_LE(bottom->geometry().bottom() + 1, bar->height());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bottom->geometry().left(), 16);
    Window.Button(1)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(Window.Button(1)->geometry(), QRect(224, 4, 57, 25));
}

TEST_F(WindowTest, PaneFontIsFixedPitchWithDoubleWidthJapanese) {
    const auto [proportional, fixed] = InstallFontSubstitutes();
    // An empty fixed family means there is no font to measure, so the test is skipped instead of
    // failing on such a machine.
    if (fixed.isEmpty()) GTEST_SKIP() << "no Japanese font installed";
    const QFontMetrics metrics(Window.Pane(TPane::RichEdit1)->font());
    // If 'a' advances 8 pixels, the kana must advance exactly 16, otherwise columns that mix the
    // two would not line up.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("あ")), 2 * metrics.horizontalAdvance('a'));
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("=")), metrics.horizontalAdvance('W'));
    // QFontInfo reports the family actually matched, while QFont::family() would only repeat the
    // one requested.
    EXPECT_EQ(QFontInfo(Window.Pane(TPane::RichEdit1)->font()).family(), fixed);
    EXPECT_EQ(QFontInfo(Window.Label(TLabel::Label1)->font()).family(), proportional);
}

TEST_F(WindowTest, PressingHuffmanRunsTheRoundTripIntoTheLabels) {
    const fs::path file = Root / "Data" / "Sample.txt";
    std::ofstream(file)
        << "いろはにほへと ちりぬるを わかよたれそ つねならむ abracadabra abracadabra\n";
    const auto size = fs::file_size(file);
    Window.Answer = file.string();
    Click(1);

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
    Click(2);
    EXPECT_EQ(Text(TLabel::Label4), frame_text::kLZ77Caption4);
    EXPECT_EQ(Window.Messages.size(), 1u);
}

TEST_F(WindowTest, AnExceptionLeavingAHandlerGoesToTheErrorBox) {
    Window.Answer = (Root / "none.txt").string();
    Click(5);
    EXPECT_EQ(Window.Errors,
              std::vector<std::string>{"ファイル " + Window.Answer + " は開けません."});
    EXPECT_TRUE(Window.Messages.empty());
    EXPECT_EQ(ApplicationTitle(QCoreApplication::applicationFilePath().toStdString()),
              "Window_test");
}

TEST_F(WindowTest, RadioButtonsAreOneGroupAndRetuneTheCoders) {
    // Button 3 starts out checked, so pressing 1 first makes both presses real changes of
    // selection.
    Window.RadioButton(1)->click();
    EXPECT_TRUE(Window.RadioButton(1)->isChecked());
    EXPECT_FALSE(Window.RadioButton(3)->isChecked());
    EXPECT_EQ(Window.Form().SlideDic()->SearchMode(), 3);
    // The archiver holds a compressor of its own, so the setting has to reach that one as well as
    // the form's coders.
    EXPECT_EQ(Window.Form().Archiver()->Compressor().SlideDic().DicSize(), 32768);
    Window.RadioButton(3)->click();
    EXPECT_EQ(Window.Form().Compressor()->SlideDic().DicSize(), 65536);
    EXPECT_EQ(Window.Form().SlideDic()->LazyCount(), 1);
}

TEST_F(WindowTest, ClosingFreesTheWorkers) {
    // Shows that the workers existed beforehand, without which the null checks after the close
    // would prove nothing.
    EXPECT_NE(Window.Form().Huffman(), nullptr);
    Window.close();
    EXPECT_EQ(Window.Form().Huffman(), nullptr);
    EXPECT_EQ(Window.Form().Archiver(), nullptr);
    Window.Button(1)->click(); // a late event reaches no freed worker
    EXPECT_TRUE(Window.Errors.empty());
}

// After a file of 1.5 MB, Label1's caption reaches under the Huffman button: the button is
// still what lies under every one of its points, and the caption is whole.
TEST_F(WindowTest, LabelsNeverCoverOrTakeClicksFromTheButtons) {
    Window.Answer = WriteSample("Big.txt", 1500000, 31).string();
    Click(1);
    ASSERT_EQ(Window.Messages.size(), 1u);
    QLabel* label1 = Window.Label(TLabel::Label1);
    ASSERT_GT(label1->geometry().right(), Window.Button(1)->x()); // the overlap is real
    EXPECT_EQ(label1->width(), label1->sizeHint().width());
    // A caption as long as that of a file of 100 MB or more runs under Archiver.
    Window.SetLabelCaption(TLabel::Label2, std::string(frame_text::kLabel2) +
                                               "123456789 バイト ( 圧縮率 : 100.0 % )");
    ASSERT_GT(Window.Label(TLabel::Label2)->geometry().right(), Window.Button(6)->x());
    for (int n = 1; n <= 6; ++n) {
        const QRect r = Window.Button(n)->geometry();
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                ASSERT_EQ(Window.childAt(x, y), Window.Button(n)) << n << " at " << x << "," << y;
    }
}

TEST_F(WindowTest, TabLeavesThePanes) {
    QApplication::setActiveWindow(&Window);
    Window.Pane(TPane::RichEdit1)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Window.Pane(TPane::RichEdit1));
    const auto tab = [] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    };
    tab();
    EXPECT_EQ(QApplication::focusWidget(), Window.Pane(TPane::RichEdit2));
    tab();
    EXPECT_EQ(QApplication::focusWidget(), Window.Button(2));
    EXPECT_EQ(Window.Pane(TPane::RichEdit1)->toPlainText().toStdString(), "RichEdit1");
    EXPECT_EQ(Window.Pane(TPane::RichEdit2)->toPlainText().toStdString(), "RichEdit2");
}

void SendKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(QApplication::focusWidget(), &release);
}

// At start Button1 has the focus and shows it; Return (or the keypad's Enter) presses the
// focused button; the presets are one tab stop, which Tab enters at the selected one.
TEST_F(WindowTest, TheKeyboardWorksAsOnTheDesktop) {
    QApplication::setActiveWindow(&Window);
    ASSERT_EQ(QApplication::focusWidget(), Window.Button(1));
    const QImage focused = Window.Button(1)->grab().toImage();
    Window.Button(2)->setFocus(Qt::OtherFocusReason);
    EXPECT_NE(Window.Button(1)->grab().toImage(), focused) << "the focus does not show";

    for (const auto& [key, mods] : {std::pair{Qt::Key_Return, Qt::NoModifier},
                                    std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
        Window.SetLabelCaption(TLabel::Label4, frame_text::kLabel4);
        Window.Button(2)->setFocus(Qt::TabFocusReason);
        SendKey(key, mods);   // the dialog is cancelled: the LZ77 captions are all that changes
        QElapsedTimer waited; // the button shows itself pressed for a moment first
        waited.start();
        while (Text(TLabel::Label4) == frame_text::kLabel4 && waited.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(Text(TLabel::Label4), frame_text::kLZ77Caption4) << key;
    }

    const auto tabFrom = [](QWidget* from, bool back) {
        from->setFocus(Qt::TabFocusReason);
        SendKey(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        return QApplication::focusWidget();
    };
    EXPECT_EQ(tabFrom(Window.Button(5), false), Window.RadioButton(3));
    EXPECT_EQ(tabFrom(Window.RadioButton(3), false), Window.Button(6));
    EXPECT_EQ(tabFrom(Window.Button(6), true), Window.RadioButton(3));
    Window.RadioButton(1)->click();
    EXPECT_EQ(tabFrom(Window.Button(5), false), Window.RadioButton(1));
    EXPECT_EQ(tabFrom(Window.RadioButton(1), false), Window.Button(6));
}

// The command runs on a worker: a timer keeps firing meanwhile, and a stop from it leaves no
// file of the run, no message and the window's texts as they were. The worker is held at its
// first report until the stop, so the run cannot end first.
TEST_F(WindowTest, ACommandKeepsTheEventLoopTurningAndAStopLeavesNothing) {
    Window.Answer = WriteSample("Large.txt", 300000, 32).string();
    const std::string label1 = Text(TLabel::Label1);
    Window.SetLabelCaption(TLabel::Label4, frame_text::kLZ77Caption4); // as a former LZ77 run
    Window.HoldUntilStopped();
    int ticksWhileRunning = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!Window.CommandRunning()) return;
        if (++ticksWhileRunning == 2) Window.CancelCommand();
    });
    timer.start(5);
    Window.Button(3)->click();
    EXPECT_TRUE(Window.CommandRunning());
    Window.WaitForCommand();
    Window.Gate = nullptr;
    EXPECT_GE(ticksWhileRunning, 2);
    EXPECT_FALSE(fs::exists(Root / "Data" / "Large.enc"));
    EXPECT_FALSE(fs::exists(Root / "Data" / "Large.dec"));
    EXPECT_TRUE(Window.Messages.empty());
    EXPECT_TRUE(Window.Errors.empty());
    EXPECT_EQ(Text(TLabel::Label1), label1);
    EXPECT_EQ(Text(TLabel::Label4), frame_text::kLZ77Caption4);
    EXPECT_EQ(Window.Edit(TEdit::Edit1)->text().toStdString(), "");

    // The window works as before afterwards.
    Window.Answer = WriteSample("Small.txt", 5000, 33).string();
    Click(3);
    ASSERT_EQ(Window.Messages.size(), 1u);
    EXPECT_EQ(Window.Messages[0].rfind("   エンコード並びにデコードは成功しました。", 0), 0u);
}

// Return on the progress dialog's focused 中止 presses it.
TEST_F(WindowTest, ReturnOnTheFocusedCancelButtonStopsTheRun) {
    Window.Answer = WriteSample("Large.txt", 300000, 40).string();
    Window.HoldUntilStopped();
    Window.Button(5)->click();
    QElapsedTimer waited; // the dialog shows after half a second of the run
    waited.start();
    while (Window.ProgressDialog() == nullptr && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_NE(Window.ProgressDialog(), nullptr);
    auto* cancel = Window.ProgressDialog()->findChild<QPushButton*>(QStringLiteral("CancelButton"));
    ASSERT_NE(cancel, nullptr);
    QApplication::setActiveWindow(Window.ProgressDialog());
    cancel->setFocus(Qt::TabFocusReason);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(cancel, &press);
    EXPECT_TRUE(Window.CancelAsked());
    Window.CancelCommand(); // ends the held run even when Return did not
    Window.WaitForCommand();
    Window.Gate = nullptr;
    EXPECT_FALSE(fs::exists(Root / "Data" / "Large.enc"));
    EXPECT_TRUE(Window.Messages.empty());
}

// 中止 once NAME.enc of the new run is written: the files of the run before stay as they were,
// and so do Edit2 and Label2, which name them.
TEST_F(WindowTest, AStopAfterTheEncodedFileLeavesTheFormerRunsFiles) {
    Window.Answer = WriteSample("Sample.txt", 3000, 36).string();
    Click(1);
    ASSERT_EQ(Window.Messages.size(), 1u);
    const fs::path enc = Root / "Data" / "Sample.enc", dec = Root / "Data" / "Sample.dec";
    const auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string formerEnc = bytes(enc), formerDec = bytes(dec);
    const std::string edit2 = Window.Edit(TEdit::Edit2)->text().toStdString();
    const std::string label2 = Text(TLabel::Label2);

    WriteSample("Sample.txt", 400000, 37);
    std::atomic<bool> stopped{false};
    Window.Gate = [&] { // in the decoding, stop and wait for the window to see it
        if (bytes(enc) == formerEnc) return;
        Window.CancelCommand();
        stopped = true;
    };
    Click(1);
    Window.Gate = nullptr;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(bytes(enc), formerEnc);
    EXPECT_EQ(bytes(dec), formerDec);
    EXPECT_EQ(Window.Edit(TEdit::Edit2)->text().toStdString(), edit2);
    EXPECT_EQ(Text(TLabel::Label2), label2);
    EXPECT_EQ(Window.Messages.size(), 1u);
}

// The program's event loop runs here: the close stops the command, the window closes once the
// worker has ended, and with the last window the loop, and so the program, ends.
TEST_F(WindowTest, ClosingDuringARunStopsItAndEndsTheProgram) {
    Window.Answer = WriteSample("Large.txt", 300000, 34).string();
    Window.HoldUntilStopped();
    Window.Button(5)->click();
    ASSERT_TRUE(Window.CommandRunning());
    bool visibleAfterClose = false;
    QTimer::singleShot(0, &Window, [&] {
        Window.close();
        visibleAfterClose = Window.isVisible(); // until the worker has stopped
    });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(2); }); // never reached
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(Window.isVisible());
    EXPECT_FALSE(Window.CommandRunning());
    EXPECT_EQ(Window.Form().Huffman(), nullptr);
    EXPECT_FALSE(fs::exists(Root / "Data" / "Large.enc"));
    EXPECT_TRUE(Window.Messages.empty());
}

// A file dropped on a coder button runs that command on it; dropped on an edit, nothing.
TEST_F(WindowTest, DroppingAFileOnACoderButtonRunsItsCommand) {
    const fs::path file = WriteSample("Dropped.txt", 3000, 35);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const auto drop = [&](QWidget* target) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        const bool accepted = enter.isAccepted();
        if (accepted) {
            QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton,
                               Qt::NoModifier);
            QApplication::sendEvent(target, &dropped);
        }
        QApplication::processEvents();
        Window.WaitForCommand();
        return accepted;
    };
    EXPECT_FALSE(drop(Window.Edit(TEdit::Edit1)));
    EXPECT_EQ(Window.Edit(TEdit::Edit1)->text().toStdString(), "");
    EXPECT_TRUE(Window.Messages.empty());

    EXPECT_TRUE(drop(Window.Button(2)));
    EXPECT_EQ(Window.Edit(TEdit::Edit1)->text().toStdString(), file.string());
    EXPECT_EQ(Window.OpenDialogFileName(), file.string());
    EXPECT_EQ(Text(TLabel::Label4), frame_text::kLZ77Caption4);
    EXPECT_TRUE(fs::exists(Root / "Data" / "Dropped.enc"));
    ASSERT_EQ(Window.Messages.size(), 1u);
}

// The dialog lists folders and regular files, also through links, and leaves out FIFOs,
// devices and links to them.
TEST_F(WindowTest, TheDialogListsNoDeviceFiles) {
    const fs::path folder = Root / "Listing";
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.txt") << "a";
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero");
    fs::create_symlink(folder / "a.txt", folder / "link.txt");
    const QString path = QString::fromStdString(folder.string());

    QFileDialog dialog(&Window);
    Window.PrepareOpenDialog(dialog);
    dialog.setDirectory(path);
    auto* files = dialog.findChild<QFileSystemModel*>();
    QAbstractProxyModel* listing = dialog.proxyModel();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(listing, nullptr);
    dialog.show();
    QStringList names;
    QElapsedTimer waited; // the listing is gathered on a thread of the model's own
    waited.start();
    while (!names.contains(QStringLiteral("sub")) && waited.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        const QModelIndex at = listing->mapFromSource(files->index(path));
        names.clear();
        for (int row = 0; row < listing->rowCount(at); ++row)
            names << listing->index(row, 0, at).data().toString();
    }
    names.sort();
    EXPECT_EQ(names.join(' ').toStdString(), "a.txt link.txt sub");
    dialog.hide();
}

// The boxes keep the message's blanks and line breaks, and wrap a long path within the box
// instead of cutting it off at its edge; Ctrl+C copies the message as it is.
TEST_F(WindowTest, MessageBoxesKeepBlanksAndWrapLongPaths) {
    const std::string message = SuccessMessage("12.3", "0.241 + 0.130 秒");
    QTextDocument document;
    document.setHtml(MessageBoxText(message));
    QString plain = QString::fromStdString(message);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(document.toPlainText().toStdString(), plain.toStdString());

    const std::string path = "/tmp/" + std::string(30, 'a') + "/" + std::string(150, 'b') + "/" +
                             std::string(120, 'c') + ".txt";
    const std::string text = "ファイル " + path + " は開けません.";
    TMessageBox box(QMessageBox::Critical, QStringLiteral("Window_test"), text, &Window);
    box.show();
    QApplication::processEvents();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(box.width(), box.screen()->availableGeometry().width());
    EXPECT_LE(label->geometry().right(), box.width());
    EXPECT_LE(label->minimumSizeHint().width(), label->width()) << "the label is cut off";
    EXPECT_GT(label->height(), 3 * QFontMetrics(label->font()).height()); // it wraps

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&box, &copy);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QString::fromStdString(text))) << copied.toStdString();
    box.hide();
}

// ---- under a real X server and window manager (run_under_wm.sh) ----------------------------

// The window on the xcb platform with a window manager: close requests come from outside the
// program, as a desktop user's do. Skipped on any other platform. With CPS_SCREENSHOTS set to a
// folder, the screen is saved there during the run.
class WindowManagerTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
            std::getenv("CPS_WM_TEST") == nullptr)
            GTEST_SKIP() << "needs an X server with a window manager (run_under_wm.sh)";
        ASSERT_TRUE(WaitFor([&] { return Exposed(&Window); }));
    }
    static bool Exposed(QWidget* w) {
        return w != nullptr && w->isVisible() && w->windowHandle() != nullptr &&
               w->windowHandle()->isExposed();
    }
    // Turns the event loop until `done` holds; false after 30 s (a safety net: nothing here
    // waits for a time to pass).
    template <class Done> static bool WaitFor(Done done) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 30000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }
    static std::string Id(QWidget* w) { return std::to_string(w->winId()); }
    static int Shell(const std::string& line) { return std::system(line.c_str()); }
    // Sends `line` now and again every two seconds while the command still runs: a key sent
    // in the moment after the window manager starts, or while it is busy, can be lost before
    // its key bindings are in place, and a close request that arrived is not repeated.
    void SendWhileRunning(const std::string& line) {
        ASSERT_EQ(Shell(line), 0) << line;
        auto* again = new QTimer(&Window);
        QObject::connect(again, &QTimer::timeout, &Window, [this, line, again] {
            if (Window.CommandRunning() && Window.ProgressDialog() != nullptr)
                Shell(line);
            else
                again->deleteLater();
        });
        again->start(2000);
    }
    // A Compress command held at its first report, with its progress dialog on the screen.
    void StartHeldRun() {
        Window.Answer = WriteSample("Large.txt", 300000, 38).string();
        Window.HoldUntilStopped();
        Window.Button(5)->click();
        ASSERT_TRUE(Window.CommandRunning());
        ASSERT_TRUE(WaitFor([&] { return Exposed(Window.ProgressDialog()); }));
    }
    void Screenshot(const std::string& name) {
        const char* folder = std::getenv("CPS_SCREENSHOTS");
        if (folder == nullptr) return;
        QApplication::processEvents();
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
    }
};

// The title bar's close button (openbox puts it at the right end of the title bar), the window
// manager's close request as a taskbar sends it, and Alt+F4 with the window active.
enum class CloseWay { TitleBar, WindowManager, AltF4 };

class ClosingUnderAWindowManager : public WindowManagerTest,
                                   public ::testing::WithParamInterface<CloseWay> {};

// Every way of closing the window during a run stops the command and closes the window, and
// with it the program's event loop ends; nothing of the run is left.
TEST_P(ClosingUnderAWindowManager, StopsTheRunAndCloses) {
    StartHeldRun();
    Screenshot("held-run");
    std::string line;
    switch (GetParam()) {
    case CloseWay::TitleBar: {
        const QRect frame = Window.frameGeometry();
        const int caption = Window.geometry().top() - frame.top();
        ASSERT_GT(caption, 8) << "no title bar";
        line = "xdotool mousemove --sync " + std::to_string(frame.right() - caption / 2) + " " +
               std::to_string(frame.top() + caption / 2) + " click 1";
        break;
    }
    case CloseWay::WindowManager:
        line = "wmctrl -i -c " + Id(&Window);
        break;
    case CloseWay::AltF4:
        line = "xdotool windowactivate --sync " + Id(&Window) + " key --clearmodifiers alt+F4";
        break;
    }
    SendWhileRunning(line);
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); }); // a safety net
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(Window.isVisible());
    EXPECT_FALSE(Window.CommandRunning());
    EXPECT_EQ(Window.Form().Huffman(), nullptr);
    EXPECT_FALSE(fs::exists(Root / "Data" / "Large.enc"));
    EXPECT_TRUE(Window.Messages.empty());
    EXPECT_TRUE(Window.Errors.empty());
}

std::string CloseWayName(const ::testing::TestParamInfo<CloseWay>& info) {
    static const char* const kNames[] = {"TitleBar", "WindowManager", "AltF4"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ClosingUnderAWindowManager,
                         ::testing::Values(CloseWay::TitleBar, CloseWay::WindowManager,
                                           CloseWay::AltF4),
                         CloseWayName);

// Alt+F4 on the progress dialog closes the program as it does on the window: the command
// stops, the window closes and the event loop ends, nothing of the run left.
TEST_F(WindowManagerTest, AltF4OnTheProgressDialogStopsTheRunAndCloses) {
    StartHeldRun();
    const std::string line = "xdotool windowactivate --sync " + Id(Window.ProgressDialog()) +
                             " key --clearmodifiers alt+F4";
    SendWhileRunning(line);
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(2); }); // a safety net
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(Window.isVisible());
    EXPECT_FALSE(Window.CommandRunning());
    EXPECT_FALSE(fs::exists(Root / "Data" / "Large.enc"));
    EXPECT_TRUE(Window.Messages.empty());
}

// Esc on the progress dialog is its 中止: the command stops, the dialog goes, the window stays
// as it was and runs the next command.
TEST_F(WindowManagerTest, EscOnTheProgressDialogStopsTheRunOnly) {
    StartHeldRun();
    const std::string line = "xdotool windowactivate --sync " + Id(Window.ProgressDialog()) +
                             " key --clearmodifiers Escape";
    SendWhileRunning(line);
    ASSERT_TRUE(WaitFor([&] { return !Window.CommandRunning(); }));
    Window.Gate = nullptr;
    EXPECT_TRUE(Window.isVisible());
    EXPECT_EQ(Window.ProgressDialog(), nullptr);
    EXPECT_FALSE(fs::exists(Root / "Data" / "Large.enc"));
    EXPECT_TRUE(Window.Messages.empty());
    Window.Answer = WriteSample("Small.txt", 5000, 39).string();
    Click(5);
    EXPECT_EQ(Window.Messages.size(), 1u);
}

// Qt's own texts: Japanese under a Japanese locale (when Qt's translations are installed),
// English under any other.
TEST(QtTranslations, JapaneseUnderAJapaneseLocaleOnly) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(InstallQtTranslations(*qApp));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const bool loaded = InstallQtTranslations(*qApp);
    QLocale::setDefault(saved);
    if (!loaded) GTEST_SKIP() << "Qt's Japanese translations are not installed";
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

} // namespace
} // namespace cps

int main(int argc, char** argv) {
    // Must come before the QApplication, whose constructor picks the platform plugin. A value
    // already in the environment is kept, so the tests can also be run on a real display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Widgets need a live application object, so it is created before the tests run and outlives
    // every fixture.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
