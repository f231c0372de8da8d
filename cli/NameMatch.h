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

// Names, each numbered in the order first added, found through an open-addressed
// table of their hashes. Looking up a name that is not there (most of a file's
// names, for a set that names a few of them) mostly reads one bit of a filter
// small enough to stay in the processor's cache, and touches no string.
class NameIndex {
 public:
  // The number of `name`, which is added when it is new.
  std::size_t Add(std::string_view name);
  // The number of `name`, or nothing when it was never added.
  std::optional<std::size_t> Find(std::string_view name) const;
  std::size_t size() const { return names_.size(); }
  const std::string& Name(std::size_t k) const { return names_[k]; }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::int32_t name = -1;  // -1: empty
  };
  std::size_t SlotOf(std::string_view name, std::uint32_t hash) const;
  void Grow();
  // The filter's word for a hash and its two bits there, both set for every name added and for few others.
  std::size_t WordOf(std::uint32_t hash) const { return (hash * 0x9E3779B1u) >> filterShift_; }
  static std::uint64_t BitsOf(std::uint32_t hash) {
    const std::uint32_t mixed = hash * 0x85EBCA6Bu;
    return std::uint64_t{1} << (mixed >> 26) | std::uint64_t{1} << ((mixed >> 20) & 63);
  }

  std::vector<std::string> names_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> filter_;  // eight bits per slot
  int filterShift_ = 32;
};

// The edit distance of two names, in any case, or `most` + 1 when it is more than `most`.
std::size_t Distance(std::string_view a, std::string_view b, std::size_t most);

// Up to three of the file's names closest to `name` (in spelling, any case), closest first.
std::vector<std::string> ClosestNames(const SymbolTable& table, std::string_view name);

}  // namespace qvx
