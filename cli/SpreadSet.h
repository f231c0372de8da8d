// Spread sets: a CSV file (RFC 4180, UTF-8, a header line) naming symbols and
// their spreads, by header name: `name`, and `spread` in pips and/or `points`
// in the tester's unit; other columns are ignored, so what `qvx list --csv`
// prints is a set. A header separated by ";" (as spreadsheets of comma-decimal
// locales save it) makes ";" the separator and a comma in a number its decimal
// point. The reader takes the text in pieces of any size and hands on each row
// as soon as it is whole, so a set is never held: it refuses, with the file,
// line and column, the first row it cannot read whole or that has more fields
// than the header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// A spread as given: in pips, or in points (units of the symbol's last digit).
struct Spread {
  double value = 0;
  bool points = false;
};

// A decimal number of pips ("1.5") or, ending in "pt", of points ("15pt").
std::optional<Spread> ParseSpread(std::string_view text);

// One row of a set: its name and the values of those of the two columns the set has.
struct SetRow {
  std::string_view name;
  std::optional<double> pips;    // the spread column
  std::optional<double> points;  // the points column
  int line = 0;                  // where it stands in the set, for messages
};

class SpreadSetReader {
 public:
  // Gets each row; gives false to stop the reading (its caller has said why).
  using RowVisit = std::function<bool(const SetRow&)>;

  // `file` names the set in messages.
  SpreadSetReader(std::string file, bool allowNegative, RowVisit visit);

  // The next piece of the text; false once the set is refused or a visit stopped it.
  bool Feed(std::string_view piece);
  // The end of the text; false when the set is refused (a quote left open, no header).
  bool Finish();

  // One line naming the file, line and column; empty while the set reads well.
  const std::string& error() const { return error_; }
  // The fault is a number that is not one, or a refused negative (a usage error).
  bool badNumber() const { return badNumber_; }

 private:
  struct Field {
    std::string text;
    int line = 1;
    int column = 1;  // in characters, from 1
  };
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted, kAfterQuoted, kAfterReturn };

  bool Start(std::string_view text);
  bool Step(char c);
  void Advance(char c);
  Field& NewField();
  bool EndRecord();
  bool TakeHeader();
  bool TakeRow();
  std::optional<double> Number(const Field& field, const char* unit);
  bool Fail(int line, int column, const std::string& what, bool badNumber = false);

  std::string file_;
  bool allowNegative_;
  RowVisit visit_;
  std::string error_;
  bool badNumber_ = false;

  std::string firstLine_;  // the text held until the header's line is whole, to choose the separator
  bool started_ = false;
  char separator_ = ',';
  State state_ = State::kFieldStart;
  int line_ = 1, column_ = 1;
  bool afterReturn_ = false;   // the last character was a CR
  std::vector<Field> fields_;  // the record being read: its first `fieldCount_` fields
  std::size_t fieldCount_ = 0;

  bool haveHeader_ = false;
  std::size_t headerFields_ = 0;
  std::optional<std::size_t> nameColumn_, spreadColumn_, pointsColumn_;
};

}  // namespace qvx
