// The set reader: a small RFC 4180 reader fed piece by piece, which keeps where
// each field starts so that a fault is named by line and column, and holds no
// more than the row it is reading.
#include "cli/SpreadSet.h"

#include <algorithm>

#include "cli/Commands.h"
#include "symfile/Result.h"

namespace qvx {
namespace {

std::string Where(const std::string& file, int line, int column) {
  return Quoted(file) + " line " + std::to_string(line) + ", column " + std::to_string(column);
}

// ASCII letters only, whatever the locale; the bytes of UTF-8 sequences pass unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The separator the header line uses: ";" when it holds one and no comma (outside quotes), else ",".
char SeparatorOf(std::string_view text) {
  bool quoted = false, semicolon = false;
  for (const char c : text) {
    // A doubled quote flips this twice, so it leaves the state as it was. For `"a,b";spread` the
    // comma is skipped as quoted, the ";" counts, and the result is ";".
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    // One comma outside quotes settles it, even after a ";" was seen.
    if (c == ',') return ',';
    if (c == ';') semicolon = true;
  }
  return semicolon ? ';' : ',';
}

}  // namespace

std::optional<Spread> ParseSpread(std::string_view text) {
  Spread spread;
  // The size test keeps a bare "pt" from being cut to an empty text. "15pt" sets `points` and
  // leaves "15" to parse.
  if (text.size() > 2 && text.substr(text.size() - 2) == "pt") {
    spread.points = true;
    text.remove_suffix(2);
  }
  const std::optional<double> value = ParsePips(text);
  if (!value) return std::nullopt;
  spread.value = *value;
  return spread;
}

SpreadSetReader::SpreadSetReader(std::string file, bool allowNegative, RowVisit visit)
    : file_(std::move(file)), allowNegative_(allowNegative), visit_(std::move(visit)) {}

bool SpreadSetReader::Feed(std::string_view piece) {
  if (!error_.empty()) return false;
  if (started_) return Start(piece);
  // The separator is the header line's: hold the text until that line is whole.
  firstLine_.append(piece);
  if (firstLine_.find_first_of("\r\n") == std::string::npos) return true;
  std::string text;
  // The swap empties the member and leaves the text in a local that outlives the call to Start.
  text.swap(firstLine_);
  return Start(text);
}

// The first call drops the mark and picks the separator, so it must get the whole header line;
// later calls only run the characters. State lives in members, so a piece may end anywhere, even
// inside a quoted field or between CR and LF.
bool SpreadSetReader::Start(std::string_view text) {
  if (!started_) {
    started_ = true;
    // Dropped before any character is counted, so the first header field stands at column 1 and
    // its name can match.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark some editors write
    separator_ = SeparatorOf(text);
  }
  for (const char c : text) {
    // Step runs before Advance, so line_ and column_ still give the place of `c` itself when a
    // field opens or a fault is named.
    if (!Step(c)) return false;
    Advance(c);
  }
  return true;
}

bool SpreadSetReader::Finish() {
  if (!error_.empty()) return false;
  // No line end ever came, so the held text is all there is: a header without a line end, or
  // nothing.
  if (!started_) {
    std::string text;
    text.swap(firstLine_);
    if (!Start(text)) return false;
  }
  switch (state_) {
    case State::kQuoted: {
      // A field exists here, since kQuoted is entered only after NewField; its place is that of
      // the opening quote.
      const Field& open = fields_[fieldCount_ - 1];
      return Fail(open.line, open.column, "the quote opened here is not closed");
    }
    case State::kFieldStart:
      // No open fields means the last record was already ended by its line end. After "A,1," two
      // fields are open and the third, empty one is still to be made.
      if (fieldCount_ == 0) break;
      NewField();  // the empty last field after a separator that ends the text
      [[fallthrough]];
    case State::kUnquoted:
    // The quote just read was the closing one, as no second quote followed it.
    case State::kQuoteInQuoted:
    case State::kAfterQuoted:
      if (!EndRecord()) return false;
      break;
    case State::kAfterReturn:
      break;
  }
  state_ = State::kFieldStart;
  // Reached for an empty text and for one of blank lines only, since EndRecord drops those before
  // TakeHeader.
  if (!haveHeader_) return Fail(1, 1, "no header line");
  return true;
}

void SpreadSetReader::Advance(char c) {
  // CR LF, LF and a lone CR each end one line.
  const bool lineFeedOfReturn = c == '\n' && afterReturn_;
  afterReturn_ = c == '\r';
  // The CR has already moved to the next line; counting its LF too would put each later fault a
  // line too far down for every CR LF.
  if (lineFeedOfReturn) return;
  if (c == '\n' || c == '\r') {
    ++line_;
    column_ = 1;
  } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
    // UTF-8 continuation bytes do not count, so a two-byte letter moves the column by one.
    ++column_;
  }
}

// Slots are reused from record to record, so fieldCount_, not fields_.size(), tells how many are
// live. The reference holds only until the next call, which may grow the vector.
SpreadSetReader::Field& SpreadSetReader::NewField() {
  if (fieldCount_ == fields_.size()) fields_.emplace_back();
  Field& field = fields_[fieldCount_++];
  field.text.clear();
  field.line = line_;
  field.column = column_;
  return field;
}

