// The completions and the manual page written from a command table: what the
// shell scripts in packaging/tests cannot see from outside (a hidden option
// left out, roff's control characters escaped, a value's kind), on a small
// table of its own; and the requests on qvx's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "CliTesting.h"
#include "cli/CommandDocs.h"

namespace qvx {
namespace {

using testing::RunQvx;

// A program with one command: a FILE, a *.csv value, a plain value, a flag
// whose text holds roff's control characters, and a hidden option.
constexpr std::array kRunOptions{
    OptionSpec{.name = "FILE", .description = "The file", .flags = kPositional | kRequired},
    OptionSpec{.name = "--from", .valueName = "SET.csv", .description = "A set"},
    OptionSpec{.name = "--all", .valueName = "PIPS", .description = "A number"},
    OptionSpec{.name = "--dry-run", .description = "Write nothing; a - in the text"},
    OptionSpec{.name = "--secret", .valueName = "WORD", .description = "Never shown", .flags = kHidden},
};
constexpr std::array<OptionSpec, 1> kToolOptions{
    OptionSpec{.name = "--help", .shortName = "-h", .description = "Print this help", .flags = kShowsHelp}};
constexpr std::array kToolCommands{CommandSpec{"run", "Run it: -x \\ back", {}, kRunOptions}};
constexpr ProgramSpec kTool{"tool", {"", "Does things.\n.starts a line with a dot", {}, kToolOptions}, kToolCommands};

TEST(CommandDocs, HiddenOptionsAreInNoCompletionAndNotInTheManual) {
  for (const Shell shell : {Shell::kBash, Shell::kZsh, Shell::kFish}) {
    const std::string script = Completion(kTool, shell);
    EXPECT_NE(script.find("dry-run"), std::string::npos) << script;
    EXPECT_EQ(script.find("secret"), std::string::npos) << script;
  }
  const std::string page = ManualPage(kTool, {"does things", "1.00", "May 2026", "", "", "", "", ""});
  EXPECT_NE(page.find("\\-\\-dry\\-run"), std::string::npos) << page;
  EXPECT_EQ(page.find("secret"), std::string::npos) << page;
}

TEST(CommandDocs, TheManualEscapesWhatRoffWouldReadAsItsOwn) {
  const std::string page = ManualPage(kTool, {"does things", "1.00", "May 2026", "", "", "", "", ""});
  // A line of text starting with a dot would be a request; a backslash an escape; a hyphen a minus.
  EXPECT_NE(page.find("\n\\&.starts a line with a dot"), std::string::npos) << page;
  EXPECT_NE(page.find("Run it: \\-x \\e back"), std::string::npos) << page;
  EXPECT_EQ(page.find("\n.starts"), std::string::npos) << page;
  EXPECT_EQ(page.rfind(".TH TOOL", 0), std::string::npos);  // the page is qvx's, whatever the program is called
  EXPECT_EQ(page.rfind(".TH QVX 1 \"May 2026\" \"qvx 1.00\"", 0), 0u) << page;
}

TEST(CommandDocs, ValuesCompleteByTheirKind) {
  const std::string bash = Completion(kTool, Shell::kBash);
  EXPECT_NE(bash.find("--from) mapfile -t COMPREPLY < <(compgen -f"), std::string::npos) << bash;
  EXPECT_NE(bash.find("--all) COMPREPLY=()"), std::string::npos) << bash;
  const std::string zsh = Completion(kTool, Shell::kZsh);
  EXPECT_NE(zsh.find("--from[A set]:SET.csv:_files"), std::string::npos) << zsh;
  EXPECT_NE(zsh.find("':FILE:_files'"), std::string::npos) << zsh;
  const std::string fish = Completion(kTool, Shell::kFish);
  EXPECT_NE(fish.find("-l from -r -F"), std::string::npos) << fish;
  EXPECT_NE(fish.find("-l all -x"), std::string::npos) << fish;
  EXPECT_NE(fish.find("-l dry-run -d"), std::string::npos) << fish;  // a flag takes no value
}

TEST(CommandDocs, QvxWritesEachOnRequestAndRefusesAnUnknownShell) {
  for (const char* shell : {"bash", "zsh", "fish"}) {
    const auto result = RunQvx({std::string("--completion=") + shell});
    EXPECT_EQ(result.code, 0) << shell;
    EXPECT_NE(result.out.find("qvx"), std::string::npos) << shell;
    EXPECT_EQ(result.err, "");
  }
  const auto manual = RunQvx({"--manual=May 2026"});
  EXPECT_EQ(manual.code, 0);
  EXPECT_EQ(manual.out.rfind(".TH QVX 1 \"May 2026\"", 0), 0u);
  const auto refused = RunQvx({"--completion=tcsh"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

}  // namespace
}  // namespace qvx
