// `cps demo COMMAND [FILE] [--preset speed|balanced|ratio]`: the window's six commands for
// machines without a display. The handlers are the window's own (TFrameForm); this file binds
// the window operations to the console:
//
//   a label, an edit or a pane as it is set     "Label1: 1) 対象ファイル : 4301 バイト"
//   the file-open dialog                        answered by FILE (default: Sample.txt in the
//                                               Data folder, frame/data_folder.h)
//   the message box / the error box             "[Cps] message" / "[Cps] error", then the text
//   opening a folder                            "OpenFolder: PATH" (nothing is started)
//
// everything on standard output in UTF-8, lines ended by LF. The exit status is 0 when the
// command ended with its success message, 1 otherwise.
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "frame/data_folder.h"
#include "frame/frame_form.h"
#include "frame/window_ops.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cps::cli {

namespace {

struct TDemoArguments {
    std::string Command;
    std::string File;
    std::string Preset;
};

// The CR LF lines of the window's texts as the terminal's LF lines.
std::string ConsoleLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

class TConsoleWindow : public TWindowOps {
public:
    TConsoleWindow(std::string exePath, std::string choice)
        : ExePath_(std::move(exePath)),
          Choice_(std::move(choice)), Labels_{{TLabel::Label1, frame_text::kLabel1},
                                              {TLabel::Label2, frame_text::kLabel2},
                                              {TLabel::Label3, frame_text::kLabel3},
                                              {TLabel::Label4, frame_text::kLabel4},
                                              {TLabel::Label5, frame_text::kLabel5}} {}

    void SetLabelCaption(TLabel label, const std::string& caption) override {
        Labels_[label] = caption;
        std::cout << "Label" << static_cast<int>(label) + 1 << ": " << caption << "\n";
    }
    std::string LabelCaption(TLabel label) const override { return Labels_.at(label); }
    void SetEditText(TEdit edit, const std::string& text) override {
        std::cout << "Edit" << static_cast<int>(edit) + 1 << ": " << text << "\n";
    }
    void SetPaneText(TPane pane, const std::string& text) override {
        std::cout << "RichEdit" << static_cast<int>(pane) + 1 << ":\n" << ConsoleLines(text);
        if (!text.empty() && text.back() != '\n') std::cout << "\n";
    }
    bool ExecuteOpenDialog() override {
        FileName_ = Choice_;
        return true;
    }
    std::string OpenDialogFileName() const override { return FileName_; }
    void ShowMessage(const std::string& text) override {
        std::cout << "[" << ApplicationTitle(ExePath_) << "] message\n"
                  << ConsoleLines(text) << "\n";
    }
    void ShowError(const std::string& text) override {
        std::cout << "[" << ApplicationTitle(ExePath_) << "] error\n" << ConsoleLines(text) << "\n";
    }
    std::string ExePath() const override { return ExePath_; }
    void OpenFolder(const std::string& path) override {
        std::cout << "OpenFolder: " << path << "\n";
    }

private:
    std::string ExePath_;
    std::string Choice_;
    std::string FileName_ = frame_text::kDialogFileName;
    std::map<TLabel, std::string> Labels_;
};

std::string RunningExecutable() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw TCommandError(Tr("cannot find the running executable (/proc/self/exe)"));
    return exe.string();
}

using THandler = void (TFrameForm::*)();

const std::map<std::string, THandler>& Commands() {
    static const std::map<std::string, THandler> commands{
        {"huffman", &TFrameForm::Button1Click},      {"lz77", &TFrameForm::Button2Click},
        {"lz77+huffman", &TFrameForm::Button3Click}, {"huffman+lz77", &TFrameForm::Button4Click},
        {"compress", &TFrameForm::Button5Click},     {"archiver", &TFrameForm::Button6Click}};
    return commands;
}

void RunDemo(const TDemoArguments& args) {
    const THandler handler = Commands().at(args.Command);
    if (args.Command == "archiver" && !args.File.empty())
        throw TUsageError(
            Tr("the archiver demonstration takes no FILE: it archives the Data folder"));
    const std::string exe = RunningExecutable();

    // The dialog hands over a full path, so a relative FILE is taken from the current folder.
    std::string choice;
    if (args.File.empty())
        choice =
            (std::filesystem::path(FindDataFolder(exe)) / frame_text::kDialogFileName).string();
    else
        choice = std::filesystem::absolute(args.File).lexically_normal().string();

    TConsoleWindow window(exe, choice);
    TFrameForm form(window);
    bool ok = RunEvent(window, [&] { form.FormShow(); });
    if (ok && !args.Preset.empty()) {
        const THandler presets[] = {&TFrameForm::RadioButton1Click, &TFrameForm::RadioButton2Click,
                                    &TFrameForm::RadioButton3Click};
        static_assert(sizeof(presets) / sizeof(presets[0]) ==
                          sizeof(kPresets) / sizeof(kPresets[0]),
                      "one radio button per preset");
        // By name: the option's value was checked against the same table.
        for (std::size_t i = 0; i < std::size(kPresets); ++i)
            if (args.Preset == kPresets[i]->Name) {
                const THandler click = presets[i];
                ok = RunEvent(window, [&form, click] { (form.*click)(); });
            }
    }
    ok = ok && RunEvent(window, [&] { (form.*handler)(); });
    form.FormCloseQuery();
    std::cout.flush();
    SetExitStatus(ok && form.LastCommandSucceeded() ? kExitOk : kExitFailure);
}

} // namespace

void AddDemoCommand(CLI::App& app) {
    auto args = std::make_shared<TDemoArguments>();
    CLI::App* command = app.add_subcommand(
        "demo",
        Tr("Run one of the window's commands on the console, printing what the window shows"));
    std::vector<std::string> names;
    for (const auto& entry : Commands()) names.push_back(entry.first);
    command
        ->add_option("COMMAND", args->Command,
                     Tr("huffman, lz77, lz77+huffman, huffman+lz77, compress or archiver"))
        ->required()
        ->check(OneOf(names));
    command->add_option("FILE", args->File,
                        Tr("The file the dialog would choose (default: Sample.txt in the Data "
                           "folder beside the executable); not for archiver"));
    std::vector<std::string> presets;
    for (const TLZ77Preset* p : kPresets) presets.push_back(p->Name);
    command
        ->add_option("--preset", args->Preset,
                     Tr("Select a preset radio button first: speed (速度重視), balanced (中間) or "
                        "ratio (圧縮率重視, the start configuration)"))
        ->check(OneOf(presets));
    command->footer(
        Tr("Writes FILE's NAME.enc and NAME.dec into the Data folder beside the executable, as "
           "the window does; archiver builds and restores the sample archive on the desktop "
           "($XDG_DESKTOP_DIR or the desktop of user-dirs.dirs). Exit status 0 when the command "
           "ended with its success message, 1 otherwise."));
    command->callback([args] { RunDemo(*args); });
}

} // namespace cps::cli
