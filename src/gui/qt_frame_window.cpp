// TQtFrameWindow: layout, fonts, the file-open dialog, the message and error boxes, the worker
// thread of a command with its progress dialog, and drops on the coder buttons.
#include "gui/qt_frame_window.h"

#include "platform/open_folder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include <sys/stat.h>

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
// The extent of the controls (RichEdit2 ends at 16 + 593, 416 + 185): a smaller client area
// scrolls.
constexpr int kContentWidth = 609, kContentHeight = 601;

// The progress dialog appears once a command has run this long; the bar follows at this pace.
constexpr int kProgressDelayMs = 500;
constexpr int kProgressTickMs = 100;
constexpr int kProgressSteps = 1000;

const char* const kCancelCaption = "中止";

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

// The dialog's listing: folders and regular files only, links followed. The model's own filter
// leaves devices out but keeps links to them (/dev/stdout, /dev/fd/0).
class TFoldersAndRegularFiles : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr) return true;
        const QByteArray path = QFile::encodeName(files->filePath(files->index(row, 0, parent)));
        struct stat st {};
        return ::stat(path.constData(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
    }
};

} // namespace

namespace {

// A zero-width space after each character of a run too long to be broken by the line breaker
// (a folder or file name: Qt breaks a path after its "/", Japanese text between its
// characters, and otherwise only at blanks), so that such a run wraps where the box ends
// instead of being cut off there. Shorter runs are left whole.
QString BreakLongRuns(const QString& text) {
    constexpr int kLongRun = 24;
    const auto unbreakable = [](QChar c) {
        return !c.isSpace() && c != QChar('/') && c.unicode() < 0x2E80; // below the CJK blocks
    };
    QString out;
    out.reserve(text.size() * 2);
    for (int i = 0; i < text.size();) {
        int end = i;
        while (end < text.size() && unbreakable(text[end])) ++end;
        if (end == i) {
            out += text[i++];
            continue;
        }
        const bool longRun = end - i >= kLongRun;
        for (; i < end; ++i) {
            out += text[i];
            if (longRun && i + 1 < end && !text[i].isHighSurrogate()) out += QChar(0x200B);
        }
    }
    return out;
}

} // namespace

