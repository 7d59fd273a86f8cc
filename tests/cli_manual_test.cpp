// The tool's man pages and bash completion against its help texts: every option of every
// command's help is on that command's page, and the completion (sourced into bash) offers the
// commands, options, coder and preset names.
#include "support/run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace cps {
namespace {

using testing::TToolRun;

std::vector<std::string> Lines(const std::string& text) {
    return testing::SplitLines(text);
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    std::sort(words.begin(), words.end());
    return words;
}

// The commands under "Subcommands:" of a help text.
std::vector<std::string> Commands(const std::string& help) {
    std::vector<std::string> names;
    bool on = false;
    for (const std::string& line : Lines(help)) {
        if (line == "Subcommands:") {
            on = true;
        } else if (on && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (on && line.rfind("   ", 0) != 0) {
            on = false;
        }
    }
    return names;
}

// The option names of a help text ("-c", "--coder" from "  -c,--coder TEXT ...").
std::vector<std::string> Options(const std::string& help) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(help)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start < 2 || start == std::string::npos || line[start] != '-') continue;
        std::istringstream spec(line.substr(start, line.find(' ', start) - start));
        for (std::string name; std::getline(spec, name, ',');) names.push_back(name);
    }
    return names;
}

class CliManualTest : public testing::TToolTest {
protected:
    CliManualTest() : TToolTest("cps-cli-manual") {}

