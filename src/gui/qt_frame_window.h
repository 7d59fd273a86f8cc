// TQtFrameWindow: the demonstration's main window in Qt 6 Widgets. It lays out the twenty
// controls at their fixed client-area positions (96 dpi pixels), binds the window operations of
// TWindowOps to them and forwards every event to TFrameForm through RunEvent, which plays the
// part of the event loop's error box.
//
// A command runs in two halves (TFrameForm::StartCommand, RunCommand): the first, with the
// file dialog, on the event thread; the second on a worker thread against a TRecordedWindowOps,
// so the window stays painted and movable. Meanwhile the window takes no input, shows a busy
// cursor and, after half a second, a modal progress dialog with the command's name, a bar and
// a 中止 button. When the worker ends, the recorded changes are replayed onto the window (the
// message box, the error box) exactly as a run in one piece would have made them. A stopped
// command replays nothing and restores the two captions its first half set: the window is as
// it was before. A close asked for while a command runs stops it and closes once it has ended.
//
// The progress dialog is not modal: a window blocked by a modal one never hears of a close
// from its title bar or the window manager (Qt drops it), and the input filter already keeps
// the window still. So every way of closing the window during a run stops the command and
// closes; closing the progress dialog (its title bar, Alt+F4, Esc) is 中止.
//
// On a screen that holds the window's specified outer frame (634 x 656 at 205, 81) the window
// keeps it exactly. On a smaller one the frame is moved, and then shrunk, into the screen's free
// area, and two scroll bars (which also follow the focus and the mouse wheel) scroll the
// controls, which keep their sizes; so does a window made smaller, or maximised on a small
// screen, by the user.
//
// The labels are painted beneath the other controls and let clicks through, as the form
// library's labels do, so a long caption never covers a button. A file dropped on one of the
// five coder buttons runs that command on it, as if chosen in the dialog.
//
// Fonts: the window's Japanese faces are not on Linux; their metric-compatible IPA faces stand
// in ("IPAPGothic" for the proportional, "IPAGothic" for the fixed-pitch one), with any
// installed Japanese face as the last resort. With the fixed-pitch face at 16 pixels a
// full-width character is exactly twice a half-width one, so the listings' columns line up.
#pragma once

#include "cps/progress.h"
#include "frame/frame_form.h"
#include "frame/recorded_window.h"
#include "frame/window_ops.h"

#include <QMessageBox>
#include <QWidget>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QButtonGroup;
class QCoreApplication;
class QDialog;
class QFileDialog;
class QLabel;
class QProgressBar;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;

namespace cps {

// Maps the window's two Japanese faces to installed ones (once per process; later calls do
// nothing). Returns the families used for the proportional and the fixed-pitch face.
std::pair<QString, QString> InstallFontSubstitutes();

// The text of a message or error box (rich text: escaped, blanks and line breaks kept, long
// names breakable).
QString MessageBoxText(const std::string& text);

// The message and error boxes: `text` (lines ended by CR LF) with an OK button, in the font of
// `parent`; Ctrl+C copies the text as it is.
class TMessageBox : public QMessageBox {
public:
    TMessageBox(Icon icon, const QString& title, const std::string& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString Plain_;
};

// Loads Qt's own translations (qtbase: the file dialog, the context menus) for a Japanese
// locale; Qt's texts stay English under any other. Returns whether a translation was loaded.
bool InstallQtTranslations(QCoreApplication& app);

class TQtFrameWindow : public QWidget, public TWindowOps {
    Q_OBJECT

public:
    explicit TQtFrameWindow(QWidget* parent = nullptr);
    ~TQtFrameWindow() override;

    TFrameForm& Form() { return *Form_; }

    // The controls, named as in the form.
    QPushButton* Button(int n) const { return Buttons_.at(static_cast<std::size_t>(n - 1)); }
    QLabel* Label(TLabel l) const { return Labels_.at(static_cast<std::size_t>(l)); }
    QLineEdit* Edit(TEdit e) const { return Edits_.at(static_cast<std::size_t>(e)); }
    QPlainTextEdit* Pane(TPane p) const { return Panes_.at(static_cast<std::size_t>(p)); }
    QRadioButton* RadioButton(int n) const { return Radios_.at(static_cast<std::size_t>(n - 1)); }

