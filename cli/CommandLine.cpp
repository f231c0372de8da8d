// Argument parsing for qvx. CLI11 owns the grammar and the help text; the
// commands themselves live in Commands.cpp and see only their requests.
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <new>

#include "cli/CommandDocs.h"
#include "cli/Commands.h"
#include "cli/NameMatch.h"

namespace qvx {
namespace {

constexpr const char* kDescription =
    "qvx lists the symbols of a trading terminal's Symbols.sel with their bid, ask and spread, sets\n"
    "spreads by name, glob or spread set and writes them back as ask = bid + spread, and finds\n"
    "every terminal's Symbols.sel on this machine.";

const std::string kUnits =
    "Units: a pip is 0.01 for symbols with 2 or 3 digits and 0.0001 for all others; a point is the\n"
    "symbol's last digit (0.00001 with 5 digits), the unit of the tester's own spread field.\n"
    "EURUSD with 5 digits at bid 1.10000, ask 1.10015: spread 1.5 pips, 15 points.\n";

const std::string kListNotes =
    "list prints numbers in the shortest form that reads back as the same value, with \".\" as\n"
    "the point, and names as UTF-8 (bytes 128-255 read through the code page, Windows-1251 or on\n"
    "Windows the system's), as set takes them back. --csv quotes a name that holds a comma, a quote\n"
    "or a line break; what it prints is a spread set for set --from. fixed is the fixed spread in\n"
    "points, empty (in JSON null) for a symbol with a variable spread. JSON, of list and of find:\n"
    "one array, one object a line; list's keys are index, name, digits, bid, ask, spread, points,\n"
    "fixed.\n"
    "A byte of a path that is not UTF-8 is written as \\udcXX, read back by Python's surrogateescape.\n";

const std::string kSetNotes =
    "PIPS is a decimal number with \".\" as its point and an optional sign: 2, 0.5, 1.5; ending in\n"
    "\"pt\" it is in points: 15pt. A negative spread needs --allow-negative; inf and nan never go.\n"
    "A symbol of 0, 1 or more than 5 digits (an index such as GER 40) has no pips: a spread in pips\n"
    "for it is refused with the points meant (--allow-odd-pips takes it), --all PIPS leaves it out\n"
    "and says how many; points work for every symbol.\n"
    "NAME is matched against the name as list shows it and may be a glob: * any characters, ? one\n"
    "(quote it in the shell). A name or glob that matches no symbol is an error, naming the file's\n"
    "closest names. Names, literal prefixes (EURUSD*) and suffixes (*.m) are looked up: their number\n"
    "costs nothing per record; every other glob is tried on every name (globs x records).\n"
    "A spread set is a CSV file with a header line (--from - reads it from standard input): a name\n"
    "column, and a spread column in pips and/or a points column; other columns are ignored. A header\n"
    "separated by \";\" makes \";\" the separator and a comma in its numbers the decimal point. A row\n"
    "with more fields than the header is refused. With both columns, the one whose value differs\n"
    "from what list shows is applied; if both differ and disagree the set is refused. A name in a\n"
    "set that FILE lacks is an error unless --ignore-missing.\n"
    "Order: --all first, then each --from set in turn, then NAME=PIPS; the last word for a symbol\n"
    "wins. A symbol whose last word is a set row equal to what list shows keeps every byte, so a set\n"
    "saved by list and applied unedited changes nothing. set writes the asks of only the symbols set:\n"
    "ask = bid + spread, into the record's ask and second ask field; every other byte stays. A\n"
    "symbol with a fixed spread (record offset 40, in points) keeps it unless --fixed, which writes\n"
    "the new spread there as a whole number of points. set refuses a file whose header is not a\n"
    "symbol file's (90 01 00 00) unless --any-header. Writers lock the file, so two never\n"
    "interleave (Linux and Windows programs under Wine alike); set takes the lock before it reads\n"
    "the file and writes each symbol from its bid as it stands then, and a record that is no\n"
    "longer the symbol meant (the terminal rewrote it) stops the write there, named. On a file\n"
    "system that refuses locks (some network and virtual-machine shared folders) set writes only\n"
    "with --no-lock, and then nothing keeps another writer out.\n";

const std::string kFindNotes =
    "find looks below each terminal's history folder for a symbols.sel (any case): on Windows in\n"
    "the program-files folders, the data folders below %APPDATA% (named by their origin.txt) and\n"
    "the VirtualStore below %LOCALAPPDATA%; on Linux in the same places inside each Wine prefix\n"
    "($WINEPREFIX, ~/.wine, $XDG_DATA_HOME/wineprefixes/*, Bottles, PlayOnLinux, Lutris,\n"
    "CrossOver's ~/.cxoffice/*). With folders given it searches those instead: a Wine prefix as\n"
    "above, any other folder five levels down. With nothing found it names the places searched\n"
    "and exits 1. modified is UTC. --json keys: terminal, server, records, modified, path.\n";

// One example a line: the command, two spaces, what it does (so that the
// manual page made from this help keeps one example a paragraph).
const std::string kExamples =
    "Examples:\n"
    "  qvx find  every terminal's Symbols.sel on this machine\n"
    "  qvx find --csv ~/.wine \"$HOME/Trading\"  only below these folders, as CSV\n"
    "  qvx list Symbols.sel  the symbols as an aligned table\n"
    "  qvx list --csv Symbols.sel > spreads.csv  save the spreads as a set\n"
    "  qvx list --json Symbols.sel  the symbols as a JSON array\n"
    "  qvx set Symbols.sel --all 2 EURUSD=1.5 GOLD=30 --dry-run  show the new asks, write nothing\n"
    "  qvx set Symbols.sel EURUSD=15pt 'EURUSD*=1.2' '*JPY*=1.5' --backup  points and globs, after a copy\n"
    "  qvx set Other/Symbols.sel --from spreads.csv --ignore-missing  a saved set on another file\n"
    "  qvx list --csv A.sel | qvx set B.sel --from - --ignore-missing  one terminal's spreads onto another's\n"
    "  qvx set Symbols.sel 'GER 40=12pt' --fixed  an index in points, its fixed spread too\n";

const std::string kExitStatus =
    "Exit status: 0 done; 1 a file or set cannot be read or written, FILE holds no record or is no\n"
    "symbol file, no symbol matches a NAME, or find found no symbol file; 2 wrong usage, an unknown\n"
    "command, nothing to set, or a number that is not one or is refused (pips where a symbol has\n"
    "none, columns that disagree).";

// The manual page's texts that the help has not.
constexpr const char* kSummary = "list and set the spreads of a trading terminal's Symbols.sel";

const std::string kEnvironment =
    "WINEPREFIX  a Wine prefix find searches first, before the others\n"
    "XDG_DATA_HOME  when an absolute path, the folder whose wineprefixes/* and Bottles' bottles find searches; "
    "~/.local/share otherwise\n"
    "HOME  where find looks for ~/.wine and the prefixes of Flatpak's Bottles, PlayOnLinux, Lutris (~/Games/*) "
    "and CrossOver (~/.cxoffice/*)\n"
    "ProgramFiles  on Windows, with ProgramFiles(x86) and ProgramW6432: the program-files folders find searches\n"
    "APPDATA  on Windows: the terminals' data folders below it, which find searches and where list and set look "
    "for a terminal's own copy of the file\n"
    "LOCALAPPDATA  on Windows: the VirtualStore below it, searched the same way\n"
    "XDG_CONFIG_HOME  not read by qvx; the window keeps its qvx.ini below it (see quorvex(1))\n";

const std::string kFiles =
    "history/SERVER/symbols.sel  below a terminal's data folder or its program folder: the file the terminal "
    "keeps its symbols in, one per trade server (any case)\n"
    "FILE.bak  the copy set --backup makes beside FILE before it changes a byte\n";

// The hidden requests for qvx's own documentation, made at build time:
// --completion=bash|zsh|fish and --manual=DATE. Each is the only argument.
bool RunDocsRequest(const CLI::App& app, const std::vector<std::string>& args, std::ostream& out, int& code) {
  if (args.size() != 1) return false;
  const std::string& arg = args.front();
  if (arg.starts_with("--completion=")) {
    const std::optional<Shell> shell = ShellNamed(std::string_view(arg).substr(13));
    code = shell ? kExitOk : kExitUsage;
    if (shell) out << Completion(app, *shell);
    return true;
  }
  if (arg.starts_with("--manual=")) {
    out << ManualPage(app, {kSummary, QVX_VERSION_TEXT, std::string_view(arg).substr(9), kUnits, kExamples, kExitStatus,
                            kEnvironment, kFiles});
    code = kExitOk;
    return true;
  }
  return false;
}

// CLI11's messages may span lines; the command line prints one.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A command that failed has said why in its one line; only a success can still
// fail at printing.
int Finish(int code, std::ostream& out, std::ostream& err) {
  if (!out.flush() && code == kExitOk) {
    Say(err, "cannot write the output");
    return kExitFailed;
  }
  return code;
}

OutputForm FormOf(bool csv, bool json) {
  if (json) return OutputForm::kJson;
  return csv ? OutputForm::kCsv : OutputForm::kTable;
}

// The commands, for the closest names to a command that is none of them.
constexpr std::array<std::string_view, 3> kCommands = {"find", "list", "set"};

// The first argument that is no option: the command, when it names one.
std::vector<std::string>::const_iterator CommandWord(const std::vector<std::string>& args) {
  return std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind('-', 0) != 0; });
}