    std::string Help(const std::vector<std::string>& path) const {
        std::vector<std::string> args = path;
        args.push_back("--help");
        const TToolRun run = Tool.Run(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        return run.Out;
    }

    // Every command path of the tool, the tool itself ({}) first.
    std::vector<std::vector<std::string>> CommandPaths() const {
        std::vector<std::vector<std::string>> paths{{}};
        for (std::size_t i = 0; i < paths.size(); ++i) {
            for (const std::string& name : Commands(Help(paths[i]))) {
                if (name == "help") continue;
                std::vector<std::string> path = paths[i];
                path.push_back(name);
                paths.push_back(path);
            }
        }
        return paths;
    }

    // What the completion offers for the words after "cps" (the last one being completed).
    std::string Complete(const std::vector<std::string>& words) const {
        std::string line = ". '" +
                           testing::BesideTestBinary("../share/bash-completion/completions/cps") +
                           "' && COMP_WORDS=(\"$CPS\"";
        for (const std::string& w : words) line += " '" + w + "'";
        line += ") && COMP_CWORD=" + std::to_string(words.size()) +
                " && _cps && printf '%s\\n' \"${COMPREPLY[@]}\"";
        return Bash(line);
    }

    std::string Bash(const std::string& script) const {
        std::string quoted;
        for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        const TToolRun run = Tool.Shell("bash -c '" + quoted + "'");
        EXPECT_EQ(run.Status, 0) << run.Err;
        return run.Out;
    }
};

TEST_F(CliManualTest, EveryOptionIsOnItsCommandsManPage) {
    if (Tool.Shell("command -v help2man").Status != 0) GTEST_SKIP() << "help2man is not installed";
    const auto paths = CommandPaths();
    EXPECT_GE(paths.size(), 3u);
    for (const auto& path : paths) {
        std::string page = "cps";
        for (const std::string& name : path) page += "-" + name;
        SCOPED_TRACE(page);
        const std::string roff =
            testing::ReadFileText(testing::BesideTestBinary("../share/man/man1/" + page + ".1"));
        ASSERT_FALSE(roff.empty()) << "no man page " << page << ".1";
        for (const std::string& option : Options(Help(path))) {
            std::string escaped; // roff writes every "-" as "\-"
            for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(roff.find(escaped), std::string::npos) << option << " is not on the page";
        }
    }
}

// What the help texts do not say is on the pages too: every page has its examples and exit
// statuses, the pages of the tool, encode and decode the naming, output and link rules and the
// frame; SEE ALSO names every other page and never the page itself. The window has its page.
TEST_F(CliManualTest, PagesHaveExamplesExitStatusRulesAndSeeAlso) {
    if (Tool.Shell("command -v help2man").Status != 0) GTEST_SKIP() << "help2man is not installed";
    std::vector<std::string> pages;
    for (const auto& path : CommandPaths()) {
        std::string page = "cps";
        for (const std::string& name : path) page += "-" + name;
        pages.push_back(page);
    }
    const bool window = testing::IsExecutable(testing::BesideTestBinary("cpsdemo"));
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const std::string roff =
            testing::ReadFileText(testing::BesideTestBinary("../share/man/man1/" + page + ".1"));
        ASSERT_FALSE(roff.empty());
        for (const char* section : {"\n.SH EXAMPLES\n", "\n.SH \"EXIT STATUS\"\n"})
            EXPECT_NE(roff.find(section), std::string::npos) << section;
        const bool rules = page == "cps" || page == "cps-encode" || page == "cps-decode";
        for (const char* section : {"\n.SH \"FILE NAMES\"\n", "\n.SH OUTPUTS\n",
                                    "\n.SH \"SYMBOLIC LINKS\"\n", "\n.SH \"THE FRAME\"\n"})
            EXPECT_EQ(roff.find(section) != std::string::npos, rules) << section;
        const std::size_t seeAlso = roff.find("\n.SH \"SEE ALSO\"\n");
        ASSERT_NE(seeAlso, std::string::npos);
        const std::string references = roff.substr(seeAlso);
        for (const std::string& other : pages) {
            std::string escaped;
            for (char c : other) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            const bool named = references.find(".BR " + escaped + " (1)") != std::string::npos;
            EXPECT_EQ(named, other != page) << other;
        }
        EXPECT_EQ(references.find(".BR cpsdemo (1)") != std::string::npos, window);
    }
    const char* source = std::getenv("CPS_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "CPS_SOURCE_DIR is not set";
    const std::string demo = testing::ReadFileText(std::string(source) + "/data/cpsdemo.1.in");
    for (const char* section :
         {".TH CPSDEMO ", "\n.SH OPTIONS\n", "\\-\\-grab", "\n.SH \"EXIT STATUS\"\n",
          "\n.SH EXAMPLES\n", "\n.SH \"SEE ALSO\"\n.BR cps (1),\n.BR cps\\-demo (1)\n"})
        EXPECT_NE(demo.find(section), std::string::npos) << section;
}

TEST_F(CliManualTest, BashCompletion) {
    if (Tool.Shell("command -v bash").Status != 0) GTEST_SKIP() << "no bash";
    EXPECT_EQ(Bash(". '" + testing::BesideTestBinary("../share/bash-completion/completions/cps") +
                   "' && complete -p cps"),
              "complete -o filenames -F _cps cps\n");

    Write("notes.txt", {});
    Write("my notes", {});
    Write("data.enc", {});
    Write("memo.ENC", {});
    ASSERT_TRUE(std::filesystem::create_directory(PathOf("sub")));
    struct Case {
        std::vector<std::string> Words;
        std::string Offered; // blank-separated, any order ("|" for a blank inside a name)
    };
    const Case cases[] = {
        {{"en"}, "encode"},
        {{"archive", ""}, "create extract list test"},
        {{"help", "archive", ""}, "create extract list test"},
        {{"encode", "--re"}, "--recursive"},
        {{"decode", "--f"}, "--force"},
        {{"encode", "-c", ""}, "compress huffman huffman+lz77 lz77 lz77+huffman"},
        {{"decode", "x.enc", "--coder", "lz"}, "lz77 lz77+huffman"},
        {{"encode", "--preset", "b"}, "balanced"},
        {{"report", "--lengths", "--preset", "s"}, "speed"},
        {{"show", ""}, "archive compress huffman lz77"},
        {{"show", "compress", "--block"}, "--block-size"},
        {{"show", "lz77", "--preset", "m"}, "max"},
        {{"encode", "-o", "no"}, "notes.txt"},
        {{"encode", "-v", "no"}, "notes.txt"},
        {{"decode", "-o", "my"}, "my|notes"},
        // Encoded files and folders first where encoded files are read, else every name.
        {{"decode", ""}, "data.enc memo.ENC sub"},
        {{"decode", "-f", "d"}, "data.enc"},
        {{"test", "m"}, "memo.ENC"},
        {{"list", "my"}, "my|notes"},
        {{"encode", "d"}, "data.enc"},
        // Nothing after an option that takes a number; the coders after one that takes a coder.
        {{"encode", "--lazy", ""}, ""},
        {{"encode", "--dic-size", "no"}, ""},
        {{"decode", "--threads", ""}, ""},
        {{"archive", "create", "--threads", ""}, ""},
        {{"test", "-c", "huffman+"}, "huffman+lz77"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.Words) shown += w + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> offered = Lines(Complete(c.Words));
        offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
        std::sort(offered.begin(), offered.end());
        std::vector<std::string> expected = Words(c.Offered);
        for (std::string& name : expected) std::replace(name.begin(), name.end(), '|', ' ');
        EXPECT_EQ(offered, expected);
    }
    // Every option after a "-": encode's (option groups of every coder) and a nested command's;
    // each run of the tool is slow under the sanitizers, so not every command.
    const std::vector<std::vector<std::string>> paths{{"encode"}, {"archive", "create"}};
    for (const auto& path : paths) {
        std::vector<std::string> words = path;
        words.push_back("-");
        const std::vector<std::string> offered = Words(Complete(words));
        for (const std::string& option : Options(Help(path))) {
            EXPECT_TRUE(std::count(offered.begin(), offered.end(), option)) << option;
        }
    }
}

} // namespace
} // namespace cps
