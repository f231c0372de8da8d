// Name matching for `qvx set`: lookups for literal names, prefixes and
// suffixes, the general glob for the rest, and the closest names for a name
// that is not there.
#include "cli/NameMatch.h"

#include <algorithm>
#include <bit>

#include "cli/Commands.h"
#include "symfile/Charset.h"

namespace qvx {

// The result views either the name's own bytes or `buffer`, so it holds only while both live and
// until `buffer` is next changed. Plain ASCII names take the first way and cost no copy.
std::string_view ShownName(const SymbolName& name, std::string& buffer) {
  const std::string_view bytes = name.view();
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return bytes;
  }
  buffer = NameToUtf8(bytes);
  return buffer;
}

// Literals are grouped by length because LastMatch makes one lookup per group: a hundred prefixes
// of six bytes cost a single lookup per name.
void NameMatcher::AddLiteral(std::vector<ByLength>& lists, std::string_view literal, std::size_t p) {
  auto list = std::find_if(lists.begin(), lists.end(), [&](const ByLength& l) { return l.length == literal.size(); });
  if (list == lists.end()) list = lists.insert(lists.end(), ByLength{literal.size(), {}});
  list->patterns.emplace(std::string(literal), p);
}

// `k` must grow from call to call, since a repeated pattern takes the new number without
// comparing. "EUR*" added as 0 and again as 3 stays one pattern whose `last` is 3.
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
    // An empty pattern ends here too, so back() and front() below see at least one character.
    exact_.emplace(std::string(pattern), p);
  } else if (pattern.back() == '*' && !IsGlob(inner)) {
    // A lone "*" leaves an empty literal, a prefix of length 0 that matches every name.
    AddLiteral(prefixes_, inner, p);
  } else if (pattern.front() == '*' && !IsGlob(pattern.substr(1))) {
    AddLiteral(suffixes_, pattern.substr(1), p);
  } else {
    others_.push_back(p);
  }
}

// A pattern is marked reached even when a later one wins, so an overridden pattern does not count
// as unmatched. Numbers are compared by `last`, not by `p`: with A, B, A given as 0, 1, 2, A sits
// at position 0 yet beats B.
void NameMatcher::Match(std::size_t p, std::optional<std::size_t>& best) {
  Pattern& pattern = patterns_[p];
  pattern.reached = true;
  if (!best || pattern.last > *best) best = pattern.last;
}

// No lookup returns early: a later group may hold a larger number, and every matching pattern has
// to be marked.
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
    // Without this check the subtraction below would wrap for a name shorter than the suffix.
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

// Linear probing that ends at the name's slot or at the first empty one, where it would go. It
// needs a table that has been grown at least once, and it ends because half the slots or more stay
// empty.
std::size_t NameIndex::SlotOf(std::string_view name, std::uint32_t hash) const {
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.name < 0 || (slot.hash == hash && names_[static_cast<std::size_t>(slot.name)] == name)) return at;
  }
}

// Twice the slots, each name put back by its hash: at most half the slots are ever taken.
void NameIndex::Grow() {
  const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, slots_.size() * 2)));
  mask_ = slots_.size() - 1;
  // Sixteen slots give 128 bits, so 2 words and a shift of 31, which leaves WordOf one bit to
  // choose with. The minimum of 16 also keeps that shift below 32.
  const std::size_t words = slots_.size() * 8 / 64;
  filter_.assign(words, 0);
  filterShift_ = 32 - std::countr_zero(words);
  for (const Slot& slot : old) {
    if (slot.name < 0) continue;
    std::size_t at = slot.hash & mask_;
    while (slots_[at].name >= 0) at = (at + 1) & mask_;
    slots_[at] = slot;
    // The word chosen depends on the shift, so the filter is refilled along with the slots.
    filter_[WordOf(slot.hash)] |= BitsOf(slot.hash);
  }
}

std::size_t NameIndex::Add(std::string_view name) {
  // Growing comes before the slot is taken, as it would invalidate the reference. The first name
  // makes 16 slots, the ninth (18 > 16) makes 32.
  if (2 * (names_.size() + 1) > slots_.size()) Grow();
  const auto hash = static_cast<std::uint32_t>(TextHash{}(name));
  Slot& slot = slots_[SlotOf(name, hash)];
  if (slot.name < 0) {
    slot = {hash, static_cast<std::int32_t>(names_.size())};
    names_.emplace_back(name);
    filter_[WordOf(hash)] |= BitsOf(hash);
  }
  return static_cast<std::size_t>(slot.name);
}

std::optional<std::size_t> NameIndex::Find(std::string_view name) const {
  if (names_.empty()) return std::nullopt;
  const auto hash = static_cast<std::uint32_t>(TextHash{}(name));
  // A clear bit proves the name absent; two set bits may come from other names, so the table still
  // decides.
  if ((filter_[WordOf(hash)] & BitsOf(hash)) != BitsOf(hash)) return std::nullopt;
  const Slot& slot = slots_[SlotOf(name, hash)];
  if (slot.name < 0) return std::nullopt;
  return static_cast<std::size_t>(slot.name);
}

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t Distance(std::string_view a, std::string_view b, std::size_t most) {
  // Each insertion or deletion changes the length by one, so the difference in length is a lower
  // bound.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return most + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // One row serves the whole table: `diagonal` keeps the previous row's value at j - 1, which
    // has already been overwritten.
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
  // Keyed by text, so records sharing a name take only one of the three places.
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
  // Pairs sort by distance, then by text, so ties do not depend on the map's order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (std::size_t k = 0; k < found.size() && k < 3; ++k) names.push_back(found[k].second);
  return names;
}

}  // namespace qvx
