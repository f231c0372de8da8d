// What `man quorvex` says about where qvx.ini lives is what the program does:
// the places are asked of the settings module for each case the page
// describes, and the page must name each one as a user would type it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "window/SettingsFile.h"

namespace {

// The page's text with roff's font changes dropped and its escapes read.
std::string ManualText() {
  std::ifstream in(QVX_QUORVEX_MANUAL);
  std::stringstream raw;
  raw << in.rdbuf();
  std::string text;
  const std::string page = raw.str();
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\\' && i + 1 < page.size()) {
      const char next = page[i + 1];
      if (next == 'f' && i + 2 < page.size()) {
        i += 2;  // \fB, \fI, \fR, \fP
      } else if (next == '-' || next == '~' || next == '.') {
        text += next;
        ++i;
      } else if (next == 'e') {
        text += '\\';
        ++i;
      } else if (next == '&') {
        ++i;
      } else {
        text += page[i];
      }
      continue;
    }
    text += page[i];
  }
  return text;
}

// `path` with `from` at its start written as `to` ("/XDG" as "$XDG_CONFIG_HOME").
std::string Spelled(const std::string& path, const std::string& from, const std::string& to) {
  EXPECT_EQ(path.rfind(from, 0), 0u) << path;
  return to + path.substr(from.size());
}

TEST(QuorvexManual, NamesEveryPlaceTheSettingsFileLives) {
  const std::string text = ManualText();
  ASSERT_FALSE(text.empty()) << "cannot read " << QVX_QUORVEX_MANUAL;
  const std::string bin = "/usr/bin";
  struct Case {
    const char* what;
    qvx::SettingsSurroundings surroundings;
    std::string from, to;
  };
  const Case cases[] = {
      {"installed, XDG_CONFIG_HOME set", {bin, "/XDG", "/HOME"}, "/XDG", "$XDG_CONFIG_HOME"},
      {"installed, XDG_CONFIG_HOME unset", {bin, std::nullopt, "/HOME"}, "/HOME", "~"},
      {"installed, XDG_CONFIG_HOME not absolute", {bin, "relative", "/HOME"}, "/HOME", "~"},
  };
  for (const Case& c : cases) {
    const qvx::SettingsPlace place = qvx::SettingsPlaceFor(bin, c.surroundings);
    const std::string spelled = Spelled(place.path, c.from, c.to);
    EXPECT_NE(text.find(spelled), std::string::npos) << c.what << ": the page does not name " << spelled;
  }
  // Run from anywhere else, the program keeps it beside itself.
  const qvx::SettingsPlace elsewhere = qvx::SettingsPlaceFor("/opt/copy", {bin, "/XDG", "/HOME"});
  EXPECT_EQ(elsewhere.path, "/opt/copy/qvx.ini");
  EXPECT_NE(text.find("beside the program"), std::string::npos);
}

}  // namespace
