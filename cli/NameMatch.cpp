// Name matching for `qvx set`: lookups for literal names, prefixes and
// suffixes, the general glob for the rest, and the closest names for a name
// that is not there.
#include "cli/NameMatch.h"

#include <algorithm>
#include <bit>

#include "cli/Commands.h"
#include "symfile/Charset.h"

namespace qvx {

std::string_view ShownName(const SymbolName& name, std::string& buffer) {
  const std::string_view bytes = name.view();
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return bytes;
  }
  buffer = NameToUtf8(bytes);
  return buffer;
}

void NameMatcher::AddLiteral(std::vector<ByLength>& lists, std::string_view literal, std::size_t p) {
  auto list = std::find_if(lists.begin(), lists.end(), [&](const ByLength& l) { return l.length == literal.size(); });
  if (list == lists.end()) list = lists.insert(lists.end(), ByLength{literal.size(), {}});
  list->patterns.emplace(std::string(literal), p);
}

void NameMatcher::Add(std::string_view pattern, std::size_t k) {
  if (const auto known = byText_.find(pattern); known != byText_.end()) {
    patterns_[known->second].last = k;
    return;
  }
  const std::size_t p = patterns_.size();
  patterns_.push_back({std::string(pattern), k, false});
  byText_.emplace(std::string(pattern), p);
  const std::string_view inner = pattern.size() > 0 ? pattern.substr(0, pattern.size() - 1) : pattern;
  if (!IsGlob(pattern)) {
    exact_.emplace(std::string(pattern), p);
  } else if (pattern.back() == '*' && !IsGlob(inner)) {
    AddLiteral(prefixes_, inner, p);
  } else if (pattern.front() == '*' && !IsGlob(pattern.substr(1))) {
    AddLiteral(suffixes_, pattern.substr(1), p);
  } else {
    others_.push_back(p);
  }
}

void NameMatcher::Match(std::size_t p, std::optional<std::size_t>& best) {
  Pattern& pattern = patterns_[p];
  pattern.reached = true;
  if (!best || pattern.last > *best) best = pattern.last;
}

std::optional<std::size_t> NameMatcher::LastMatch(std::string_view name) {
  std::optional<std::size_t> best;
  if (!exact_.empty()) {
    if (const auto it = exact_.find(name); it != exact_.end()) Match(it->second, best);
  }
  for (const ByLength& list : prefixes_) {
    if (list.length > name.size()) continue;
    if (const auto it = list.patterns.find(name.substr(0, list.length)); it != list.patterns.end()) {
      Match(it->second, best);
    }
  }
  for (const ByLength& list : suffixes_) {
    if (list.length > name.size()) continue;
    if (const auto it = list.patterns.find(name.substr(name.size() - list.length)); it != list.patterns.end()) {
      Match(it->second, best);
    }
  }
  for (const std::size_t p : others_) {
    if (GlobMatches(patterns_[p].text, name)) Match(p, best);
  }
  return best;
}

bool NameMatcher::Reached(std::string_view pattern) const {
  const auto it = byText_.find(pattern);
  return it != byText_.end() && patterns_[it->second].reached;
}

NameIndex::NameIndex(const SymbolTable& table) : table_(table), groupOf_(static_cast<std::size_t>(table.count)) {
  const auto count = static_cast<std::size_t>(table.count);
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, count * 2));
  slots_.resize(size);
  mask_ = size - 1;
  std::string buffer;
  // The hashes first, so that each record's slot can be fetched from memory a few records ahead of its use.
  std::vector<std::uint32_t> hashes(count);  // the low bits are all a slot and its check take
  for (std::size_t i = 0; i < count; ++i) {
    hashes[i] = static_cast<std::uint32_t>(TextHash{}(ShownName(table.entries[i].name, buffer)));
  }
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask_]);
    const std::string_view name = ShownName(table.entries[i].name, buffer);
    Slot& slot = slots_[static_cast<std::size_t>(Find(name, hashes[i]) - slots_.data())];
    if (slot.group < 0) {
      slot = {hashes[i], static_cast<std::int32_t>(first_.size())};
      first_.push_back(static_cast<std::int32_t>(i));
    }
    groupOf_[i] = slot.group;
  }
}

// The slot of the group named `name`, or the empty slot where it would go.
const NameIndex::Slot* NameIndex::Find(std::string_view name, std::size_t hash) const {
  std::string buffer;
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.group < 0) return &slot;
    if (slot.hash != static_cast<std::uint32_t>(hash)) continue;
    const std::int32_t record = first_[static_cast<std::size_t>(slot.group)];
    if (ShownName(table_.entries[static_cast<std::size_t>(record)].name, buffer) == name) return &slot;
  }
}

std::optional<std::int32_t> NameIndex::GroupOf(std::string_view name) const {
  const Slot* slot = Find(name, TextHash{}(name));
  if (slot->group < 0) return std::nullopt;
  return slot->group;
}

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t Distance(std::string_view a, std::string_view b, std::size_t most) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return most + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

namespace {

bool StartsAlike(std::string_view text, std::string_view start) {
  return start.size() <= text.size() &&
         std::equal(start.begin(), start.end(), text.begin(), [](char x, char y) { return Folded(x) == Folded(y); });
}

}  // namespace

std::vector<std::string> ClosestNames(const SymbolTable& table, std::string_view name) {
  // A name that begins like the one asked for (EURUSD.m for EURUSD) counts as one edit away.
  const std::size_t most = std::max<std::size_t>(1, name.size() / 3);
  TextMap<std::size_t> near;
  std::string buffer;
  for (std::int32_t i = 0; i < table.count; ++i) {
    const std::string_view shown = ShownName(table.entries[static_cast<std::size_t>(i)].name, buffer);
    if (shown.empty()) continue;
    const bool alike = !name.empty() && (StartsAlike(shown, name) || StartsAlike(name, shown));
    const std::size_t distance = alike ? 1 : Distance(name, shown, most);
    if (distance > most) continue;
    near.emplace(std::string(shown), distance);
  }
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const auto& [text, distance] : near) found.emplace_back(distance, text);
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (std::size_t k = 0; k < found.size() && k < 3; ++k) names.push_back(found[k].second);
  return names;
}

}  // namespace qvx
