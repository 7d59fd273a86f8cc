// cpsdemo: the demonstration window. Initialises the application, creates the main window and
// runs the event loop until the window has closed.
//
// For looking at the window without a person at it (screenshots under Xvfb or the offscreen
// platform) there is one debug mode:
//
//   cpsdemo --grab OUT.png [--preset 1|2|3] [--click 1..6] [--file PATH]
//
// shows the window, selects the radio button, presses the button with the dialog answered by
// PATH (without showing it), waits for the command, saves the window as OUT.png, any message or
// error box as OUT-message.png / OUT-error.png (their texts also on standard output), and quits.
// With --view it saves the 図 window instead, once it has drawn the command's views:
//
//   cpsdemo --grab OUT.png --click N --file PATH --view [--view-tab T] [--view-step K]
//
// on its page T (1 .. , the first by default), with the page's step mode advanced K times.
#include "gui/qt_frame_window.h"
#include "gui/qt_view_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

class TGrabWindow : public cps::TQtFrameWindow {
public:
    QString Out;
    QString File;
    bool RunFileDialog() override {
        if (File.isEmpty()) return false;
        SetOpenDialogFileName(File.toStdString());
        return true;
    }
    void ShowMessage(const std::string& text) override {
        Grab(text, QMessageBox::NoIcon, "-message");
    }
    void ShowError(const std::string& text) override {
        Grab(text, QMessageBox::Critical, "-error");
    }

private:
    void Grab(const std::string& text, QMessageBox::Icon icon, const char* suffix) {
        std::printf("%s\n", text.c_str());
        cps::TMessageBox box(icon, Title(), text, this);
        box.show();
        QApplication::processEvents();
        QString name = Out;
        name.insert(name.lastIndexOf('.') < 0 ? name.size() : name.lastIndexOf('.'), suffix);
        box.grab().save(name);
    }
};

// Whether the arguments ask for the help: then no window is opened. Errors are left to the
// parse after QApplication, which first takes out Qt's own options (-platform and the like);
// so is --help-all, which lists those options and so needs the window system.
bool WantsHelp(QCommandLineParser& parser, int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    return parser.isSet(QStringLiteral("help"));
}

} // namespace

int main(int argc, char** argv) {
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption grab("grab", "Save the window as a PNG file and quit.", "file");
    const QCommandLineOption click("click", "With --grab: press this button (1-6) first.", "n");
    const QCommandLineOption file("file", "With --grab: the dialog's answer.", "path");
    const QCommandLineOption preset("preset", "With --grab: select this radio button (1-3).", "n");
    const QCommandLineOption view("view",
                                  "With --grab: save the 図 window after the command instead.");
    const QCommandLineOption viewTab("view-tab", "With --view: show this page of it (1-).", "n");
    const QCommandLineOption viewStep("view-step",
                                      "With --view: advance the page's steps this often.", "k");
    parser.addOptions({grab, click, file, preset, view, viewTab, viewStep});
    // The help is printed before the window system is opened, so it needs no display.
    if (WantsHelp(parser, argc, argv)) {
        QCoreApplication app(argc, argv);
        parser.process(app); // prints the help and ends the program
    }
    QApplication app(argc, argv);
    cps::InstallQtTranslations(app);
    parser.process(app);

    if (!parser.isSet(grab)) {
        cps::TQtFrameWindow window;
        cps::AttachViewWindow(window);
        window.show();
        return app.exec();
    }

    TGrabWindow window;
    cps::TQtViewWindow* views = cps::AttachViewWindow(window);
    window.Out = parser.value(grab);
    window.File = parser.value(file);
    window.show();
    QTimer::singleShot(200, &window, [&] {
        if (parser.isSet(preset)) window.RadioButton(parser.value(preset).toInt())->click();
        if (parser.isSet(click)) window.Button(parser.value(click).toInt())->click();
        window.WaitForCommand();
        QApplication::processEvents();
        if (parser.isSet(view)) {
            views->ShowViews();
            views->WaitForViews();
            if (parser.isSet(viewTab))
                views->Tabs()->setCurrentIndex(parser.value(viewTab).toInt() - 1);
            QWidget* page = views->Tabs()->currentWidget();
            auto* next = page ? page->findChild<QPushButton*>(QStringLiteral("NextStep")) : nullptr;
            for (int k = parser.value(viewStep).toInt(); next != nullptr && k > 0; --k)
                next->click();
            QApplication::processEvents();
            views->grab().save(window.Out);
            views->close();
        } else {
            window.grab().save(window.Out);
        }
        window.close();
    });
    return app.exec();
}
