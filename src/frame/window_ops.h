// The window operations the demonstration's handlers need, and nothing more: set a label's
// caption, set an edit's text, replace a pane's whole text, run the file-open dialog, show a
// message box or the error box, tell the executable's path and open a folder in the desktop's
// file manager. TFrameForm is written against this interface only, so its logic runs without a
// GUI toolkit: the Qt window (src/gui), the console demonstration of `cps demo` and the tests'
// fake window each bind it their own way.
//
// Also here: the two texts every binding derives in the same way, the application's title and
// the error box's message.
#pragma once

#include <cctype>
#include <string>

namespace cps {

enum class TLabel { Label1, Label2, Label3, Label4, Label5 };
enum class TEdit { Edit1, Edit2, Edit3 };
enum class TPane { RichEdit1, RichEdit2 };

class TWindowOps {
public:
    virtual ~TWindowOps() = default;

    virtual void SetLabelCaption(TLabel label, const std::string& caption) = 0;
    virtual std::string LabelCaption(TLabel label) const = 0;
    virtual void SetEditText(TEdit edit, const std::string& text) = 0;
    // Replaces all lines of the pane; `text` holds lines ending in CR LF.
    virtual void SetPaneText(TPane pane, const std::string& text) = 0;

    // Runs the file-open dialog. True when a file was chosen: OpenDialogFileName() then holds
    // its full path, which stays the dialog's starting name for the next run.
    virtual bool ExecuteOpenDialog() = 0;
    virtual std::string OpenDialogFileName() const = 0;

    // A modal box with the text and an OK button, titled with the application's title.
    virtual void ShowMessage(const std::string& text) = 0;
    // The error box for an exception that left a handler; `text` is ErrorBoxText's result.
    virtual void ShowError(const std::string& text) = 0;

    // The full path of the running executable; "Data" lies in its folder.
    virtual std::string ExePath() const = 0;
    // Asks the desktop to show the folder. Whether that worked is not examined.
    virtual void OpenFolder(const std::string& path) = 0;
};

// The application's title: the executable's file name without its folder, cut before its first
// ".", first letter upper case and every later letter lower case ("/usr/bin/cpsdemo" gives
// "Cpsdemo", "MY.APP.EXE" gives "My").
inline std::string ApplicationTitle(const std::string& exePath) {
    std::string name = exePath.substr(exePath.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return name;
}

// The error box's text: the message with "." appended unless its last character is "." or
// lies below it (the blank and the ASCII punctuation "!" to "-"). Only the last byte is looked
// at: every byte of a multi-byte UTF-8 character is 0x80 or above, so such a character always
// gets the ".".
inline std::string ErrorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) <= '.') return message;
    return message + ".";
}

} // namespace cps