// A box's text as rich text: escaped, with the blanks and line breaks kept as they are
// ("white-space: pre-wrap": the three blanks that indent each line of the messages stay, and a
// line may still wrap at a blank) and long names made breakable, so that the box, which Qt
// keeps narrower than the screen, wraps a long path instead of cutting it off.
QString MessageBoxText(const std::string& text) {
    QString html = BreakLongRuns(Lines(text)).toHtmlEscaped();
    html.replace(QChar('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + html + QStringLiteral("</p>");
}

TMessageBox::TMessageBox(Icon icon, const QString& title, const std::string& text, QWidget* parent)
    : QMessageBox(icon, title, MessageBoxText(text), QMessageBox::Ok, parent), Plain_(Lines(text)) {
    setTextFormat(Qt::RichText);
    if (parent != nullptr) setFont(parent->font()); // a top-level box does not inherit it
}

// Ctrl+C copies the box as QMessageBox does, but from the message itself: the zero-width
// spaces that let a long name wrap stay out of the clipboard.
void TMessageBox::keyPressEvent(QKeyEvent* event) {
#if QT_CONFIG(clipboard)
    if (event == QKeySequence::Copy) {
        const QString rule = QStringLiteral("---------------------------\n");
        QString copied = rule + windowTitle() + QChar('\n') + rule + Plain_ + QChar('\n') + rule;
        for (QAbstractButton* b : buttons()) copied += b->text() + QStringLiteral("   ");
        QGuiApplication::clipboard()->setText(copied + QChar('\n') + rule);
        return;
    }
#endif
    QMessageBox::keyPressEvent(event);
}

bool InstallQtTranslations(QCoreApplication& app) {
    if (QLocale().language() != QLocale::Japanese) return false;
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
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
        w->setAcceptDrops(false); // a file dropped anywhere but on a coder button does nothing
        Edits_[static_cast<std::size_t>(e)] = w;
    };
    auto pane = [this](TPane p, int y, const char* text) {
        auto* w = new QPlainTextEdit(Q(text), this);
        w->setObjectName(QStringLiteral("RichEdit%1").arg(static_cast<int>(p) + 1));
        w->setGeometry(16, y, 593, 185);
        w->setFont(Face(kFixedFace, kPanePixels, true));
        w->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Read-only listings: Tab moves on to the next control, the text can still be selected
        // and copied with the keyboard.
        w->setReadOnly(true);
        w->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        w->setTabChangesFocus(true);
        w->setAcceptDrops(false);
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

    for (QScrollBar** bar : {&HBar_, &VBar_}) {
        *bar = new QScrollBar(bar == &HBar_ ? Qt::Horizontal : Qt::Vertical, this);
        (*bar)->setObjectName(bar == &HBar_ ? QStringLiteral("ScrollBarH")
                                            : QStringLiteral("ScrollBarV"));
        (*bar)->setFocusPolicy(Qt::NoFocus);
        (*bar)->setSingleStep(20);
        (*bar)->hide();
        connect(*bar, &QScrollBar::valueChanged, this,
                [this] { ScrollTo(HBar_->value(), VBar_->value()); });
    }
    FocusFollower_ = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget*, QWidget* now) { ShowFocused(now); });

    RadioGroup_ = new QButtonGroup(this);
    for (QRadioButton* r : Radios_) RadioGroup_->addButton(r);
    RadioGroup_->setExclusive(true);
    // The presets are one tab stop, as a radio group is on the desktop: Tab lands on the
    // selected one, the arrow keys move among them. (Qt does the same once one of them has had
    // the focus; before that, the first Tab would land on RadioButton1 whichever is selected.)
    connect(RadioGroup_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (!on) return;
        for (QRadioButton* r : Radios_)
            r->setFocusPolicy(r->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    });
    Radios_[2]->setChecked(true);

    const std::array<QWidget*, 14> tabOrder{
        Buttons_[0], Edits_[0],   Edits_[1],   Edits_[2],  Panes_[0],  Panes_[1],  Buttons_[1],
        Buttons_[2], Buttons_[3], Buttons_[4], Radios_[0], Radios_[1], Radios_[2], Buttons_[5]};
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

    // Labels are painted beneath the other controls and let clicks through to them, as the
    // form library's labels do: a caption grown past a button never hides or takes its clicks.
    for (QLabel* l : Labels_) {
        l->lower();
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    for (std::size_t i = 0; i < Buttons_.size(); ++i) {
        const auto command = static_cast<TCommand>(i + 1);
        connect(Buttons_[i], &QPushButton::clicked, this,
                [this, command] { StartCommand(command); });
        Buttons_[i]->installEventFilter(this); // Return, and drops on the coder buttons
        if (command == TCommand::Archiver) continue;
        Buttons_[i]->setAcceptDrops(true);
    }
    const std::array<void (TFrameForm::*)(), 3> presets{&TFrameForm::RadioButton1Click,
                                                        &TFrameForm::RadioButton2Click,
                                                        &TFrameForm::RadioButton3Click};
    for (std::size_t i = 0; i < presets.size(); ++i)
        connect(Radios_[i], &QRadioButton::clicked, this, [this, h = presets[i]] { Dispatch(h); });
}

TQtFrameWindow::~TQtFrameWindow() {
    disconnect(FocusFollower_); // the focus moves as the controls go
    if (Worker_.joinable()) {
        Flag_.Cancel();
        Worker_.join();
    }
    if (Running_) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
    // The form's workers go first, while the window they report to still exists.
    Form_.reset();
}

// ---- running a command ----------------------------------------------------------------------

void TQtFrameWindow::StartCommand(TCommand command) {
    if (!Shown_ || Closed_ || Running_) return;
    Captions_[0] = LabelCaption(TLabel::Label4);
    Captions_[1] = LabelCaption(TLabel::Label5);
    bool go = false;
    if (!RunEvent(*this, [&] { go = Form_->StartCommand(command); }) || !go) return;

    Running_ = true;
    Command_ = command;
    Flag_.Reset();
    WorkerCancelled_ = false;
    WorkerDone_ = false;
    Recorded_ = std::make_unique<TRecordedWindowOps>(*this);
    Form_->SetObserver(&Flag_);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    qApp->installEventFilter(this); // the window takes no input meanwhile
    StartedAt_ = QDateTime::currentMSecsSinceEpoch();
    if (ProgressTimer_ == nullptr) {
        ProgressTimer_ = new QTimer(this);
        ProgressTimer_->setInterval(kProgressTickMs);
        connect(ProgressTimer_, &QTimer::timeout, this, [this] { UpdateProgress(); });
    }
    ProgressTimer_->start();

    Worker_ = std::thread([this] {
        // Errors go into the recording as the error box, in their place among the changes.
        RunEvent(*Recorded_, [this] {
            try {
                Form_->RunCommand(Command_, *Recorded_);
            } catch (const ECancelled&) {
                WorkerCancelled_ = true;
            }
        });
        WorkerDone_ = true;
        QMetaObject::invokeMethod(
            this, [this] { FinishCommand(); }, Qt::QueuedConnection);
    });
}

void TQtFrameWindow::UpdateProgress() {
    if (!Running_) return;
    if (Progress_ == nullptr &&
        QDateTime::currentMSecsSinceEpoch() - StartedAt_ >= kProgressDelayMs) {
        // Not modal (see the header), but closable, so that the window manager lets its close
        // request (Alt+F4) through to it.
        Progress_ = new QDialog(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint);
        Progress_->setObjectName(QStringLiteral("ProgressDialog"));
        Progress_->setWindowTitle(Title());
        Progress_->setFont(font());
        auto* layout = new QVBoxLayout(Progress_);
        auto* name = new QLabel(Q(CommandName(Command_)), Progress_);
        name->setFont(Face(kProportionalFace, kLabelPixels, false));
        layout->addWidget(name);
        ProgressBar_ = new QProgressBar(Progress_);
        ProgressBar_->setRange(0, kProgressSteps);
        ProgressBar_->setMinimumWidth(320);
        layout->addWidget(ProgressBar_);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* cancel = new QPushButton(Q(kCancelCaption), Progress_);
        cancel->setObjectName(QStringLiteral("CancelButton"));
        cancel->setAutoDefault(true); // Return presses it while it has the focus
        row->addWidget(cancel);
        layout->addLayout(row);
        const auto stop = [this, cancel] {
            Flag_.Cancel();
            cancel->setEnabled(false);
        };
        connect(cancel, &QPushButton::clicked, Progress_, stop);
        connect(Progress_, &QDialog::rejected, Progress_, stop); // Esc, a close of the dialog
        Progress_->show();
    }
    if (ProgressBar_ != nullptr)
        ProgressBar_->setValue(static_cast<int>(Flag_.Fraction() * kProgressSteps));
}

void TQtFrameWindow::FinishCommand() {
    if (!Running_ || !WorkerDone_) return;
    Worker_.join();
    ProgressTimer_->stop();
    if (Progress_ != nullptr) {
        Progress_->hide();
        Progress_->deleteLater();
        Progress_ = nullptr;
        ProgressBar_ = nullptr;
    }
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    Form_->SetObserver(nullptr);
    Running_ = false;
    const std::unique_ptr<TRecordedWindowOps> recorded = std::move(Recorded_);
    if (CloseWhenDone_) {
        close();
        return;
    }
    if (WorkerCancelled_) {
        // As before the command: the captions its first half set go back too.
        SetLabelCaption(TLabel::Label4, Captions_[0]);
        SetLabelCaption(TLabel::Label5, Captions_[1]);
        return;
    }
    recorded->Replay(*this);
    emit CommandFinished(static_cast<int>(Command_));
}

void TQtFrameWindow::WaitForCommand() {
    while (Running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TQtFrameWindow::DropFile(TCommand command, const std::string& path) {
    if (command == TCommand::Archiver) return;
    DroppedFile_ = path;
    StartCommand(command);
    DroppedFile_.clear();
}

bool TQtFrameWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (Running_) {
        // The window manager closing the progress dialog (its title bar, Alt+F4) is a close of
        // the program, as a close of the window is: stop, then close. Esc and 中止 only stop.
        if (watched == Progress_ && type == QEvent::Close && event->spontaneous()) {
            CloseWhenDone_ = true;
            Flag_.Cancel();
        }
        // While a command runs, the window (not its progress dialog) takes no input.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this && widget != HBar_ && widget != VBar_) {
            switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                return true;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    const auto button = std::find(Buttons_.begin(), Buttons_.end(), watched);
    if (button == Buttons_.end()) return QWidget::eventFilter(watched, event);
    // Return (or Enter) on a focused button presses it, as Space does.
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier) {
            (*button)->animateClick();
            return true;
        }
    }
    // A local file dragged onto a coder button.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    const QList<QUrl> urls = drop->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop) {
        const auto command = static_cast<TCommand>(button - Buttons_.begin() + 1);
        const std::string path = S(urls.first().toLocalFile());
        // After the drop has ended, so the dragging program is not held up by the command.
        QTimer::singleShot(0, this, [this, command, path] { DropFile(command, path); });
    }
    return true;
}