    // TWindowOps.
    void SetLabelCaption(TLabel label, const std::string& caption) override;
    std::string LabelCaption(TLabel label) const override;
    void SetEditText(TEdit edit, const std::string& text) override;
    void SetPaneText(TPane pane, const std::string& text) override;
    // A file dropped on a coder button answers without showing the dialog; else RunFileDialog.
    bool ExecuteOpenDialog() override;
    std::string OpenDialogFileName() const override { return DialogFileName_; }
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    std::string ExePath() const override;
    void OpenFolder(const std::string& path) override;

    // The dialog's FileName, for callers that answer the dialog themselves.
    void SetOpenDialogFileName(const std::string& name) { DialogFileName_ = name; }

    // The application's title (message and error boxes).
    QString Title() const;

    // Whether a command's second half is running; WaitForCommand turns the event loop until it
    // has ended and its results are shown.
    bool CommandRunning() const { return Running_; }
    void WaitForCommand();
    // The progress dialog while it is shown (null otherwise), and a stop as its 中止 gives.
    QDialog* ProgressDialog() const { return Progress_; }
    void CancelCommand() { Flag_.Cancel(); }
    // Whether a stop was asked for (by 中止, a close or CancelCommand); any thread.
    bool CancelAsked() { return Flag_.CancelRequested(); }
    // Runs a command as a drop of `path` on its button does.
    void DropFile(TCommand command, const std::string& path);

    // The settings of OpenDialog1 on a dialog (for the tests, which show it without exec).
    void PrepareOpenDialog(QFileDialog& dialog) const;

signals:
    // A command has ended and its results are shown (not after a stop); `command` is its
    // TCommand. The 図 window follows it (qt_view_window.h).
    void CommandFinished(int command);

protected:
    // Runs the file-open dialog itself; true when a file was chosen (DialogFileName_ set).
    virtual bool RunFileDialog();
    // Called on the worker thread at every progress report of the running command, right
    // before the command asks whether to stop. Does nothing here; a test can hold the command
    // there until it has done what it wants to do during the run.
    virtual void WorkerReport() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Dispatch(void (TFrameForm::*handler)());
    void StartCommand(TCommand command);
    void FinishCommand();
    void UpdateProgress();
    void FitOuterSize();
    void UpdateScrollBars();
    void ScrollTo(int x, int y);
    void ShowFocused(QWidget* focused);

    std::unique_ptr<TFrameForm> Form_;
    std::array<QPushButton*, 6> Buttons_{};
    std::array<QLabel*, 5> Labels_{};
    std::array<QLineEdit*, 3> Edits_{};
    std::array<QPlainTextEdit*, 2> Panes_{};
    std::array<QRadioButton*, 3> Radios_{};
    QButtonGroup* RadioGroup_ = nullptr;
    // Shown only while the window is smaller than its controls (a small screen): they scroll
    // the controls, which then sit at their places less Scroll_.
    QScrollBar* HBar_ = nullptr;
    QScrollBar* VBar_ = nullptr;
    QPoint Scroll_;
    QMetaObject::Connection FocusFollower_;
    std::string DialogFileName_;
    std::string DroppedFile_;
    bool Shown_ = false;
    bool Closed_ = false;
    bool FrameKnown_ = false; // the window manager's decoration has been seen

    // The running command.
    bool Running_ = false;
    bool CloseWhenDone_ = false;
    TCommand Command_ = TCommand::Huffman;
    // The running command's observer: the flag the event thread reads and sets, and the call
    // of WorkerReport.
    class TWorkerFlag : public TProgressFlag {
    public:
        explicit TWorkerFlag(TQtFrameWindow& window) : Window_(window) {}
        void OnProgress(std::int64_t done, std::int64_t total) override {
            TProgressFlag::OnProgress(done, total);
            Window_.WorkerReport();
        }

    private:
        TQtFrameWindow& Window_;
    };
    TWorkerFlag Flag_{*this};
    std::unique_ptr<TRecordedWindowOps> Recorded_;
    std::string Captions_[2]; // Label4 and Label5 before the command
    std::string WorkerError_; // the error box's text when the second half raised
    bool WorkerCancelled_ = false;
    std::atomic<bool> WorkerDone_{false};
    std::thread Worker_;
    QDialog* Progress_ = nullptr;
    QProgressBar* ProgressBar_ = nullptr;
    QTimer* ProgressTimer_ = nullptr;
    qint64 StartedAt_ = 0;
};

} // namespace cps
