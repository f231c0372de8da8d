// The cut that makes a label's caption fit its one line, against a measure
// whose cut mark is wider than a digit, so that each case pins exactly which
// form is the longest that fits.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "window/CaptionFit.h"

namespace qvx {
namespace {

// Digits 2, point and space 1, the cut mark 3, anything else 2.
int FakeWidth(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) ADD_FAILURE() << "measured a text of several lines";
  int width = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kCutMark.size()) == kCutMark) {
      width += 3;
      i += kCutMark.size();
      continue;
    }
    const char c = text[i++];
    width += (c == '.' || c == ' ') ? 1 : 2;
  }
  return width;
}

struct FitCase {
  std::string caption;
  int width;
  std::string shown;
  bool fits;
};

TEST(CaptionFit, APriceLosesDecimalsFromTheRightAndNeverAnIntegerDigit) {
  // "Bid: 64123.45678" is 30 wide; with k decimals and the mark it is 22 + 2k + (k > 0).
  const std::vector<FitCase> cases = {
      {"Bid: 64123.45678", 31, "Bid: 64123.45678", true},
      {"Bid: 64123.45678", 30, "Bid: 64123.45678", true},  // exactly the width
      {"Bid: 64123.45678", 29, "Bid: 64123.456…", true},   // four decimals and the mark are wider than all five
      {"Bid: 64123.45678", 28, "Bid: 64123.45…", true},
      {"Bid: 64123.45678", 25, "Bid: 64123.4…", true},
      {"Bid: 64123.45678", 24, "Bid: 64123…", true},
      {"Bid: 64123.45678", 23, "Bid: 64123…", true},  // no point left without a decimal after it
      {"Bid: 64123.45678", 22, "Bid: 64123…", true},
      {"Bid: 64123.45678", 21, "Bid: 64123…", false},  // the integer stays whole even when it cannot fit
      {"Bid: 64123.45678", 0, "Bid: 64123…", false},
      {"Ask: -0.55", 18, "Ask: -0.55", true},
      {"Ask: -0.55", 17, "Ask: -0…", true},  // the sign stays
      {"Ask: -0.55", 15, "Ask: -0…", false},
      // An exponent stays after the mark: "Bid: 1.2345e-07" is 28 wide.
      {"Bid: 1.2345e-07", 28, "Bid: 1.2345e-07", true},
      {"Bid: 1.2345e-07", 27, "Bid: 1.23…e-07", true},
      {"Bid: 1.2345e-07", 22, "Bid: 1…e-07", true},
      {"Bid: 1.2345e-07", 21, "Bid: 1…e-07", false},
  };
  for (const FitCase& c : cases) {
    const FittedCaption fitted = FitCaption(c.caption, c.width, FakeWidth);
    EXPECT_EQ(fitted.text, c.shown) << c.caption << " in " << c.width;
    EXPECT_EQ(fitted.fits, c.fits) << c.caption << " in " << c.width;
    if (fitted.fits) {
      EXPECT_LE(FakeWidth(fitted.text), c.width) << c.caption << " in " << c.width;
    }
  }
}

TEST(CaptionFit, ACaptionWithoutDecimalsToDropStaysAsItIs) {
  const std::vector<FitCase> cases = {
      {"Bid: 123456", 10, "Bid: 123456", false},
      {"Bid: nan", 5, "Bid: nan", false},
      {"Ask: -inf", 5, "Ask: -inf", false},
      {"Bid - ", 3, "Bid - ", false},
      {"Broker", 1, "Broker", false},
      {"MetaTrader 4.Demo", 10, "MetaTrader 4.Demo", false},  // a point with no decimals after it
      {"v.2", 3, "v.2", false},                               // nor one without a digit before it
      {"Broker", 12, "Broker", true},
      {"", 0, "", true},
  };
  for (const FitCase& c : cases) {
    const FittedCaption fitted = FitCaption(c.caption, c.width, FakeWidth);
    EXPECT_EQ(fitted.text, c.shown) << c.caption << " in " << c.width;
    EXPECT_EQ(fitted.fits, c.fits) << c.caption << " in " << c.width;
  }
}

}  // namespace
}  // namespace qvx
