// The search for the terminals' symbol files. Each root is walked a bounded
// number of levels down, with the types the folder listing gives (no call per
// entry); a symbolic link to a folder is entered once by its resolved path, so
// links that point back up (a Wine prefix's drive letters, a user's shell
// folders) cost one check and no walk. A file reached twice is listed once, by
// the identity of the open file.
#include "terminals/TerminalFinder.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <span>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "symfile/Charset.h"
#include "symfile/LittleEndian.h"
#include "symfile/Result.h"
#include "symfile/Utf8Path.h"
#include "terminals/RegularFile.h"

#ifdef _WIN32
#include "symfile/Utf16.h"
#endif

namespace qvx {
namespace stdfs = std::filesystem;
namespace {

// origin.txt holds one line naming a folder; far more than any path.
constexpr std::size_t kOriginLimit = 4096;

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const std::uint16_t low = LoadLittleEndian<std::uint16_t>(
        std::span<const std::uint8_t, 2>(reinterpret_cast<const std::uint8_t*>(bytes.data() + i), 2));
    return bigEndian ? static_cast<std::uint16_t>(low >> 8 | low << 8) : low;
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, static_cast<char32_t>(c));
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// The folder origin.txt names (UTF-8), without trailing separators.
std::string OriginFolder(const std::string& bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text = Utf16BytesToUtf8(std::string_view(bytes).substr(2), false);
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    text = Utf16BytesToUtf8(std::string_view(bytes).substr(2), true);
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    text = bytes.substr(3);
  } else {
    text = IsUtf8(bytes) ? bytes : NameToUtf8(bytes);
  }
  if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/' || text.back() == ' ' || text.back() == '\0')) {
    text.pop_back();
  }
  return text;
}

// A Windows path as compared: one separator, ASCII letters in lower case, no trailing separator.
std::string WindowsPathKey(std::string text) {
  for (char& c : text) c = c == '/' ? '\\' : FoldAscii(c);
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return text;
}

// The root's folders, walked once each.
class Search {
 public:
  SearchResult Run(const std::vector<SearchRoot>& roots) {
    for (const SearchRoot& root : roots) {
      std::error_code ec;
      const stdfs::path resolved = stdfs::canonical(root.folder, ec);
      if (ec || !stdfs::is_directory(resolved, ec)) continue;  // a place this machine does not have
      if (!entered_.insert(resolved).second) continue;
      result_.searched.push_back(root.folder);
      if (SameNameIgnoringCase(root.folder.filename(), "history")) {
        History(root.folder, root.folder.parent_path());
      } else {
        Walk(root.folder, root.depth);
      }
    }
    std::sort(result_.files.begin(), result_.files.end(), [](const FoundSymbolFile& a, const FoundSymbolFile& b) {
      return std::tie(a.terminal, a.server, a.path) < std::tie(b.terminal, b.server, b.path);
    });
    return std::move(result_);
  }

 private:
  void Skip(const stdfs::path& folder, const std::error_code& ec) { result_.skipped.push_back({folder, ec.message()}); }

