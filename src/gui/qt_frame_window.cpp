// TQtFrameWindow: layout, fonts, the file-open dialog, the message and error boxes.
#include "gui/qt_frame_window.h"

#include "platform/open_folder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>

namespace cps {

namespace {

// The window's faces by their own names; InstallFontSubstitutes maps them to installed ones.
const QString kProportionalFace = QStringLiteral("ＭＳ Ｐゴシック");
const QString kFixedFace = QStringLiteral("ＭＳ ゴシック");

constexpr int kWindowPixels = 12;
constexpr int kLabelPixels = 15;
constexpr int kPanePixels = 16;

// The outer frame of the window on the screen, and an assumed decoration until the window
// manager tells the real one (a 4-pixel border and a 26-pixel caption).
constexpr int kOuterLeft = 205, kOuterTop = 81, kOuterWidth = 634, kOuterHeight = 656;
constexpr int kAssumedFrameWidth = 8, kAssumedFrameHeight = 34;

QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}
std::string S(const QString& text) {
    return text.toStdString();
}

// The panes and boxes show lines ending in CR LF; Qt wants LF alone.
QString Lines(const std::string& text) {
    QString q = Q(text);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return q;
}

QString FirstFamily(const QStringList& wanted, const QStringList& installed) {
    for (const QString& f : wanted)
        if (installed.contains(f, Qt::CaseInsensitive)) return f;
    return QString();
}

QFont Face(const QString& family, int pixels, bool fixed) {
    QFont font(family);
    font.setPixelSize(pixels);
    if (fixed) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

} // namespace

// A box's text as rich text: escaped, every blank a no-break space and every line break a <br>,
// so the three blanks that indent each line of the messages stay (a label drops blanks at the
// start of a line).
QString MessageBoxText(const std::string& text) {
    QString html = Lines(text).toHtmlEscaped();
    html.replace(QChar(' '), QStringLiteral("&nbsp;"));
    html.replace(QChar('\n'), QStringLiteral("<br>"));
    return html;
}

std::pair<QString, QString> InstallFontSubstitutes() {
    static std::pair<QString, QString> chosen;
    static bool done = false;
    if (done) return chosen;
    done = true;
    const QStringList installed = QFontDatabase::families();
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    QString proportional = FirstFamily(
        {"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "TakaoPGothic", "VL PGothic"},
        installed);
    QString fixed = FirstFamily(
        {"IPAGothic", "IPAゴシック", "Noto Sans Mono CJK JP", "TakaoGothic", "VL Gothic"},
        installed);
    // Last resort: any Japanese face, a fixed-pitch one for the panes when there is one.
    for (const QString& f : japanese) {
        if (proportional.isEmpty()) proportional = f;
        if (fixed.isEmpty() && QFontDatabase::isFixedPitch(f)) fixed = f;
    }
    if (fixed.isEmpty()) fixed = proportional;
    if (!proportional.isEmpty()) QFont::insertSubstitution(kProportionalFace, proportional);
    if (!fixed.isEmpty()) QFont::insertSubstitution(kFixedFace, fixed);
    chosen = {proportional, fixed};
    return chosen;
}

TQtFrameWindow::TQtFrameWindow(QWidget* parent) : QWidget(parent) {
    InstallFontSubstitutes();
    Form_ = std::make_unique<TFrameForm>(*this);
    DialogFileName_ = frame_text::kDialogFileName;

    setObjectName(QStringLiteral("FrameForm"));
    setWindowTitle(Q(frame_text::kFormCaption));
    setFont(Face(kProportionalFace, kWindowPixels, false));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);
    move(kOuterLeft, kOuterTop);
    resize(kOuterWidth - kAssumedFrameWidth, kOuterHeight - kAssumedFrameHeight);

    auto button = [this](int n, int x, int y, int w, int h, const char* caption) {
        auto* b = new QPushButton(Q(caption), this);
        b->setObjectName(QStringLiteral("Button%1").arg(n));
        b->setGeometry(x, y, w, h);
        b->setAutoDefault(false);
        Buttons_[static_cast<std::size_t>(n - 1)] = b;
        return b;
    };
    auto label = [this](TLabel l, int x, int y, const char* caption) {
        auto* w = new QLabel(Q(caption), this);
        w->setObjectName(QStringLiteral("Label%1").arg(static_cast<int>(l) + 1));
        w->setFont(Face(kProportionalFace, kLabelPixels, false));
        w->setTextFormat(Qt::PlainText);
        w->move(x, y);
        w->adjustSize(); // labels size themselves to their captions
        Labels_[static_cast<std::size_t>(l)] = w;
    };
    auto edit = [this](TEdit e, int y) {
        auto* w = new QLineEdit(this);
        w->setObjectName(QStringLiteral("Edit%1").arg(static_cast<int>(e) + 1));
        w->setGeometry(16, y, 593, 20);
        Edits_[static_cast<std::size_t>(e)] = w;
    };
    auto pane = [this](TPane p, int y, const char* text) {
        auto* w = new QPlainTextEdit(Q(text), this);
        w->setObjectName(QStringLiteral("RichEdit%1").arg(static_cast<int>(p) + 1));
        w->setGeometry(16, y, 593, 185);
        w->setFont(Face(kFixedFace, kPanePixels, true));
        w->setLineWrapMode(QPlainTextEdit::NoWrap);
        w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        Panes_[static_cast<std::size_t>(p)] = w;
    };
    auto radio = [this](int n, int x, int w, const char* caption) {
        auto* r = new QRadioButton(Q(caption), this);
        r->setObjectName(QStringLiteral("RadioButton%1").arg(n));
        r->setGeometry(x, 124, w, 17);
        Radios_[static_cast<std::size_t>(n - 1)] = r;
    };

    // In the form's creation order, so that overlapping controls stack as they did there.
    button(1, 224, 4, 57, 25, frame_text::kButton1);
    label(TLabel::Label1, 16, 14, frame_text::kLabel1);
    edit(TEdit::Edit1, 36);
    label(TLabel::Label2, 16, 70, frame_text::kLabel2);
    edit(TEdit::Edit2, 92);
    label(TLabel::Label3, 16, 126, frame_text::kLabel3);
    edit(TEdit::Edit3, 148);
    pane(TPane::RichEdit1, 200, frame_text::kRichEdit1);
    pane(TPane::RichEdit2, 416, frame_text::kRichEdit2);
    label(TLabel::Label4, 16, 182, frame_text::kLabel4);
    label(TLabel::Label5, 16, 398, frame_text::kLabel5);
    button(2, 288, 4, 41, 25, frame_text::kButton2);
    button(3, 336, 4, 97, 25, frame_text::kButton3);
    button(4, 440, 4, 97, 25, frame_text::kButton4);
    button(5, 544, 4, 65, 25, frame_text::kButton5);
    radio(1, 408, 73, kPresetSpeed.Caption);
    radio(2, 480, 49, kPresetBalanced.Caption);
    radio(3, 528, 81, kPresetRatio.Caption);
    button(6, 544, 60, 65, 25, frame_text::kButton6);

    RadioGroup_ = new QButtonGroup(this);
    for (QRadioButton* r : Radios_) RadioGroup_->addButton(r);
    RadioGroup_->setExclusive(true);
    Radios_[2]->setChecked(true);

    const std::array<QWidget*, 14> tabOrder{
        Buttons_[0], Edits_[0],   Edits_[1],   Edits_[2],  Panes_[0],  Panes_[1],  Buttons_[1],
        Buttons_[2], Buttons_[3], Buttons_[4], Radios_[0], Radios_[1], Radios_[2], Buttons_[5]};
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

    const std::array<void (TFrameForm::*)(), 6> clicks{
        &TFrameForm::Button1Click, &TFrameForm::Button2Click, &TFrameForm::Button3Click,
        &TFrameForm::Button4Click, &TFrameForm::Button5Click, &TFrameForm::Button6Click};
    for (std::size_t i = 0; i < clicks.size(); ++i)
        connect(Buttons_[i], &QPushButton::clicked, this, [this, h = clicks[i]] { Dispatch(h); });
    const std::array<void (TFrameForm::*)(), 3> presets{&TFrameForm::RadioButton1Click,
                                                        &TFrameForm::RadioButton2Click,
                                                        &TFrameForm::RadioButton3Click};
    for (std::size_t i = 0; i < presets.size(); ++i)
        connect(Radios_[i], &QRadioButton::clicked, this, [this, h = presets[i]] { Dispatch(h); });
}

TQtFrameWindow::~TQtFrameWindow() {
    // The form's workers go first, while the window they report to still exists.
    Form_.reset();
}

void TQtFrameWindow::Dispatch(void (TFrameForm::*handler)()) {
    if (!Shown_ || Closed_) return; // the workers exist only between FormShow and the close
    RunEvent(*this, [this, handler] { (Form_.get()->*handler)(); });
}

void TQtFrameWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Shown_) return;
    Shown_ = true;
    RunEvent(*this, [this] { Form_->FormShow(); });
    // The decoration is known once the window manager has framed the window.
    QTimer::singleShot(0, this, [this] { FitOuterSize(); });
}

