// frmMain's window as data, the one place it is described: the title, the
// client area, and per control its kind, caption, place in twips, tab position,
// state and font at creation. Each backend renders this table and adds only
// what its toolkit needs (Qt at 15 twips per logical pixel, Win32 at the
// monitor's dpi); the test harnesses find the controls through it. It holds no
// behaviour: which control runs which handler is the Toolkit contract.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "window/Toolkit.h"

namespace qvx {

// 1/1440 inch: 15 make one pixel at 96 dots per inch.
inline constexpr int kTwipsPerInch = 1440;

// Left and top from the top-left corner of the window's client area.
struct TwipRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

enum class ControlKind { kListBox, kTextBox, kPushButton, kLabel };

// A font of the control's own; every other control takes the window's default.
struct ControlFont {
  std::string_view face;
  double points = 0;
  bool bold = false;
  int charset = 0;  // the Windows character set (204: Cyrillic), where the toolkit takes one
};

struct ControlLayout {
  Control control;
  std::string_view name;  // the control's name, as the form calls it
  ControlKind kind;
  std::string_view caption;  // a button's or label's caption, the box's text; UTF-8
  TwipRect place;
  int tabPosition;  // the order Tab visits them in; labels take no focus and are passed over
  bool centred;     // the text is centred
  bool enabled;     // takes clicks and focus at creation
  std::optional<ControlFont> font;
};

inline constexpr std::string_view kWindowTitle = "QVX - Quorvex";

// The client area: its stored place on the screen (left, top of its top-left
// corner) and its size. The window has a fixed single border, a close box and
// a system menu, and no minimise or maximise button.
inline constexpr TwipRect kClientArea = {8325, 3090, 2970, 3315};

inline constexpr ControlFont kDirFont = {"MS Sans Serif", 8.25, true, 204};

// clang-format off
inline constexpr std::array<ControlLayout, 8> kWindowLayout = {{
    // control           name         kind                      caption    left  top   width height tab centred enabled font
    {Control::lstSymbol, "lstSymbol", ControlKind::kListBox,    "",       {0,    0,    2925, 1815}, 1, false,  true,  {}},
    {Control::txtSpred,  "txtSpred",  ControlKind::kTextBox,    "Spred",  {690,  1890, 1545, 255},  4, true,   true,  {}},
    {Control::cmdDir,    "cmdDir",    ControlKind::kPushButton, "D",      {2610, 1920, 285,  255},  7, false,  true,  kDirFont},
    {Control::lblBid,    "lblBid",    ControlKind::kLabel,      "Bid - ", {30,   2280, 1425, 195},  3, true,   true,  {}},
    {Control::lblAsk,    "lblAsk",    ControlKind::kLabel,      "Ask - ", {1470, 2280, 1425, 195},  5, true,   true,  {}},
    {Control::cmdRead,   "cmdRead",   ControlKind::kPushButton, "Читать", {30,   2550, 1425, 525},  0, false,  true,  {}},
    {Control::cmdWrite,  "cmdWrite",  ControlKind::kPushButton, "Писать", {1500, 2550, 1425, 525},  2, false,  false, {}},
    {Control::lblBroker, "lblBroker", ControlKind::kLabel,      "Broker", {30,   3090, 2835, 195},  6, true,   true,  {}},
}};
// clang-format on

// The table's entry for `control`.
constexpr const ControlLayout& LayoutOf(Control control) {
  for (const ControlLayout& entry : kWindowLayout) {
    if (entry.control == control) return entry;
  }
  return kWindowLayout[0];  // not reached: the table has every control
}

// The table's entries in tab order; the first has the focus when the window opens.
constexpr std::array<const ControlLayout*, kWindowLayout.size()> InTabOrder() {
  std::array<const ControlLayout*, kWindowLayout.size()> order{};
  for (const ControlLayout& entry : kWindowLayout) order[static_cast<std::size_t>(entry.tabPosition)] = &entry;
  return order;
}

// Each control once, and the tab positions a permutation: a broken table fails to compile.
static_assert([] {
  std::array<bool, kWindowLayout.size()> control{}, tab{};
  for (const ControlLayout& entry : kWindowLayout) {
    const auto c = static_cast<std::size_t>(entry.control);
    const auto t = static_cast<std::size_t>(entry.tabPosition);
    if (c >= control.size() || t >= tab.size() || control[c] || tab[t]) return false;
    control[c] = tab[t] = true;
  }
  return true;
}());

}  // namespace qvx