  // A folder of the listing to go into: a plain folder always (no loop passes
  // through one), a link to a folder only the first time its target is reached.
  bool Enter(const stdfs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_symlink(ec)) return !ec && entry.is_directory(ec) && !ec;
    return entry.is_directory(ec) && !ec && EnterLink(entry.path());
  }
  bool EnterLink(const stdfs::path& link) {
    std::error_code ec;
    const stdfs::path target = stdfs::canonical(link, ec);
    return !ec && entered_.insert(target).second;
  }

  // `levels`: how many levels of folders below `folder` may still be looked at.
  // A folder that holds a `history` folder is a terminal's: its other folders
  // (MQL4, logs, config...) hold no terminal and are not walked.
  void Walk(const stdfs::path& folder, int levels) {
    if (levels <= 0) return;
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return Skip(folder, ec);
    std::vector<stdfs::path> below;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (!Enter(*it)) continue;
      if (SameNameIgnoringCase(it->path().filename(), "history")) return History(it->path(), folder);
      below.push_back(it->path());
    }
    if (ec) Skip(folder, ec);
    for (const stdfs::path& child : below) Walk(child, levels - 1);
  }

  // A `history` folder: each folder below it is a server that may hold the file.
  void History(const stdfs::path& history, const stdfs::path& terminal) {
    std::optional<std::string> name;  // read at the first file found
    ForEachServerFile(
        history, "symbols.sel", [this](const stdfs::path& link) { return EnterLink(link); },
        [&](const stdfs::path& server, NamedRegularFile file) {
          const RegularFileFacts& facts = file.facts;
          if (!found_.insert({facts.identity.device, facts.identity.file}).second) return;
          if (!name) name = TerminalName(terminal);
          result_.files.push_back({*name, PathToUtf8Text(server.filename()),
                                   facts.size < 4 ? 0 : (facts.size - 4) / 128, facts.modified, std::move(file.path)});
        },
        [this](const stdfs::path& folder, std::error_code ec) { Skip(folder, ec); });
  }

  static std::string TerminalName(const stdfs::path& terminal) {
    if (const std::optional<std::string> bytes = ReadRegularFile(terminal / "origin.txt", kOriginLimit)) {
      if (std::string name = TerminalNameFromOrigin(*bytes); !name.empty()) return name;
    }
    return PathToUtf8Text(terminal.filename());
  }

  std::set<stdfs::path> entered_;                            // roots and link targets, resolved
  std::set<std::pair<std::uint64_t, std::uint64_t>> found_;  // the files listed, by identity
  SearchResult result_;
};

void AddChildren(std::vector<stdfs::path>& children, const stdfs::path& parent) {
  std::error_code ec;
  stdfs::directory_iterator it(parent, ec);
  for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) children.push_back(it->path());
}

// The places below a user folder of Windows (or of a Wine prefix's drive_c/users).
void AddUserRoots(std::vector<SearchRoot>& roots, const stdfs::path& user) {
  roots.push_back({user / "AppData" / "Roaming", 4});
  roots.push_back({user / "Application Data", 4});
  roots.push_back({user / "AppData" / "Local" / "VirtualStore", 4});
  roots.push_back({user / "Local Settings" / "Application Data" / "VirtualStore", 4});
}

// `name` in `folder`: the entry of that name, else the one whose name differs
// only in the case of ASCII letters (a Wine prefix on a case-sensitive disk).
std::optional<stdfs::path> ChildIgnoringCase(const stdfs::path& folder, std::string_view name) {
  const stdfs::path exact = folder / PathFromUtf8Text(name);
  std::error_code ec;
  if (stdfs::exists(exact, ec)) return exact;
  stdfs::directory_iterator it(folder, ec);
  for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    if (SameNameIgnoringCase(it->path().filename(), name)) return it->path();
  }
  return std::nullopt;
}

// Where a terminal's program folder keeps its other copies.
struct CopyPlaces {
  std::string programFolder;                // as Windows names it, C:\Program Files\X
  stdfs::path belowDrive;                   // that path after its drive, Program Files\X
  std::vector<stdfs::path> roaming, local;  // the application data folders to look in
};

std::optional<CopyPlaces> PlacesOf(const stdfs::path& program, const SearchEnvironment& env) {
  CopyPlaces places;
#ifdef _WIN32
  std::error_code ec;
  const stdfs::path absolute = stdfs::absolute(program, ec);
  if (ec) return std::nullopt;
  places.programFolder = PathToUtf8Text(absolute);
  places.belowDrive = absolute.relative_path();
  if (const std::string roaming = env.variable("APPDATA"); !roaming.empty()) {
    places.roaming.push_back(PathFromUtf8Text(roaming));
  }
  if (const std::string local = env.variable("LOCALAPPDATA"); !local.empty()) {
    places.local.push_back(PathFromUtf8Text(local));
  }
#else
  (void)env;
  // The prefix is the folder above the path's last drive_c; below it, the path as C: names it.
  std::error_code ec;
  const stdfs::path absolute = stdfs::absolute(program, ec).lexically_normal();
  if (ec) return std::nullopt;
  stdfs::path drive, walked;
  for (const stdfs::path& part : absolute) {
    walked /= part;
    if (part.native() == "drive_c") {
      drive = walked;
      places.belowDrive.clear();
    } else if (!drive.empty() && !part.empty()) {
      places.belowDrive /= part;
    }
  }
  if (drive.empty()) return std::nullopt;
  places.programFolder = "C:";
  for (const stdfs::path& part : places.belowDrive) places.programFolder += "\\" + PathToUtf8Text(part);
  std::vector<stdfs::path> users;
  AddChildren(users, drive / "users");
  std::sort(users.begin(), users.end());
  for (const stdfs::path& user : users) {
    places.roaming.push_back(user / "AppData" / "Roaming");
    places.local.push_back(user / "AppData" / "Local");
  }
#endif
  return places;
}

