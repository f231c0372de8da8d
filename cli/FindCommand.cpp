// `qvx find`: every terminal's symbol file on this machine, or below the given folders.
#include "cli/Commands.h"

#include <array>
#include <filesystem>

#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/Utf8Path.h"

namespace qvx {
namespace {

// Searches folders for symbol files and prints the finds as a table, CSV or JSON. The folders
// given are all checked before the search starts, and they replace the default roots. Every form
// takes its rows from one lambda, whose cell order has to agree with these column names and with
// the CSV header spelled out below. Finding nothing is a failure in each form, but CSV and JSON
// still print their header or empty array, so their output stays well formed.
constexpr std::array<std::string_view, 5> kColumns = {"terminal", "server", "records", "modified", "path"};

// Why nothing is listed: the places searched, or that there were none.
std::string NothingFound(const SearchResult& result, bool foldersGiven) {
  // No place searched is told apart from places searched in vain, since only the second case has
  // paths to list.
  if (result.searched.empty()) {
    if (foldersGiven) return "no symbol file found: the folders given hold none of a terminal's places";
#ifdef _WIN32
    return "no symbol file found: none of the places to search (%ProgramFiles%, %APPDATA%, %LOCALAPPDATA%) is here";
#else
    return "no symbol file found: no Wine prefix here ($WINEPREFIX, ~/.wine, $XDG_DATA_HOME/wineprefixes/*, "
           "Bottles, PlayOnLinux, ~/Games/*, ~/.cxoffice/*)";
#endif
  }
  std::string places;
  for (const std::filesystem::path& folder : result.searched) {
    places += (places.empty() ? "" : ", ") + Quoted(PathToUtf8Text(folder));
  }
  return "no symbol file found in " + places;
}

}  // namespace

int FindCommand(const FindRequest& request, std::ostream& out, std::ostream& err, const SearchEnvironment& env) {
  std::vector<SearchRoot> roots;
  for (const std::string& folder : request.folders) {
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; such a path is reported as not
    // a folder, and the command ends there.
    if (!std::filesystem::is_directory(PathFromUtf8Text(folder), ec)) {
      Say(err, Quoted(folder) + " is not a folder");
      return kExitFailed;
    }
    const std::vector<SearchRoot> below = FolderRoots(PathFromUtf8Text(folder));
    roots.insert(roots.end(), below.begin(), below.end());
  }
  // Tests the request rather than `roots`: given folders that yield no roots must not turn into a
  // search of the whole machine.
  if (request.folders.empty()) roots = DefaultRoots(env);
  const SearchResult result = FindSymbolFiles(roots);
  if (request.verbose) {
    for (const SkippedFolder& skipped : result.skipped) {
      Say(err, "skipped " + Quoted(PathToUtf8Text(skipped.folder)) + ": " + skipped.reason);
    }
  }
  const auto nothingFound = [&] {
    Say(err, NothingFound(result, !request.folders.empty()));
    return kExitFailed;
  };
  const auto cells = [&](const FoundSymbolFile& f) {
    return std::vector<std::string>{f.terminal, f.server, std::to_string(f.records), UtcTimeText(f.modified),
                                    PathToUtf8Text(f.path)};
  };
  if (request.form == OutputForm::kTable) {
    if (result.files.empty()) return nothingFound();  // a header alone is no table
    TextTable text({Align::kLeft, Align::kLeft, Align::kRight, Align::kLeft, Align::kLeft});
    text.AddRow({kColumns.begin(), kColumns.end()});
    for (const FoundSymbolFile& f : result.files) {
      std::vector<std::string> row = cells(f);
      // Works on the row's own copies, so a line break in a path cannot split a table row; the
      // other two forms leave such characters to their own quoting.
      for (std::string& cell : row) cell = ShowControls(cell);
      text.AddRow(std::move(row));
    }
    text.Print(out);
  } else if (request.form == OutputForm::kCsv) {
    out << "terminal,server,records,modified,path\n";
    for (const FoundSymbolFile& f : result.files) {
      const std::vector<std::string> row = cells(f);
      for (std::size_t c = 0; c < row.size(); ++c) out << (c == 0 ? "" : ",") << CsvField(row[c]);
      out << '\n';
    }
  } else {
    // The layout of list --json: one array, one object a line.
    std::string text = "[";
    for (const FoundSymbolFile& f : result.files) {
      const std::vector<std::string> row = cells(f);
      // A length of 1 means that only the opening bracket is there, so this is the first object
      // and takes no comma.
      text.append(text.size() == 1 ? "\n{" : ",\n{");
      for (std::size_t c = 0; c < row.size(); ++c) {
        text.append(c == 0 ? "\"" : ",\"").append(kColumns[c]).append("\":");
        // Cell 2 is the record count, written bare as a JSON number; moving the columns means
        // changing this index too.
        if (c == 2) {
          text.append(row[c]);
        } else {
          AppendJsonString(text, row[c]);
        }
      }
      text += '}';
    }
    // Without files the bracket closes on the same line, giving "[]".
    out << text << (result.files.empty() ? "]\n" : "\n]\n");
  }
  return result.files.empty() ? nothingFound() : kExitOk;
}

}  // namespace qvx
