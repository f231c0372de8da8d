// The search for the terminals' symbol files. Each root is walked a bounded
// number of levels down; every folder is entered once by its resolved path, so
// links that point back up (a Wine prefix's drive letters, a user's shell
// folders) cost one check and no walk.
#include "terminals/TerminalFinder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <system_error>
#include <tuple>

#include "symfile/Charset.h"
#include "symfile/LittleEndian.h"
#include "symfile/Utf8Path.h"

#ifdef _WIN32
#include "symfile/Utf16.h"
#endif

namespace qvx {
namespace stdfs = std::filesystem;
namespace {

bool SameNameIgnoringCase(const stdfs::path& name, std::string_view wanted) {
  const std::string text = PathToUtf8Text(name);
  if (text.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(wanted[i])) return false;
  }
  return true;
}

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

std::int64_t ModifiedSeconds(const stdfs::path& file) {
  std::error_code ec;
  const stdfs::file_time_type time = stdfs::last_write_time(file, ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The root's folders, walked once each.
class Search {
 public:
  SearchResult Run(const std::vector<SearchRoot>& roots) {
    for (const SearchRoot& root : roots) {
      std::error_code ec;
      if (!stdfs::is_directory(root.folder, ec)) continue;  // a place this machine does not have
      const stdfs::path canonical = stdfs::weakly_canonical(root.folder, ec);
      if (ec || !seen_.insert(canonical).second) continue;
      if (SameNameIgnoringCase(root.folder.filename(), "history")) {
        History(root.folder, root.folder.parent_path());
      } else {
        Walk(root.folder, canonical, root.depth);
      }
    }
    std::sort(result_.files.begin(), result_.files.end(), [](const FoundSymbolFile& a, const FoundSymbolFile& b) {
      return std::tie(a.terminal, a.server, a.path) < std::tie(b.terminal, b.server, b.path);
    });
    return std::move(result_);
  }

 private:
  void Skip(const stdfs::path& folder, const std::error_code& ec) { result_.skipped.push_back({folder, ec.message()}); }

  // `levels`: how many levels of folders below `folder` may still be looked at.
  void Walk(const stdfs::path& folder, const stdfs::path& canonical, int levels) {
    if (levels <= 0) return;
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return Skip(folder, ec);
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      const stdfs::directory_entry& entry = *it;
      std::error_code entryEc;
      if (!entry.is_directory(entryEc)) continue;
      const stdfs::path child = entry.is_symlink(entryEc) ? stdfs::weakly_canonical(entry.path(), entryEc)
                                                       : canonical / entry.path().filename();
      if (entryEc || !seen_.insert(child).second) continue;
      if (SameNameIgnoringCase(entry.path().filename(), "history")) {
        History(entry.path(), folder);
      } else {
        Walk(entry.path(), child, levels - 1);
      }
    }
    if (ec) Skip(folder, ec);
  }

  // A `history` folder: each folder below it is a server that may hold the file.
  void History(const stdfs::path& history, const stdfs::path& terminal) {
    const std::string name = TerminalName(terminal);
    std::error_code ec;
    stdfs::directory_iterator servers(history, ec);
    if (ec) return Skip(history, ec);
    for (; servers != stdfs::directory_iterator(); servers.increment(ec)) {
      std::error_code entryEc;
      if (!servers->is_directory(entryEc)) continue;
      stdfs::directory_iterator files(servers->path(), entryEc);
      if (entryEc) {
        Skip(servers->path(), entryEc);
        continue;
      }
      for (; files != stdfs::directory_iterator(); files.increment(entryEc)) {
        std::error_code fileEc;
        if (!SameNameIgnoringCase(files->path().filename(), "symbols.sel") || !files->is_regular_file(fileEc)) {
          continue;
        }
        const std::uintmax_t size = files->file_size(fileEc);
        if (fileEc) continue;
        const stdfs::path canonical = stdfs::weakly_canonical(files->path(), fileEc);
        if (fileEc || !seen_.insert(canonical).second) continue;
        result_.files.push_back({name, PathToUtf8Text(servers->path().filename()),
                                 size < 4 ? 0 : (size - 4) / 128, ModifiedSeconds(files->path()), files->path()});
      }
      if (entryEc) Skip(servers->path(), entryEc);
    }
    if (ec) Skip(history, ec);
  }

  static std::string TerminalName(const stdfs::path& terminal) {
    std::ifstream in(terminal / "origin.txt", std::ios::binary);
    if (in) {
      std::string bytes(4096, '\0');  // one line naming a folder; far more than any path
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      std::string name = TerminalNameFromOrigin(bytes);
      if (!name.empty()) return name;
    }
    return PathToUtf8Text(terminal.filename());
  }

  std::set<stdfs::path> seen_;
  SearchResult result_;
};

void AddPrefixes(std::vector<stdfs::path>& prefixes, const stdfs::path& parent) {
  std::error_code ec;
  stdfs::directory_iterator it(parent, ec);
  for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) prefixes.push_back(it->path());
}

// The places below a user folder of Windows (or of a Wine prefix's drive_c/users).
void AddUserRoots(std::vector<SearchRoot>& roots, const stdfs::path& user) {
  roots.push_back({user / "AppData" / "Roaming", 4});
  roots.push_back({user / "Application Data", 4});
  roots.push_back({user / "AppData" / "Local" / "VirtualStore", 4});
  roots.push_back({user / "Local Settings" / "Application Data" / "VirtualStore", 4});
}

}  // namespace

std::string TerminalNameFromOrigin(const std::string& bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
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
  const auto slash = text.find_last_of("\\/");
  return slash == std::string::npos ? text : text.substr(slash + 1);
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
  if (const std::string prefix = env.variable("WINEPREFIX"); !prefix.empty()) prefixes.emplace_back(prefix);
  if (!env.home.empty()) {
    const stdfs::path& home = env.home;
    prefixes.push_back(home / ".wine");
    AddPrefixes(prefixes, home / ".local" / "share" / "wineprefixes");
    AddPrefixes(prefixes, home / ".local" / "share" / "bottles" / "bottles");
    AddPrefixes(prefixes, home / ".var" / "app" / "com.usebottles.bottles" / "data" / "bottles" / "bottles");
    AddPrefixes(prefixes, home / ".PlayOnLinux" / "wineprefix");
    AddPrefixes(prefixes, home / "Games");  // Lutris puts a prefix in each game's folder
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
  AddPrefixes(users, drive / "users");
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
