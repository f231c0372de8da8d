// Argument parsing for qvx. CLI11 owns the grammar and the help text; the
// commands themselves live in Commands.cpp and see only their requests.
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/Commands.h"

namespace qvx {
namespace {

constexpr const char* kDescription =
    "qvx lists the symbols of a trading terminal's Symbols.sel with their bid, ask and spread in pips,\n"
    "and writes new spreads back into the file as ask = bid + spread.";

const std::string kListNotes =
    "list prints numbers in the shortest form that reads back as the same value, with \".\" as\n"
    "the point, and names as UTF-8. --csv quotes a name that holds a comma, a quote or a line break.\n";

const std::string kSetNotes =
    "PIPS is a decimal number with \".\" as its point and an optional sign: 2, 0.5, -1.5.\n"
    "A pip is 0.01 for symbols with 2 or 3 digits and 0.0001 for all others.\n"
    "\n"
    "set writes the ask of every record, also of those whose spread it does not change:\n"
    "ask = bid + spread in pips, into the record's ask and second ask field. It first checks\n"
    "that the file still holds the records it read and writes nothing if not.\n";

const std::string kExamples =
    "Examples:\n"
    "  qvx list Symbols.sel\n"
    "  qvx list --csv Symbols.sel > spreads.csv\n"
    "  qvx set Symbols.sel --all 2 EURUSD=1.5 GOLD=30 --dry-run\n";

const std::string kExitStatus =
    "Exit status: 0 done; 1 the file cannot be read or written, holds no record, or has no\n"
    "symbol of a given NAME; 2 wrong usage, or a PIPS that is not a number.";

// CLI11's messages may span lines; the command line prints one.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int Finish(int code, std::ostream& out, std::ostream& err) {
  if (!out.flush()) {
    err << "qvx: cannot write the output\n";
    return code == kExitOk ? kExitFailed : code;
  }
  return code;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& files) {
  CLI::App app{kDescription, "qvx"};
  app.set_version_flag("--version", kVersionText, "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);

  ListRequest list;
  CLI::App* listCommand =
      app.add_subcommand("list", "Print every symbol of FILE: index, name, digits, bid, ask, spread");
  listCommand->footer(kListNotes + "\n" + kExitStatus);
  listCommand->add_flag("--csv", list.csv, "Print CSV (UTF-8, with a header line) in place of the table");
  listCommand->add_option("FILE", list.file, "The Symbols.sel to read")->required()->type_name("");

  SetRequest set;
  std::string all;
  CLI::App* setCommand =
      app.add_subcommand("set", "Set spreads and write every symbol's ask = bid + spread back into FILE");
  setCommand->footer(kSetNotes + "\n" + kExitStatus);
  setCommand->add_option("FILE", set.file, "The Symbols.sel to change in place")->required()->type_name("");
  CLI::Option* allOption =
      setCommand->add_option("--all", all, "Set the spread of every symbol to PIPS first")->type_name("PIPS");
  setCommand
      ->add_option("NAME=PIPS", set.assignments,
                   "Then set the spread of every symbol named NAME (as list shows it) to PIPS")
      ->type_name("");
  setCommand->add_flag("--dry-run", set.dryRun, "Print the rows with their new asks and write nothing");

  app.footer(kListNotes + "\n" + kSetNotes + "\n" + kExamples + "\n" + kExitStatus);

  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes the last argument first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help of the program itself shows both commands in full.
    out << (app.get_subcommands().empty() ? app.help("", CLI::AppFormatMode::All) : app.help());
    return Finish(kExitOk, out, err);
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << '\n';
    return Finish(kExitOk, out, err);
  } catch (const CLI::ParseError& error) {
    err << "qvx: " << OneLine(error.what()) << " (qvx --help shows the usage)\n";
    return kExitUsage;
  }

  if (listCommand->parsed()) return Finish(ListCommand(list, out, err, files), out, err);
  if (allOption->count() > 0) set.all = all;
  return Finish(SetCommand(set, out, err, files), out, err);
}

}  // namespace qvx