bool SpreadSetReader::Step(char c) {
  switch (state_) {
    case State::kAfterReturn:
      state_ = State::kFieldStart;
      if (c == '\n') return true;  // the line feed of a CR LF
      [[fallthrough]];
    case State::kFieldStart:
      // Any character opens a field here, even a separator or line end, which then falls through
      // to the code below the switch. In "a,,b" the second comma so makes the empty middle field.
      NewField();
      if (c == '"') {
        state_ = State::kQuoted;
        return true;
      }
      state_ = State::kUnquoted;
      [[fallthrough]];
    case State::kUnquoted:
      break;
    case State::kQuoted:
      if (c == '"') {
        state_ = State::kQuoteInQuoted;
      } else {
        // Separators and line ends inside quotes are plain text, so one record can span several
        // lines.
        fields_[fieldCount_ - 1].text += c;
      }
      return true;
    case State::kQuoteInQuoted:
      if (c == '"') {  // a doubled quote stands for one
        fields_[fieldCount_ - 1].text += c;
        state_ = State::kQuoted;
        return true;
      }
      state_ = State::kAfterQuoted;
      [[fallthrough]];
    case State::kAfterQuoted:
      // Not even a blank may stand between the closing quote and the separator.
      if (c != separator_ && c != '\n' && c != '\r') return Fail(line_, column_, "text after a closing quote");
      break;
  }
  // Unquoted text, or what follows a closing quote: a separator, a line end or more text.
  if (c == separator_) {
    state_ = State::kFieldStart;
  } else if (c == '\n' || c == '\r') {
    state_ = c == '\r' ? State::kAfterReturn : State::kFieldStart;
    return EndRecord();
  } else {
    // A quote that is not the first character of its field lands here and is kept as text.
    fields_[fieldCount_ - 1].text += c;
  }
  return true;
}

bool SpreadSetReader::EndRecord() {
  // A lone `""` counts as blank too, but a line of spaces does not. No usable row is lost, as a
  // valid header has at least two columns.
  const bool blank = fieldCount_ == 1 && fields_[0].text.empty();  // a line with nothing on it is no record
  const bool ok = blank || (haveHeader_ ? TakeRow() : TakeHeader());
  fieldCount_ = 0;
  return ok;
}

bool SpreadSetReader::TakeHeader() {
  haveHeader_ = true;
  headerFields_ = fieldCount_;
  for (std::size_t c = 0; c < fieldCount_; ++c) {
    const std::string name = Lower(Trimmed(fields_[c].text));
    // Tests whether a column was found, not its index, so column 0 counts and the first of two
    // equal names wins.
    if (name == "name" && !nameColumn_) nameColumn_ = c;
    if (name == "spread" && !spreadColumn_) spreadColumn_ = c;
    if (name == "points" && !pointsColumn_) pointsColumn_ = c;
  }
  // Taken from the first field, because line_ may be further down when a quoted header field holds
  // line breaks.
  const int line = fields_[0].line;
  if (!nameColumn_) return Fail(line, 1, "the header has no name column");
  if (!spreadColumn_ && !pointsColumn_) return Fail(line, 1, "the header has no spread or points column");
  return true;
}

bool SpreadSetReader::TakeRow() {
  if (fieldCount_ > headerFields_) {
    const Field& extra = fields_[headerFields_];
    return Fail(extra.line, extra.column,
                "the line has " + std::to_string(fieldCount_) + " fields, the header " + std::to_string(headerFields_));
  }
  // A row may leave out trailing columns that are not used. With the header "name,spread,note"
  // this gives max(0, 1, 0) + 1 = 2, so "X,1.2" passes and "X" is refused.
  const std::size_t needed = std::max({*nameColumn_, spreadColumn_.value_or(0), pointsColumn_.value_or(0)}) + 1;
  if (fieldCount_ < needed) {
    const Field& last = fields_[fieldCount_ - 1];
    return Fail(last.line, last.column,
                "the line has " + std::to_string(fieldCount_) + " fields, the header " + std::to_string(headerFields_));
  }
  SetRow row;
  // A view into fields_, whose text the next record overwrites: a visit that keeps the name must
  // copy it. Unlike header names it is not trimmed.
  row.name = fields_[*nameColumn_].text;
  row.line = fields_[*nameColumn_].line;
  if (spreadColumn_) {
    // On failure Number has already set error_, so returning false is enough.
    row.pips = Number(fields_[*spreadColumn_], "pips");
    if (!row.pips) return false;
  }
  if (pointsColumn_) {
    row.points = Number(fields_[*pointsColumn_], "points");
    if (!row.points) return false;
  }
  // A false from the visit travels up through EndRecord, Step and Start without setting error_.
  return visit_(row);
}

std::optional<double> SpreadSetReader::Number(const Field& field, const char* unit) {
  std::string text(Trimmed(field.text));
  // "1,5" becomes "1.5". Only the copy changes, so messages quote the field as it was written.
  if (separator_ == ';') std::replace(text.begin(), text.end(), ',', '.');
  const std::optional<double> number = ParsePips(text);
  if (!number) {
    Fail(field.line, field.column, Quoted(field.text) + " is not a number of " + unit, true);
    return std::nullopt;
  }
  if (*number < 0 && !allowNegative_) {
    Fail(field.line, field.column, Quoted(field.text) + " is a negative spread (--allow-negative takes it)", true);
    return std::nullopt;
  }
  return number;
}

// Gives false so that callers can return its result directly. The text is never empty, which is
// what Feed and Finish test to refuse further work.
bool SpreadSetReader::Fail(int line, int column, const std::string& what, bool badNumber) {
  error_ = Where(file_, line, column) + ": " + what;
  badNumber_ = badNumber;
  return false;
}

}  // namespace qvx