void TQtFrameWindow::Dispatch(void (TFrameForm::*handler)()) {
    // The workers exist only between FormShow and the close, and belong to a running command.
    if (!Shown_ || Closed_ || Running_) return;
    RunEvent(*this, [this, handler] { (Form_.get()->*handler)(); });
}

void TQtFrameWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Shown_) return;
    Shown_ = true;
    // The focus is shown from the start (Button1 has it), not only once Tab was pressed.
    setAttribute(Qt::WA_KeyboardFocusChange);
    RunEvent(*this, [this] { Form_->FormShow(); });
    // Without a decoration yet; moveEvent fits it again once the window manager has framed it.
    QTimer::singleShot(0, this, [this] { FitOuterSize(); });
}

// Makes the outer frame 634 x 656 at 205, 81 whatever decoration the window manager draws,
// where the screen's free area holds it; else moves it, and then shrinks it, into that area.
// Undecorated (offscreen, a bare X server), the client area is what it would be inside the
// assumed decoration.
void TQtFrameWindow::FitOuterSize() {
    const QRect outer = frameGeometry();
    int frameWidth = outer.width() - width();
    int frameHeight = outer.height() - height();
    QRect wanted(kOuterLeft, kOuterTop, kOuterWidth, kOuterHeight);
    if (frameWidth <= 0 && frameHeight <= 0) {
        frameWidth = frameHeight = 0;
        wanted.setSize({kOuterWidth - kAssumedFrameWidth, kOuterHeight - kAssumedFrameHeight});
    }
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        wanted.setWidth(std::min(wanted.width(), area.width()));
        wanted.setHeight(std::min(wanted.height(), area.height()));
        if (wanted.right() > area.right()) wanted.moveRight(area.right());
        if (wanted.bottom() > area.bottom()) wanted.moveBottom(area.bottom());
        if (wanted.left() < area.left()) wanted.moveLeft(area.left());
        if (wanted.top() < area.top()) wanted.moveTop(area.top());
    }
    resize(wanted.width() - frameWidth, wanted.height() - frameHeight);
    move(wanted.topLeft());
}

void TQtFrameWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateScrollBars();
}

// The window manager frames the window some time after it is shown: once its decoration is
// known, the window is fitted again with it.
void TQtFrameWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (FrameKnown_ || !Shown_ || frameGeometry() == geometry()) return;
    FrameKnown_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) FitOuterSize();
    });
}

// The scroll bars a client area smaller than the controls needs, each taking its width from
// the room of the other.
void TQtFrameWindow::UpdateScrollBars() {
    if (HBar_ == nullptr || VBar_ == nullptr) return; // still being built
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool vertical = height() < kContentHeight;
    bool horizontal = width() < kContentWidth;
    if (vertical && !horizontal) horizontal = width() - bar < kContentWidth;
    if (horizontal && !vertical) vertical = height() - bar < kContentHeight;
    const int viewWidth = std::max(0, width() - (vertical ? bar : 0));
    const int viewHeight = std::max(0, height() - (horizontal ? bar : 0));
    HBar_->setGeometry(0, viewHeight, viewWidth, bar);
    HBar_->setRange(0, horizontal ? kContentWidth - viewWidth : 0);
    HBar_->setPageStep(std::max(1, viewWidth));
    HBar_->setVisible(horizontal);
    VBar_->setGeometry(viewWidth, 0, bar, viewHeight);
    VBar_->setRange(0, vertical ? kContentHeight - viewHeight : 0);
    VBar_->setPageStep(std::max(1, viewHeight));
    VBar_->setVisible(vertical);
    HBar_->raise();
    VBar_->raise();
    ScrollTo(HBar_->value(), VBar_->value());
}