// The refusal of an unknown command, or nothing.
std::optional<std::string> UnknownCommand(const std::vector<std::string>& args) {
  const auto first = CommandWord(args);
  if (first == args.end()) return std::nullopt;
  if (std::find(kCommands.begin(), kCommands.end(), *first) != kCommands.end()) return std::nullopt;
  std::vector<std::pair<std::size_t, std::string_view>> near;
  for (const std::string_view command : kCommands) {
    const std::size_t distance = Distance(*first, command, 1);
    const bool starts = !first->empty() && command.rfind(*first, 0) == 0;
    if (distance <= 1 || starts) near.emplace_back(starts ? 0 : distance, command);
  }
  std::sort(near.begin(), near.end());
  std::string names;
  for (const auto& [distance, command] : near) names += (names.empty() ? "" : " or ") + std::string(command);
  return "no command " + Quoted(*first) + (names.empty() ? "" : " (did you mean " + names + "?)") +
         "; the commands are find, list and set (qvx --help shows the usage)";
}

int RunCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& files,
                InputSource& input, std::string& doing) {
  if (const std::optional<std::string> unknown = UnknownCommand(args)) {
    Say(err, *unknown);
    return kExitUsage;
  }
  // Only the command given is built, its options and help alone; with none
  // given (the program's help, its version, a usage error) every command is.
  const auto word = CommandWord(args);
  const std::string wanted = word == args.end() ? std::string() : *word;
  const auto wants = [&](std::string_view command) { return wanted.empty() || wanted == command; };
  CLI::App app{kDescription, "qvx"};
  app.set_version_flag("--version", kVersionText, "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);

  FindRequest find;
  bool findCsv = false, findJson = false;
  CLI::App* findCommand = nullptr;
  if (wants("find")) {
    findCommand = app.add_subcommand(
        "find", "Print every terminal's Symbols.sel on this machine: terminal, server, records, modified, path");
    findCommand->footer(kFindNotes + "\n" + kExitStatus);
    CLI::Option* findCsvFlag = findCommand->add_flag("--csv", findCsv, "Print CSV (UTF-8, with a header line)");
    findCommand->add_flag("--json", findJson, "Print a JSON array of objects")->excludes(findCsvFlag);
    findCommand->add_flag("--verbose", find.verbose, "Name every folder that could not be read, on the error stream");
    findCommand->add_option("DIR", find.folders, "Search these folders in place of the terminals' places")
        ->type_name("");
  }

  ListRequest list;
  bool listCsv = false, listJson = false;
  CLI::App* listCommand = nullptr;
  if (wants("list")) {
    listCommand =
        app.add_subcommand("list", "Print every symbol of FILE: index, name, digits, bid, ask, spread (pips), points");
    listCommand->footer(kListNotes + "\n" + kUnits + "\n" + kExitStatus);
    CLI::Option* listCsvFlag =
        listCommand->add_flag("--csv", listCsv, "Print CSV (UTF-8, with a header line) in place of the table");
    listCommand->add_flag("--json", listJson, "Print a JSON array of objects in place of the table")
        ->excludes(listCsvFlag);
    listCommand->add_option("FILE", list.file, "The Symbols.sel to read")->required()->type_name("");
  }

  SetRequest set;
  std::string all;
  CLI::App* setCommand = nullptr;
  CLI::Option* allOption = nullptr;
  if (wants("set")) {
    setCommand = app.add_subcommand(
        "set", "Set spreads and write ask = bid + spread of those symbols, and only those, back into FILE");
    setCommand->footer(kSetNotes + "\n" + kUnits + "\n" + kExitStatus);
    setCommand->add_option("FILE", set.file, "The Symbols.sel to change in place")->required()->type_name("");
    allOption = setCommand->add_option("--all", all, "Set the spread of every symbol to PIPS first")->type_name("PIPS");
    setCommand
        ->add_option("--from", set.sets,
                     "Then apply the spread set SET.csv, - for standard input (may be given more than once)")
        ->type_name("SET.csv")
        ->allow_extra_args(false);  // one set per --from: what follows is NAME=PIPS
    setCommand
        ->add_option("NAME=PIPS", set.assignments,
                     "Then set the spread of every symbol whose name (as list shows it) is or matches NAME")
        ->type_name("");
    setCommand->add_flag("--ignore-missing", set.ignoreMissing, "Pass over a set's names that FILE lacks");
    setCommand->add_flag("--allow-negative", set.allowNegative, "Take negative spreads (never inf or nan)");
    CLI::Option* backupFlag =
        setCommand->add_flag("--backup", set.backup, "Copy FILE to FILE.bak before the first byte changes");
    setCommand->add_flag("--force", set.force, "Let --backup replace an existing FILE.bak")->needs(backupFlag);
    setCommand->add_flag("--no-lock", set.noLock,
                         "Write without the writers' lock, on a file system that refuses locks (with a warning)");
    setCommand->add_flag("--dry-run", set.dryRun,
                         "Print the records that would change with their old and new asks; write nothing");
    setCommand->add_flag("--json", set.json,
                         "Print the records written (with --dry-run: to be written) as a JSON array of objects");
    setCommand->add_flag("--any-header", set.anyHeader,
                         "Write FILE even though its header is not a symbol file's (90 01 00 00)");
    setCommand->add_flag("--allow-odd-pips", set.allowOddPips,
                         "Take spreads in pips for symbols of 0, 1 or more than 5 digits (a pip is 0.0001 there)");
    setCommand->add_flag("--fixed", set.fixed,
                         "Also write the fixed spread (in whole points) of the symbols that have one");
  }

  app.footer(kListNotes + "\n" + kSetNotes + "\n" + kFindNotes + "\n" + kUnits + "\n" + kExamples + "\n" + kExitStatus);

  if (int code = kExitOk; RunDocsRequest(app, args, out, code)) {
    if (code == kExitUsage) Say(err, "--completion takes bash, zsh or fish");
    return Finish(code, out, err);
  }

  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes the last argument first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help of the program itself shows every command in full.
    out << (app.get_subcommands().empty() ? app.help("", CLI::AppFormatMode::All) : app.help());
    return Finish(kExitOk, out, err);
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << '\n';
    return Finish(kExitOk, out, err);
  } catch (const CLI::ParseError& error) {
    Say(err, OneLine(error.what()) + " (qvx --help shows the usage)");
    return kExitUsage;
  }

  if (findCommand != nullptr && findCommand->parsed()) {
    doing = "find the symbol files";
    find.form = FormOf(findCsv, findJson);
    return Finish(FindCommand(find, out, err), out, err);
  }
  if (listCommand != nullptr && listCommand->parsed()) {
    doing = "list " + Quoted(list.file);
    list.form = FormOf(listCsv, listJson);
    return Finish(ListCommand(list, out, err, files), out, err);
  }
  doing = "set the spreads of " + Quoted(set.file);
  if (allOption->count() > 0) set.all = all;
  return Finish(SetCommand(set, out, err, files, input), out, err);
}

}  // namespace

// Running out of memory is one more failure, reported in one line: a command's
// large allocations all come before its file is written, so the file is left
// as it was (set itself reports running out during the write).
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& files,
                   InputSource& input) {
  std::string doing = "run qvx";
  try {
    return RunCommands(args, out, err, files, input, doing);
  } catch (const std::bad_alloc&) {
    Say(err, "not enough memory to " + doing + "; nothing written");
    return kExitFailed;
  }
}

}  // namespace qvx