// Where the server's file below `terminalFolder` (a program or data folder) is, when it is anywhere.
std::optional<stdfs::path> ServerFile(const stdfs::path& terminalFolder, const stdfs::path& server,
                                      const stdfs::path& file) {
  const std::optional<stdfs::path> history = ChildIgnoringCase(terminalFolder, "history");
  if (!history) return std::nullopt;
  const std::optional<stdfs::path> serverFolder = ChildIgnoringCase(*history, PathToUtf8Text(server));
  if (!serverFolder) return std::nullopt;
  return ChildIgnoringCase(*serverFolder, PathToUtf8Text(file));
}

}  // namespace

bool SameNameIgnoringCase(const stdfs::path& name, std::string_view wanted) {
  const auto& text = name.native();
  if (text.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::make_unsigned_t<stdfs::path::value_type>>(text[i]);
    if (c > 0x7F || FoldAscii(static_cast<char>(c)) != FoldAscii(wanted[i])) return false;
  }
  return true;
}

std::string TerminalNameFromOrigin(const std::string& bytes) {
  const std::string folder = OriginFolder(bytes);
  const auto slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::optional<stdfs::path> OtherTerminalCopy(const stdfs::path& given, const SearchEnvironment& env) {
  // The folders resolved (a prefix's dosdevices\c: leads to its drive_c), the file's own name kept.
  std::error_code ec;
  const stdfs::path absolute = stdfs::absolute(given, ec);
  if (ec) return std::nullopt;
  const stdfs::path file = stdfs::weakly_canonical(absolute.parent_path(), ec) / given.filename();
  if (ec) return std::nullopt;
  const stdfs::path server = file.parent_path();
  const stdfs::path history = server.parent_path();
  if (server.filename().empty() || !SameNameIgnoringCase(history.filename(), "history")) return std::nullopt;
  const std::optional<RegularFileFacts> read = ProbeRegularFile(file);
  const std::optional<CopyPlaces> places = PlacesOf(history.parent_path(), env);
  if (!read || !places) return std::nullopt;
  // A regular file there that is not the one read.
  const auto another = [&](const std::optional<stdfs::path>& copy) {
    const std::optional<RegularFileFacts> facts = copy ? ProbeRegularFile(*copy) : std::nullopt;
    return facts && facts->identity != read->identity;
  };
  const std::string wanted = WindowsPathKey(places->programFolder);
  for (const stdfs::path& roaming : places->roaming) {
    std::vector<stdfs::path> data;
    AddChildren(data, roaming / "MetaQuotes" / "Terminal");
    std::sort(data.begin(), data.end());
    for (const stdfs::path& folder : data) {
      const std::optional<std::string> origin = ReadRegularFile(folder / "origin.txt", kOriginLimit);
      if (!origin || WindowsPathKey(OriginFolder(*origin)) != wanted) continue;
      if (std::optional<stdfs::path> copy = ServerFile(folder, server.filename(), file.filename()); another(copy)) {
        return copy;
      }
    }
  }
  // The VirtualStore mirrors the program folder's path below the drive.
  for (const stdfs::path& local : places->local) {
    const stdfs::path mirror = local / "VirtualStore" / places->belowDrive;
    if (std::optional<stdfs::path> copy = ServerFile(mirror, server.filename(), file.filename()); another(copy)) {
      return copy;
    }
  }
  return std::nullopt;
}

std::string OtherTerminalCopyNote(const stdfs::path& other) {
  return "the terminal may use " + Quoted(PathToUtf8Text(other)) +
         " instead of this file (unless it runs in portable mode, when this file is its own)";
}

std::string UtcTimeText(std::int64_t seconds) {
  // Days to a civil date (proleptic Gregorian), so that no time zone or C library call is involved.
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

SearchEnvironment SystemEnvironment() {
  SearchEnvironment env;
#ifdef _WIN32
  env.variable = [](const std::string& name) {
    const wchar_t* value = _wgetenv(Utf8ToUtf16(name).c_str());
    return value == nullptr ? std::string() : Utf16ToUtf8(value);
  };
  env.home = PathFromUtf8Text(env.variable("USERPROFILE"));
#else
  env.variable = [](const std::string& name) {
    const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): read before any thread starts
    return value == nullptr ? std::string() : std::string(value);
  };
  env.home = env.variable("HOME");
#endif
  return env;
}

std::vector<SearchRoot> WindowsRoots(const SearchEnvironment& env) {
  std::vector<SearchRoot> roots;
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    if (const std::string folder = env.variable(name); !folder.empty()) roots.push_back({PathFromUtf8Text(folder), 3});
  }
  if (const std::string appData = env.variable("APPDATA"); !appData.empty()) {
    roots.push_back({PathFromUtf8Text(appData), 4});
  }
  if (const std::string local = env.variable("LOCALAPPDATA"); !local.empty()) {
    roots.push_back({PathFromUtf8Text(local) / "VirtualStore", 4});
  }
  return roots;
}