void TQtFrameWindow::ScrollTo(int x, int y) {
    const QPoint delta = Scroll_ - QPoint(x, y);
    if (delta.isNull()) return;
    Scroll_ = QPoint(x, y);
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || w == HBar_ || w == VBar_ || w->isWindow()) continue;
        w->move(w->pos() + delta);
    }
}

// Scrolls a control that takes the focus (Tab) into view, as little as that takes.
void TQtFrameWindow::ShowFocused(QWidget* focused) {
    if (focused == nullptr || focused == this || focused->window() != this) return;
    if (!HBar_->isVisible() && !VBar_->isVisible()) return;
    QWidget* control = focused;
    while (control->parentWidget() != this) control = control->parentWidget();
    const QRect r = control->geometry().adjusted(-8, -8, 8, 8); // with a little room round it
    const int viewWidth = VBar_->isVisible() ? VBar_->x() : width();
    const int viewHeight = HBar_->isVisible() ? HBar_->y() : height();
    const auto shift = [](int from, int to, int view) {
        if (to > view) return to - view; // below or right of the view: its end comes in
        return std::min(0, from);        // above or left: its start comes in
    };
    const int dx = shift(r.left(), r.right() + 1, viewWidth);
    const int dy = shift(r.top(), r.bottom() + 1, viewHeight);
    if (dx != 0) HBar_->setValue(HBar_->value() + (r.width() > viewWidth ? r.left() : dx));
    if (dy != 0) VBar_->setValue(VBar_->value() + (r.height() > viewHeight ? r.top() : dy));
}

void TQtFrameWindow::wheelEvent(QWheelEvent* event) {
    // On the window's background (and its labels, which let the mouse through).
    QScrollBar* bar = VBar_->isVisible() ? VBar_ : HBar_->isVisible() ? HBar_ : nullptr;
    if (bar == nullptr) {
        QWidget::wheelEvent(event);
        return;
    }
    QCoreApplication::sendEvent(bar, event);
}

void TQtFrameWindow::closeEvent(QCloseEvent* event) {
    if (Running_) {
        // Stop the command; the window closes once its worker has ended.
        CloseWhenDone_ = true;
        Flag_.Cancel();
        event->ignore();
        return;
    }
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
    if (!DroppedFile_.empty()) {
        DialogFileName_ = S(QFileInfo(Q(DroppedFile_)).absoluteFilePath());
        DroppedFile_.clear();
        return true;
    }
    return RunFileDialog();
}

bool TQtFrameWindow::RunFileDialog() {
    QFileDialog dialog(this);
    PrepareOpenDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    DialogFileName_ = S(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
    return true;
}

// Besides the settings above: no devices, FIFOs or sockets in the listing (a typed one gets the
// file-open error), and columns as wide as their contents.
void TQtFrameWindow::PrepareOpenDialog(QFileDialog& dialog) const {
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
    dialog.setFilter((dialog.filter() | QDir::AllDirs | QDir::Files) & ~QDir::System);
    dialog.setProxyModel(new TFoldersAndRegularFiles(&dialog));
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        tree->header()->setStretchLastSection(false);
    }
    // The side bar wide enough for its place names.
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({150, dialog.width() - 150});
}

QString TQtFrameWindow::Title() const {
    return Q(ApplicationTitle(S(QCoreApplication::applicationFilePath())));
}

void TQtFrameWindow::ShowMessage(const std::string& text) {
    TMessageBox box(QMessageBox::NoIcon, Title(), text, this);
    box.exec();
}

void TQtFrameWindow::ShowError(const std::string& text) {
    TMessageBox box(QMessageBox::Critical, Title(), text, this);
    box.exec();
}

std::string TQtFrameWindow::ExePath() const {
    return S(QCoreApplication::applicationFilePath());
}

void TQtFrameWindow::OpenFolder(const std::string& path) {
    cps::OpenFolder(path);
}

} // namespace cps