// Makes the outer frame 634 x 656 at 205, 81 whatever decoration the window manager draws.
void TQtFrameWindow::FitOuterSize() {
    const QRect outer = frameGeometry();
    const int frameWidth = outer.width() - width();
    const int frameHeight = outer.height() - height();
    if (frameWidth <= 0 && frameHeight <= 0) return; // undecorated (offscreen, bare X server)
    resize(kOuterWidth - frameWidth, kOuterHeight - frameHeight);
    move(kOuterLeft, kOuterTop);
}

void TQtFrameWindow::closeEvent(QCloseEvent* event) {
    if (!Closed_) {
        Closed_ = true;
        if (Shown_) Form_->FormCloseQuery();
    }
    event->accept();
}

void TQtFrameWindow::SetLabelCaption(TLabel label, const std::string& caption) {
    QLabel* w = Label(label);
    w->setText(Q(caption));
    w->adjustSize();
}

std::string TQtFrameWindow::LabelCaption(TLabel label) const {
    return S(Label(label)->text());
}

void TQtFrameWindow::SetEditText(TEdit edit, const std::string& text) {
    Edit(edit)->setText(Q(text));
}

void TQtFrameWindow::SetPaneText(TPane pane, const std::string& text) {
    Pane(pane)->setPlainText(Lines(text));
}