std::vector<SearchRoot> WineRoots(const SearchEnvironment& env) {
  std::vector<stdfs::path> prefixes;
  if (const std::string prefix = env.variable("WINEPREFIX"); !prefix.empty())
    prefixes.push_back(PathFromUtf8Text(prefix));
  // The data folder of the XDG base directories: only an absolute path counts.
  stdfs::path data = PathFromUtf8Text(env.variable("XDG_DATA_HOME"));
  if (!data.is_absolute()) data = env.home.empty() ? stdfs::path() : env.home / ".local" / "share";
  if (!data.empty()) {
    AddChildren(prefixes, data / "wineprefixes");
    AddChildren(prefixes, data / "bottles" / "bottles");
  }
  if (!env.home.empty()) {
    const stdfs::path& home = env.home;
    prefixes.push_back(home / ".wine");
    AddChildren(prefixes, home / ".var" / "app" / "com.usebottles.bottles" / "data" / "bottles" / "bottles");
    AddChildren(prefixes, home / ".PlayOnLinux" / "wineprefix");
    AddChildren(prefixes, home / "Games");      // Lutris puts a prefix in each game's folder
    AddChildren(prefixes, home / ".cxoffice");  // CrossOver's bottles
  }
  std::vector<SearchRoot> roots;
  for (const stdfs::path& prefix : prefixes) {
    const std::vector<SearchRoot> inPrefix = PrefixRoots(prefix);
    roots.insert(roots.end(), inPrefix.begin(), inPrefix.end());
  }
  return roots;
}

std::vector<SearchRoot> PrefixRoots(const stdfs::path& prefix) {
  std::vector<SearchRoot> roots;
  const stdfs::path drive = prefix / "drive_c";
  std::error_code ec;
  if (!stdfs::is_directory(drive, ec)) return roots;
  roots.push_back({drive / "Program Files", 3});
  roots.push_back({drive / "Program Files (x86)", 3});
  std::vector<stdfs::path> users;
  AddChildren(users, drive / "users");
  for (const stdfs::path& user : users) AddUserRoots(roots, user);
  return roots;
}

std::vector<SearchRoot> FolderRoots(const stdfs::path& given) {
  const stdfs::path folder = given.has_filename() ? given : given.parent_path();  // "drive_c/" as "drive_c"
  std::error_code ec;
  if (stdfs::is_directory(folder / "drive_c", ec)) return PrefixRoots(folder);
  if (SameNameIgnoringCase(folder.filename(), "drive_c")) return PrefixRoots(folder.parent_path());
  return {{folder, 5}};
}

std::vector<SearchRoot> DefaultRoots(const SearchEnvironment& env) {
#ifdef _WIN32
  return WindowsRoots(env);
#else
  return WineRoots(env);
#endif
}

SearchResult FindSymbolFiles(const std::vector<SearchRoot>& roots) { return Search().Run(roots); }

std::vector<stdfs::path> HistoryFolders(const std::vector<FoundSymbolFile>& files) {
  std::vector<stdfs::path> folders;
  for (const FoundSymbolFile& file : files) {
    const stdfs::path history = file.path.parent_path().parent_path();
    if (std::find(folders.begin(), folders.end(), history) == folders.end()) folders.push_back(history);
  }
  return folders;
}

}  // namespace qvx
