// The 図 window's binding, on Qt's offscreen platform with the real main window (its dialog and
// message boxes answered by the test): Ctrl+G opens it after a command and it draws the views
// of that command (the sizes of every stage are the command's own, the second stage's output is
// the .enc file the command wrote), the step modes advance, hovering over a byte of a match shows
// the match and its source, it follows the next command while open, and attaching it moved or
// changed no control of the main window.
#include "gui/qt_view_window.h"

#include "gui/qt_frame_window.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;

class TAnsweredWindow : public TQtFrameWindow {
public:
    std::string Exe, Answer;
    std::vector<std::string> Messages;
    bool RunFileDialog() override {
        SetOpenDialogFileName(Answer);
        return true;
    }
    void ShowMessage(const std::string& t) override { Messages.push_back(t); }
    void ShowError(const std::string& t) override { Messages.push_back("error: " + t); }
    std::string ExePath() const override { return Exe; }
};

QStringList TabTitles(const TQtViewWindow& views) {
    QStringList titles;
    for (int i = 0; i < views.Tabs()->count(); ++i) titles << views.Tabs()->tabText(i);
    return titles;
}

QString Text(QWidget* page, const char* name) {
    return page->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

void Press(QWidget* page, const char* button) {
    page->findChild<QPushButton*>(QString::fromLatin1(button))->click();
}

TEST(ViewWindow, FollowsTheCommandsAndSteps) {
    const fs::path root = fs::temp_directory_path() / ("cps_views_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Data");
    const fs::path file = root / "Data" / "Sample.txt";
    const auto bytes = testing::MakeData(testing::DataKind::Text, 3000, 5);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    TAnsweredWindow window;
    window.Exe = (root / "cpsdemo").string();
    window.Answer = file.string();
    window.show();
    QApplication::processEvents();
    std::vector<QRect> before;
    for (QObject* child : window.children())
        if (auto* w = qobject_cast<QWidget*>(child)) before.push_back(w->geometry());
    TQtViewWindow* views = AttachViewWindow(window);
    std::vector<QRect> after;
    for (QObject* child : window.children())
        if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && w != views)
            after.push_back(w->geometry());
    EXPECT_EQ(before, after);
    for (TPane p : {TPane::RichEdit1, TPane::RichEdit2})
        EXPECT_EQ(window.Pane(p)->contextMenuPolicy(), Qt::CustomContextMenu);

    // LZ77 + Huffman, then Ctrl+G.
    window.Button(3)->click();
    window.WaitForCommand();
    ASSERT_EQ(window.Messages.size(), 1u);
    EXPECT_FALSE(views->isVisible()); // opened only when asked for
    QAction* show = window.findChild<QAction*>(QStringLiteral("ShowViewsAction"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    show->trigger();
    EXPECT_TRUE(views->isVisible());
    views->WaitForViews();
    ASSERT_NE(views->Drawn(), nullptr);
    const views::TRunViews& run = *views->Drawn();
    ASSERT_EQ(run.Stages.size(), 2u);
    EXPECT_EQ(run.Stages[0].InputBytes, 3000);
    EXPECT_EQ(run.Stages[1].InputBytes, run.Stages[0].OutputBytes);
    EXPECT_EQ(run.Stages[1].OutputBytes,
              static_cast<std::int64_t>(fs::file_size(root / "Data" / "Sample.enc")));
    EXPECT_EQ(TabTitles(*views),
              QStringList({"ファイル : トークン", "ファイル : 分布", "ファイル : ビット/バイト",
                           "ファイル : LZ77 手順", "LZ77 の出力 : ハフマン木",
                           "LZ77 の出力 : 符号長", "LZ77 の出力 : ハフマン手順"}));
    // The token map holds the window's tokens; the LZ77 view's token count is the step model's.
    ASSERT_TRUE(run.Stages[0].LZ77 && run.Stages[0].Steps);
    EXPECT_EQ(run.Stages[0].LZ77->Tokens,
              static_cast<std::int64_t>(run.Stages[0].Steps->Tokens.size()));
    EXPECT_TRUE(Text(views->Tabs()->widget(0), "PageText")
                    .startsWith(QStringLiteral("トークン %1 個")
                                    .arg(QLocale(QLocale::Japanese)
                                             .toString(static_cast<qlonglong>(
                                                 run.Stages[0].LZ77->Tokens)))));
    EXPECT_TRUE(views->Heading()->text().contains(QString::fromStdString(file.string())));

    // The LZ77 step mode: the first step, the next one, the end.
    QWidget* lz77 = views->Tabs()->widget(3);
    EXPECT_EQ(Text(lz77, "StepCount"),
              QStringLiteral("手順 1 / %1").arg(run.Stages[0].Steps->Steps.size()));
    EXPECT_TRUE(Text(lz77, "StepText").startsWith(QStringLiteral("手順 1 : 位置 0 から")));
    Press(lz77, "NextStep");
    EXPECT_TRUE(Text(lz77, "StepCount").startsWith(QStringLiteral("手順 2 / ")));
    EXPECT_TRUE(Text(lz77, "StepText").startsWith(QStringLiteral("手順 2 : 位置 1 から")));
    Press(lz77, "LastStep");
    EXPECT_TRUE(Text(lz77, "StepText").startsWith(QStringLiteral("完了 : 3,000 バイトを")));

    // Hovering over a byte of the first match names the match and its source.
    const views::TLZ77Steps& steps = *run.Stages[0].Steps;
    const auto match = std::find_if(steps.Tokens.begin(), steps.Tokens.end(),
                                    [](const views::TLZ77StepToken& t) { return t.Length > 0; });
    ASSERT_NE(match, steps.Tokens.end());
    auto* view = lz77->findChild<QGraphicsView*>();
    views->Tabs()->setCurrentIndex(3);
    QApplication::processEvents();
    QGraphicsItem* cell = nullptr;
    for (QGraphicsItem* item : view->scene()->items())
        if (item->data(1).isValid() && item->data(1).toInt() == match->Pos + 1) cell = item;
    ASSERT_NE(cell, nullptr);
    view->centerOn(cell);
    const QPoint at = view->mapFromScene(cell->sceneBoundingRect().center());
    QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_EQ(views->Details()->text(),
              QStringLiteral("位置 %1 : %2  一致 : 位置 %3 から長さ %4、距離 %5、%6 "
                             "ビット。元は位置 %7 .. %8、手順 %9")
                  .arg(match->Pos + 1)
                  .arg(QString::fromStdString(views::ByteLabel(
                      bytes[static_cast<std::size_t>(match->Pos + 1)], views::TTextKind::kBytes)))
                  .arg(match->Pos)
                  .arg(match->Length)
                  .arg(match->Distance)
                  .arg(match->Bits)
                  .arg(match->Pos - match->Distance)
                  .arg(match->Pos - match->Distance + match->Length - 1)
                  .arg(views::StepAt(steps, match->Pos) + 1));

    // The token map's next window: the views are made again from there, on the same page.
    const std::int64_t next = run.Stages[0].LZ77->Window.Next;
    ASSERT_GT(next, 0);
    views->Tabs()->setCurrentIndex(0);
    Press(views->Tabs()->widget(0), "NextWindow");
    views->WaitForViews();
    EXPECT_EQ(views->Tabs()->currentIndex(), 0);
    EXPECT_EQ(views->Drawn()->Stages[0].LZ77->Window.From, next);
    EXPECT_TRUE(
        Text(views->Tabs()->widget(0), "PageText")
            .contains(QStringLiteral("位置 %1 .. ")
                          .arg(QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(next)))));

    // While open it follows the next command: Huffman.
    window.Button(1)->click();
    window.WaitForCommand();
    views->WaitForViews();
    EXPECT_EQ(TabTitles(*views), QStringList({"ハフマン木", "符号長", "ハフマン手順"}));
    ASSERT_EQ(views->Drawn()->Stages.size(), 1u);
    const views::THuffmanMergeSteps& merges = *views->Drawn()->Stages[0].Merges;
    QWidget* huffman = views->Tabs()->widget(2);
    EXPECT_EQ(Text(huffman, "StepCount"), QStringLiteral("併合 1 / %1").arg(merges.Merges.size()));
    Press(huffman, "NextStep");
    Press(huffman, "NextStep");
    EXPECT_EQ(Text(huffman, "StepCount"), QStringLiteral("併合 3 / %1").arg(merges.Merges.size()));
    EXPECT_TRUE(
        Text(huffman, "StepText")
            .startsWith(
                QStringLiteral("併合 3 / %1 : 作業リストの最後の二つ").arg(merges.Merges.size())));
    Press(huffman, "LastStep");
    EXPECT_TRUE(Text(huffman, "StepText").startsWith(QStringLiteral("完成 : 根 #")));

    // Closed, it remembers the next command and computes its views when opened again; a file
    // gone by then gets the file's error, and no page of the older run stays.
    views->close();
    window.Button(2)->click();
    window.WaitForCommand();
    EXPECT_FALSE(views->Busy());
    fs::remove(file);
    show->trigger();
    views->WaitForViews();
    EXPECT_EQ(views->Tabs()->count(), 0);
    EXPECT_EQ(views->Drawn(), nullptr);
    EXPECT_TRUE(views->Heading()->text().contains(QStringLiteral("作れませんでした")))
        << views->Heading()->text().toStdString();

    views->close();
    window.close();
    fs::remove_all(root);
}

} // namespace
} // namespace cps

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