// OpenDialog1: FileName "Sample.txt", the one filter "*.*" (every file, as that pattern means
// on the platform the window comes from), InitialDir "Data" taken relative to the current
// folder; the typed file need not exist. Once a file was chosen, its full path is the starting
// name, so the dialog opens in that file's folder.
bool TQtFrameWindow::ExecuteOpenDialog() {
    QFileDialog dialog(this);
    dialog.setFont(font());
    dialog.resize(760, 460); // wide enough for the type and date columns
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("*.* (*)"));
    const QFileInfo start(Q(DialogFileName_));
    if (start.isAbsolute()) {
        dialog.setDirectory(start.absolutePath());
    } else {
        const QString initial = QDir::current().absoluteFilePath(Q(frame_text::kDialogInitialDir));
        dialog.setDirectory(QFileInfo(initial).isDir() ? initial : QDir::currentPath());
    }
    dialog.selectFile(start.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    DialogFileName_ = S(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
    return true;
}

QString TQtFrameWindow::Title() const {
    return Q(ApplicationTitle(S(QCoreApplication::applicationFilePath())));
}

void TQtFrameWindow::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, Title(), MessageBoxText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.setFont(font()); // a top-level box does not inherit the window's font
    box.exec();
}

void TQtFrameWindow::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, Title(), MessageBoxText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.setFont(font()); // a top-level box does not inherit the window's font
    box.exec();
}

std::string TQtFrameWindow::ExePath() const {
    return S(QCoreApplication::applicationFilePath());
}

void TQtFrameWindow::OpenFolder(const std::string& path) {
    cps::OpenFolder(path);
}

} // namespace cps
