// Which records a name or glob of `qvx set` reaches, matched against the name
// as list shows it (UTF-8). Exact names, literal prefixes (`EURUSD*`) and
// literal suffixes (`*.m`) are looked up, so their number does not multiply
// the cost per record; only other globs are tried one by one on each name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "symfile/SymbolTable.h"

namespace qvx {

// Whether a name holds a glob's `*` or `?`.
inline bool IsGlob(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The name as list shows it (before control pictures): the bytes themselves
// when they are ASCII, else their UTF-8 text in `buffer`.
std::string_view ShownName(const SymbolName& name, std::string& buffer);

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// Patterns numbered in the order given; for a name, the number of the last pattern that matches it.
class NameMatcher {
 public:
  // Adds a name or glob as pattern `k`; numbers grow, and a pattern given again keeps only its latest.
  void Add(std::string_view pattern, std::size_t k);
  // The largest number of a pattern matching `name`; marks every matching pattern reached.
  std::optional<std::size_t> LastMatch(std::string_view name);
  // Whether a name matched `pattern` (one that was added).
  bool Reached(std::string_view pattern) const;

 private:
  struct Pattern {
    std::string text;
    std::size_t last = 0;
    bool reached = false;
  };
  // Literals of one length, each to its pattern.
  struct ByLength {
    std::size_t length = 0;
    TextMap<std::size_t> patterns;
  };
  void Match(std::size_t p, std::optional<std::size_t>& best);
  static void AddLiteral(std::vector<ByLength>& lists, std::string_view literal, std::size_t p);

  std::vector<Pattern> patterns_;
  TextMap<std::size_t> byText_;
  TextMap<std::size_t> exact_;
  std::vector<ByLength> prefixes_, suffixes_;
  std::vector<std::size_t> others_;
};

// The records of a table grouped by name, for sets that name many symbols:
// a few bytes per record, no string of its own. A group is every record of
// one name, so a name given many times costs once per time, whatever the
// number of its records.
class NameIndex {
 public:
  explicit NameIndex(const SymbolTable& table);
  // The group of the records named `name`, or nothing when there is none.
  std::optional<std::int32_t> GroupOf(std::string_view name) const;
  std::int32_t GroupOfRecord(std::int32_t record) const { return groupOf_[static_cast<std::size_t>(record)]; }
  std::size_t groups() const { return first_.size(); }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::int32_t group = -1;  // -1: empty
  };
  const Slot* Find(std::string_view name, std::size_t hash) const;

  const SymbolTable& table_;
  std::vector<Slot> slots_;            // one per group, found by the name's hash
  std::vector<std::int32_t> first_;    // each group's first record, whose name it has
  std::vector<std::int32_t> groupOf_;  // each record's group
  std::size_t mask_ = 0;
};

// The edit distance of two names, in any case, or `most` + 1 when it is more than `most`.
std::size_t Distance(std::string_view a, std::string_view b, std::size_t most);

// Up to three of the file's names closest to `name` (in spelling, any case), closest first.
std::vector<std::string> ClosestNames(const SymbolTable& table, std::string_view name);

}  // namespace qvx
