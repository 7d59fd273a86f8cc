// TQtViewWindow: the 図 window, a second top-level window that draws what the coders of the
// last command decided, as a thin binding over the toolkit-free view models of src/views/.
//
// It follows the main window: once a command has ended with its result, the window (when it
// is open, or as soon as it is opened) runs the command's coders again on the same file with
// the same settings on a worker thread (views::MakeRunViews) and then shows a page for each
// view of each stage:
//
//   ハフマン木     the tree as first built (and 制限後の木, the code's tree after the 16-bit
//                  limit, when that changed it); zoom with the wheel, pan by dragging
//   符号長         the code-length chart with the entropy and the average code length; a click
//                  on a bar names its symbols
//   ハフマン手順   the building of the first tree merge by merge (step mode)
//   トークン       the token map of a window of the input (1 KB), 前 / 次 for the others; a
//                  match under the mouse frames its source
//   分布           the match lengths and distance bit counts with their code lengths; a click
//                  on a bar lists those matches of the window
//   ビット/バイト  the bits per input byte along the whole input; a click opens the token map
//                  there
//   LZ77 手順      the parse token by token: the window, the look-ahead, the candidate each
//                  search found, the lazy decision, the tokens written (inputs up to 8 KB)
//   ブロック       the block coder's blocks with the form each kept and the candidates
//
// Hovering over an element shows its details in the line at the bottom. The drawing does no
// arithmetic on the data: positions come from the models' layouts, texts from their fields.
// A large file costs the time of its coders' run (off the event thread, stopped by a newer
// command or the window's close) and memory bounded by the models, not by the file.
//
// How it is opened: AttachViewWindow gives the main window the action "図を表示" with the
// shortcut Ctrl+G and adds it to the context menu of both listing panes. No control of the main
// window moves or changes; the panes keep their own menu items above it.
#pragma once

#include "views/run_views.h"

#include "cps/progress.h"

#include <QGraphicsView>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QAction;
class QGraphicsItem;
class QLabel;
class QProgressBar;
class QTabWidget;
class QTimer;

namespace cps {

class TQtFrameWindow;

// A graphics view that zooms with the wheel (about the mouse) and pans by dragging; it reports
// the item under the mouse and the item clicked (a press and release without a drag).
class TZoomView : public QGraphicsView {
    Q_OBJECT

public:
    explicit TZoomView(QWidget* parent = nullptr);
    void ZoomBy(double factor);
    double Zoom() const;
    // How the drawing first fits the view when it is first shown: not at all, to the width,
    // or whole; never below a quarter of its size.
    enum class TFit { None, Width, Whole };
    void SetFit(TFit fit) { Fit_ = fit; }

signals:
    void Hovered(QGraphicsItem* item);
    void Clicked(QGraphicsItem* item);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPoint PressedAt_;
    TFit Fit_ = TFit::Width;
    bool Fitted_ = false;
};

class TQtViewWindow : public QWidget {
    Q_OBJECT

public:
    explicit TQtViewWindow(QWidget* parent = nullptr);
    ~TQtViewWindow() override;

    // The run to draw next: computed at once when the window is shown, else when it is shown.
    void Follow(views::TViewedRun run, const std::string& path,
                const views::TRunSettings& settings);
    // Shows, raises and activates the window, computing the followed run if it is not drawn.
    void ShowViews();

    // Whether the views are being computed; WaitForViews turns the event loop until they are
    // drawn (or have failed).
    bool Busy() const { return Worker_.joinable(); }
    void WaitForViews();

    QTabWidget* Tabs() const { return Tabs_; }
    QLabel* Heading() const { return Heading_; }
    QLabel* Details() const { return Details_; }
    // The run drawn (null before the first).
    const views::TRunViews* Drawn() const { return Drawn_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Start();
    void Stop();
    void Finish();
    void Draw();
    void ClearPages();
    // Draws the run again with the token map's window at `windowFrom`, on page `tab` (-1: the
    // page shown).
    void Navigate(std::int64_t windowFrom, int tab);

    QLabel* Heading_ = nullptr;
    QTabWidget* Tabs_ = nullptr;
    QLabel* Details_ = nullptr;
    QProgressBar* Progress_ = nullptr; // shown while the views are computed
    QTimer* ProgressTimer_ = nullptr;

    bool HavePending_ = false;
    views::TViewedRun Run_ = views::TViewedRun::Huffman;
    std::string Path_;
    views::TRunSettings Settings_;
    views::TRunViewOptions Options_;
    int KeepTab_ = -1;

    std::thread Worker_;
    TProgressFlag Flag_;
    std::atomic<bool> WorkerDone_{false};
    std::unique_ptr<views::TRunViews> Result_;
    std::string Error_;
    std::unique_ptr<views::TRunViews> Drawn_;
};

// Gives the main window its 図 window: the action 図を表示 (Ctrl+G, also in the panes' context
// menus) and the following of every command that ends with its result. The 図 window belongs
// to the main window. Returns it.
TQtViewWindow* AttachViewWindow(TQtFrameWindow& window);

} // namespace cps
