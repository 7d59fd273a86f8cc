// TQtFrameWindow: the demonstration's main window in Qt 6 Widgets. It lays out the twenty
// controls at their fixed client-area positions (96 dpi pixels), binds the window operations of
// TWindowOps to them and forwards every event to TFrameForm through RunEvent, which plays the
// part of the event loop's error box.
//
// Fonts: the window's Japanese faces are not on Linux; their metric-compatible IPA faces stand
// in ("IPAPGothic" for the proportional, "IPAGothic" for the fixed-pitch one), with any
// installed Japanese face as the last resort. With the fixed-pitch face at 16 pixels a
// full-width character is exactly twice a half-width one, so the listings' columns line up.
#pragma once

#include "frame/frame_form.h"
#include "frame/window_ops.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace cps {

// Maps the window's two Japanese faces to installed ones (once per process; later calls do
// nothing). Returns the families used for the proportional and the fixed-pitch face.
std::pair<QString, QString> InstallFontSubstitutes();

// The text of a message or error box (rich text: escaped, blanks and line breaks kept).
QString MessageBoxText(const std::string& text);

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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Dispatch(void (TFrameForm::*handler)());
    void FitOuterSize();

    std::unique_ptr<TFrameForm> Form_;
    std::array<QPushButton*, 6> Buttons_{};
    std::array<QLabel*, 5> Labels_{};
    std::array<QLineEdit*, 3> Edits_{};
    std::array<QPlainTextEdit*, 2> Panes_{};
    std::array<QRadioButton*, 3> Radios_{};
    QButtonGroup* RadioGroup_ = nullptr;
    std::string DialogFileName_;
    bool Shown_ = false;
    bool Closed_ = false;
};

} // namespace cps
