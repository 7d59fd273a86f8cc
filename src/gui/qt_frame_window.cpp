// TQtFrameWindow: layout, fonts, the file-open dialog, the message and error boxes, the worker
// thread of a command with its progress dialog, and drops on the coder buttons.
#include "gui/qt_frame_window.h"

#include "platform/open_folder.h"

#include <QApplication>
#include <QButtonGroup>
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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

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

// A box's text as rich text: escaped, every blank a no-break space and every line break a <br>,
// so the three blanks that indent each line of the messages stay (a label drops blanks at the
// start of a line).
QString MessageBoxText(const std::string& text) {
    QString html = Lines(text).toHtmlEscaped();
    html.replace(QChar(' '), QStringLiteral("&nbsp;"));
    html.replace(QChar('\n'), QStringLiteral("<br>"));
    return html;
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

    RadioGroup_ = new QButtonGroup(this);
    for (QRadioButton* r : Radios_) RadioGroup_->addButton(r);
    RadioGroup_->setExclusive(true);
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
        if (command == TCommand::Archiver) continue;
        Buttons_[i]->setAcceptDrops(true);
        Buttons_[i]->installEventFilter(this);
    }
    const std::array<void (TFrameForm::*)(), 3> presets{&TFrameForm::RadioButton1Click,
                                                        &TFrameForm::RadioButton2Click,
                                                        &TFrameForm::RadioButton3Click};
    for (std::size_t i = 0; i < presets.size(); ++i)
        connect(Radios_[i], &QRadioButton::clicked, this, [this, h = presets[i]] { Dispatch(h); });
}

TQtFrameWindow::~TQtFrameWindow() {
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
        Progress_ = new QDialog(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        Progress_->setObjectName(QStringLiteral("ProgressDialog"));
        Progress_->setWindowTitle(Title());
        Progress_->setFont(font());
        Progress_->setWindowModality(Qt::WindowModal);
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
        cancel->setAutoDefault(false);
        row->addWidget(cancel);
        layout->addLayout(row);
        const auto stop = [this, cancel] {
            Flag_.Cancel();
            cancel->setEnabled(false);
        };
        connect(cancel, &QPushButton::clicked, Progress_, stop);
        connect(Progress_, &QDialog::rejected, Progress_, stop); // Esc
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
        // While a command runs, the window (not its progress dialog) takes no input.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this) {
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
    // A local file dragged onto a coder button.
    const auto button = std::find(Buttons_.begin(), Buttons_.end(), watched);
    if (button == Buttons_.end() ||
        (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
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
