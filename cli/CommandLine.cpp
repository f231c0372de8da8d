// Argument parsing for qvx: one constant command table (CommandTable.h) gives
// the grammar, the help, the completions and the manual page; the commands
// themselves live in Commands.cpp and see only their requests. Nothing is
// built for a command that was not asked for.
#include "cli/CommandLine.h"

#include <array>
#include <new>

#include "cli/CommandDocs.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"

namespace qvx {
namespace {

// The string ends without a line break because ProgramHelp puts its own before "Usage:". A break
// added here would show as a blank line in the help.
constexpr std::string_view kDescription =
    "qvx lists the symbols of a trading terminal's Symbols.sel with their bid, ask and spread, sets\n"
    "spreads by name, glob or spread set and writes them back as ask = bid + spread, and finds\n"
    "every terminal's Symbols.sel on this machine.";

// This one paragraph goes into the footers of list and set, the program's help and the manual
// page, so an edit here reaches all four. In its example the spread is 1.10015 - 1.10000 =
// 0.00015, which is 1.5 times 0.0001 and 15 times 0.00001.
constexpr std::string_view kUnits =
    "Units: a pip is 0.01 for symbols with 2 or 3 digits and 0.0001 for all others; a point is the\n"
    "symbol's last digit (0.00001 with 5 digits), the unit of the tester's own spread field.\n"
    "EURUSD with 5 digits at bid 1.10000, ask 1.10015: spread 1.5 pips, 15 points.";

// Paragraphs carry no blank line at either end, since FooterText puts one between them and
// AppendFooter closes the last. The doubled backslash before udcXX must stay: a single one would
// start a universal character name and the literal would not compile.
constexpr std::string_view kListNotes =
    "list prints numbers in the shortest form that reads back as the same value, with \".\" as\n"
    "the point, and names as UTF-8 (bytes 128-255 read through the code page, Windows-1251 or on\n"
    "Windows the system's), as set takes them back. --csv quotes a name that holds a comma, a quote\n"
    "or a line break; what it prints is a spread set for set --from. fixed is the fixed spread in\n"
    "points, empty (in JSON null) for a symbol with a variable spread. JSON, of list and of find:\n"
    "one array, one object a line; list's keys are index, name, digits, bid, ask, spread, points,\n"
    "fixed.\n"
    "A byte of a path that is not UTF-8 is written as \\udcXX, read back by Python's surrogateescape.";

// These are the rules users rely on, kept by hand: no check ties this text to what SetCommand
// does, so a change of behaviour there needs the same change here. The order it states (--all,
// then the sets, then the names) matches the three separate fields RunSet fills, not the order of
// the words on the command line.
constexpr std::string_view kSetNotes =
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
    "with --no-lock, and then nothing keeps another writer out.";

// The --json keys named at the end are the same five, in the same order, as in find's description
// in kCommands. A key that is added or renamed has to change in both places.
constexpr std::string_view kFindNotes =
    "find looks below each terminal's history folder for a symbols.sel (any case): on Windows in\n"
    "the program-files folders, the data folders below %APPDATA% (named by their origin.txt) and\n"
    "the VirtualStore below %LOCALAPPDATA%; on Linux in the same places inside each Wine prefix\n"
    "($WINEPREFIX, ~/.wine, $XDG_DATA_HOME/wineprefixes/*, Bottles, PlayOnLinux, Lutris,\n"
    "CrossOver's ~/.cxoffice/*). With folders given it searches those instead: a Wine prefix as\n"
    "above, any other folder five levels down. With nothing found it names the places searched\n"
    "and exits 1. modified is UTC. --json keys: terminal, server, records, modified, path.";

// One example a line: the command, two spaces, what it does (so that the
// manual page made from this help keeps one example a paragraph).
constexpr std::string_view kExamples =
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
    "  qvx set Symbols.sel 'GER 40=12pt' --fixed  an index in points, its fixed spread too";

// Status 2 comes from more than one place: RunCommands returns the usage code for every parse
// error, and RunProgramRequest returns it for an unknown shell name. The text serves each
// command's footer, the program's footer and the manual page.
constexpr std::string_view kExitStatus =
    "Exit status: 0 done; 1 a file or set cannot be read or written, FILE holds no record or is no\n"
    "symbol file, no symbol matches a NAME, or find found no symbol file; 2 wrong usage, an unknown\n"
    "command, nothing to set, or a number that is not one or is refused (pips where a symbol has\n"
    "none, columns that disagree).";

// The manual page's texts that the help has not.
constexpr std::string_view kSummary = "list and set the spreads of a trading terminal's Symbols.sel";

// Each entry has to stay one line, with two spaces between the name and its text, because
// ManualTexts takes one entry a line. Long entries are therefore split into adjacent literals with
// no line break between them; a "\n" at such a seam would turn the rest of the sentence into an
// entry of its own.
constexpr std::string_view kEnvironment =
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

// The same line format as kEnvironment: the path, two spaces and the text, with "\n" only where an
// entry ends.
constexpr std::string_view kFiles =
    "history/SERVER/symbols.sel  below a terminal's data folder or its program folder: the file the terminal "
    "keeps its symbols in, one per trade server (any case)\n"
    "FILE.bak  the copy set --backup makes beside FILE before it changes a byte\n";

// ---- the command table --------------------------------------------------------

constexpr OptionSpec kHelpOption{
    .name = "--help", .shortName = "-h", .description = "Print this help and exit", .flags = kShowsHelp};

// The program's own options, before any command. The hidden two write qvx's
// documentation at build time: --completion=bash|zsh|fish and --manual=DATE.
constexpr std::array kProgramOptions{
    OptionSpec{.name = "--version", .description = "Print the version and exit"},
    kHelpOption,
    OptionSpec{.name = "--completion",
               .valueName = "SHELL",
               .description = "Print the completion script for bash, zsh or fish",
               .flags = kHidden},
    OptionSpec{
        .name = "--manual", .valueName = "DATE", .description = "Print the manual page dated DATE", .flags = kHidden},
};

// --csv and --json each name the other. One side would be enough for the parser to refuse the
// pair, but the help prints "Excludes:" from each option's own entry. As the check walks the table
// in order and keeps the first error, the message is "--csv excludes --json" whichever was typed
// first. DIR repeats, so it takes every plain argument after the command.
constexpr std::array kFindOptions{
    kHelpOption,
    OptionSpec{.name = "--csv", .description = "Print CSV (UTF-8, with a header line)", .excludes = "--json"},
    OptionSpec{.name = "--json", .description = "Print a JSON array of objects", .excludes = "--csv"},
    OptionSpec{.name = "--verbose", .description = "Name every folder that could not be read, on the error stream"},
    OptionSpec{.name = "DIR",
               .description = "Search these folders in place of the terminals' places",
               .flags = kPositional | kRepeats},
};

// FILE is required and does not repeat: a line without it fails with "FILE is required", and a
// second plain argument finds no positional left and is refused as not expected.
constexpr std::array kListOptions{
    kHelpOption,
    OptionSpec{.name = "--csv",
               .description = "Print CSV (UTF-8, with a header line) in place of the table",
               .excludes = "--json"},
    OptionSpec{
        .name = "--json", .description = "Print a JSON array of objects in place of the table", .excludes = "--csv"},
    OptionSpec{.name = "FILE", .description = "The Symbols.sel to read", .flags = kPositional | kRequired},
};

// The order of the two positionals is part of the grammar, because the parser fills them in table
// order. In "set A.sel EURUSD=2 GOLD=30" the first plain argument goes to FILE, which does not
// repeat, so the parser moves on to NAME=PIPS; that one repeats and takes both others. With
// NAME=PIPS listed first it would swallow the file name too, and FILE would be reported as
// missing. Named options may stand anywhere in the table; their order is only that of the help.
constexpr std::array kSetOptions{
    kHelpOption,
    OptionSpec{.name = "FILE", .description = "The Symbols.sel to change in place", .flags = kPositional | kRequired},
    OptionSpec{.name = "--all", .valueName = "PIPS", .description = "Set the spread of every symbol to PIPS first"},
    OptionSpec{.name = "--from",
               .valueName = "SET.csv",
               .description = "Then apply the spread set SET.csv, - for standard input (may be given more than once)",
               .flags = kRepeats},
    OptionSpec{.name = "NAME=PIPS",
               .description = "Then set the spread of every symbol whose name (as list shows it) is or matches NAME",
               .flags = kPositional | kRepeats},
    OptionSpec{.name = "--ignore-missing", .description = "Pass over a set's names that FILE lacks"},
    OptionSpec{.name = "--allow-negative", .description = "Take negative spreads (never inf or nan)"},
    OptionSpec{.name = "--backup", .description = "Copy FILE to FILE.bak before the first byte changes"},
    OptionSpec{.name = "--force", .description = "Let --backup replace an existing FILE.bak", .needs = "--backup"},
    OptionSpec{.name = "--no-lock",
               .description = "Write without the writers' lock, on a file system that refuses locks (with a warning)"},
    OptionSpec{.name = "--dry-run",
               .description = "Print the records that would change with their old and new asks; write nothing"},
    OptionSpec{.name = "--json",
               .description = "Print the records written (with --dry-run: to be written) as a JSON array of objects"},
    OptionSpec{.name = "--any-header",
               .description = "Write FILE even though its header is not a symbol file's (90 01 00 00)"},
    OptionSpec{.name = "--allow-odd-pips",
               .description = "Take spreads in pips for symbols of 0, 1 or more than 5 digits (a pip is 0.0001 there)"},
    OptionSpec{.name = "--fixed",
               .description = "Also write the fixed spread (in whole points) of the symbols that have one"},
};

// The order of the paragraphs here is the order the help prints them in, with a blank line between
// each two.
constexpr std::array kFindFooter{kFindNotes, kExitStatus};
constexpr std::array kListFooter{kListNotes, kUnits, kExitStatus};
constexpr std::array kSetFooter{kSetNotes, kUnits, kExitStatus};
// The program's help shows every command in full, so it gathers the notes of all three and states
// the units and the exit status once instead of once per command. Of the help footers, only this
// one holds the examples.
constexpr std::array kProgramFooter{kListNotes, kSetNotes, kFindNotes, kUnits, kExamples, kExitStatus};

// A name here is both what the parser matches and what RunCommands compares to choose the function
// to run. A command added to this table needs its own branch there as well.
constexpr std::array kCommands{
    CommandSpec{"find", "Print every terminal's Symbols.sel on this machine: terminal, server, records, modified, path",
                kFindFooter, kFindOptions},
    CommandSpec{"list", "Print every symbol of FILE: index, name, digits, bid, ask, spread (pips), points", kListFooter,
                kListOptions},
    CommandSpec{"set", "Set spreads and write ask = bid + spread of those symbols, and only those, back into FILE",
                kSetFooter, kSetOptions},
};

// The program itself is described as a command with an empty name, so that its options and footer
// go through the same parsing and help code as those of a real command. Its options are in force
// only until a command word is taken.
constexpr ProgramSpec kQvx{"qvx", {"", kDescription, kProgramFooter, kProgramOptions}, kCommands};
// The table is checked while compiling, so a table that IsSound rejects stops the build and never
// reaches a user.
static_assert(IsSound(kQvx));

// These lookups run at compile time and give the address of the table's entry. ParsedCommandLine
// compares options by that address, not by name, so each command must ask through the function of
// its own table. --csv, for example, is a separate entry in find's and in list's table: asking for
// ListOption("--csv") after "qvx find --csv" would give false.
consteval const OptionSpec* ProgramOption(std::string_view name) { return OptionNamed(kProgramOptions, name); }
consteval const OptionSpec* FindOption(std::string_view name) { return OptionNamed(kFindOptions, name); }
consteval const OptionSpec* ListOption(std::string_view name) { return OptionNamed(kListOptions, name); }
consteval const OptionSpec* SetOption(std::string_view name) { return OptionNamed(kSetOptions, name); }

// ---- running -------------------------------------------------------------------

// A command that failed has said why in its one line; only a success can still
// fail at printing.
int Finish(int code, std::ostream& out, std::ostream& err) {
  // Buffered output may fail only when it is flushed, for instance on a full disk, and a failure
  // of an earlier write still shows in the stream's state here. The flush stands first in the
  // condition so that it also happens for a command that failed, whose own code is then kept.
  if (!out.flush() && code == kExitOk) {
    Say(err, "cannot write the output");
    return kExitFailed;
  }
  return code;
}

// With both flags set JSON would win, but the parser has already refused that pair for find and
// list, the two callers.
OutputForm FormOf(bool csv, bool json) {
  if (json) return OutputForm::kJson;
  return csv ? OutputForm::kCsv : OutputForm::kTable;
}

// The program's own requests, which run no command: the version, the
// documentation, the help. Gives whether one was made.
bool RunProgramRequest(const ParsedCommandLine& line, std::ostream& out, std::ostream& err, int& code) {
  // The order of the branches decides which request wins: "qvx --version --help" prints the
  // version. The first three are seen only when they come before a command, since after it the
  // parser looks names up in that command's table.
  code = kExitOk;
  if (line.Has(ProgramOption("--version"))) {
    out << kVersionText << '\n';
  } else if (line.Has(ProgramOption("--completion"))) {
    // An option typed without its value is never recorded as given, so Has is false for it and the
    // parser's own message is printed later. What arrives here has a value, though perhaps an
    // unknown one.
    const std::optional<Shell> shell = ShellNamed(line.Last(ProgramOption("--completion")));
    if (!shell) {
      Say(err, "--completion takes bash, zsh or fish");
      code = kExitUsage;
      // True although the request was refused: with false, RunCommands would go on to the parser's
      // error and complain of a missing subcommand as well.
      return true;
    }
    out << Completion(kQvx, *shell);
  } else if (line.Has(ProgramOption("--manual"))) {
    // The texts are matched to ManualTexts by position, and all of its fields are string views, so
    // two swapped arguments would still compile and put the wrong text under a heading.
    out << ManualPage(kQvx, {kSummary, QVX_VERSION_TEXT, line.Last(ProgramOption("--manual")), kUnits, kExamples,
                             kExitStatus, kEnvironment, kFiles});
  } else if (line.help) {
    // The command is null when no command was typed, which gives the program's help; "qvx set
    // --help" gives that of set. The missing FILE there has already left an error in the line, but
    // help is served first and the exit code is 0.
    out << HelpText(kQvx, line.command);  // the program's help shows every command in full
  } else {
    return false;
  }
  code = Finish(code, out, err);
  return true;
}

// The phrase in `doing` is set before the command starts, so that RunCommandLine can name the work
// if memory runs out inside it.
int RunFind(const ParsedCommandLine& line, std::ostream& out, std::ostream& err, std::string& doing) {
  FindRequest request;
  request.folders = line.All(FindOption("DIR"));
  request.form = FormOf(line.Has(FindOption("--csv")), line.Has(FindOption("--json")));
  request.verbose = line.Has(FindOption("--verbose"));
  doing = "find the symbol files";
  return FindCommand(request, out, err);
}

int RunList(const ParsedCommandLine& line, std::ostream& out, std::ostream& err, FileSystem& files,
            std::string& doing) {
  ListRequest request;
  // Last gives an empty view for an option that was not given. FILE is required, so a line without
  // it was refused before this point.
  request.file = line.Last(ListOption("FILE"));
  request.form = FormOf(line.Has(ListOption("--csv")), line.Has(ListOption("--json")));
  doing = "list " + Quoted(request.file);
  return ListCommand(request, out, err, files);
}

int RunSet(const ParsedCommandLine& line, std::ostream& out, std::ostream& err, FileSystem& files, InputSource& input,
           std::string& doing) {
  SetRequest request;
  request.file = line.Last(SetOption("FILE"));
  // Last alone cannot tell a missing --all from --all '', as both give an empty view. Testing Has
  // first leaves request.all untouched when the option is absent and passes an empty value on when
  // one was typed.
  if (line.Has(SetOption("--all"))) request.all = std::string(line.Last(SetOption("--all")));
  // The sets keep the order they were typed in, which matters because a later one wins. The order
  // between the kinds is not kept: "EURUSD=1 --all 2" and "--all 2 EURUSD=1" make the same
  // request.
  request.sets = line.All(SetOption("--from"));
  // The words are handed on whole, such as "GER 40=12pt"; the parser does not look for the "=" in
  // them. A word that starts with "-" and a character other than a digit would be read as an
  // option, so it has to follow a "--".
  request.assignments = line.All(SetOption("NAME=PIPS"));
  request.dryRun = line.Has(SetOption("--dry-run"));
  request.ignoreMissing = line.Has(SetOption("--ignore-missing"));
  request.allowNegative = line.Has(SetOption("--allow-negative"));
  request.backup = line.Has(SetOption("--backup"));
  // This is true only together with request.backup, as the parser refuses --force without
  // --backup.
  request.force = line.Has(SetOption("--force"));
  request.noLock = line.Has(SetOption("--no-lock"));
  request.anyHeader = line.Has(SetOption("--any-header"));
  request.allowOddPips = line.Has(SetOption("--allow-odd-pips"));
  request.fixed = line.Has(SetOption("--fixed"));
  request.json = line.Has(SetOption("--json"));
  doing = "set the spreads of " + Quoted(request.file);
  return SetCommand(request, out, err, files, input);
}

int RunCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& files,
                InputSource& input, std::string& doing) {
  // The parsed line holds views into `args`, so `args` must stay alive and unchanged as long as
  // the line is used.
  const ParsedCommandLine line = ParseCommandLine(kQvx, args);
  // This has to come before the error check: "qvx --help" and "qvx --version" name no command, so
  // the parser has recorded "A subcommand is required" for them. An unknown command word is still
  // refused, because the parser then drops the requests typed before it.
  if (int code = kExitOk; RunProgramRequest(line, out, err, code)) return code;
  if (!line.error.empty()) {
    Say(err, line.error + " (qvx --help shows the usage)");
    return kExitUsage;
  }
  // The pointer cannot be null here: a line without a command carries an error and has returned
  // above.
  const std::string_view command = line.command->name;
  // The command runs while Finish's arguments are evaluated, so the flush comes after all of its
  // output.
  if (command == "find") return Finish(RunFind(line, out, err, doing), out, err);
  if (command == "list") return Finish(RunList(line, out, err, files, doing), out, err);
  // What is neither find nor list runs as set, which holds only while the table has just these
  // three commands.
  return Finish(RunSet(line, out, err, files, input, doing), out, err);
}

}  // namespace

// Running out of memory is one more failure, reported in one line: a command's
// large allocations all come before its file is written, so the file is left
// as it was (set itself reports running out during the write).
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& files,
                   InputSource& input) {
  // It is declared outside the try so that the handler can still read it. The text has to complete
  // "not enough memory to ...", as "find the symbol files" does; this first value covers the
  // parsing, the help and the documentation.
  std::string doing = "run qvx";
  try {
    return RunCommands(args, out, err, files, input, doing);
  } catch (const std::bad_alloc&) {
    // The command's own memory has been released by the time the handler runs, which leaves room
    // for building this short message. Exceptions of other types are not caught here and go on to
    // the caller.
    Say(err, "not enough memory to " + doing + "; nothing written");
    return kExitFailed;
  }
}

}  // namespace qvx
