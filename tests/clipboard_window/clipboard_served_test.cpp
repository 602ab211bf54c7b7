// What this process puts on the X clipboard, as another program (xclip) sees it: each form is
// served only as what it is — a picture as image/png and nothing else, text as text and never as
// a picture — and what a program held is gone once that program has ended, however it ended.
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pasteboard.h"
#include "support/eventually.h"
#include "clipboard_window/other_program.h"
#include "clipboard_window/other_x_client.h"
#include "support/test_programs.h"

namespace {

using namespace std::chrono_literals;
using namespace clipboardtest;

// The forms a picture must never be offered as: every text form there is.
const std::set<std::string> kTextForms = {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain",
                                          "text/plain;charset=utf-8"};

TEST(ClipboardServedForms, APictureIsServedAsAPictureAndNothingElse) {
  ASSERT_TRUE(haveXclip()) << "xclip is not installed (scripts/packages.txt lists it)";
  platform::LinuxPasteboard board;
  // A small one whole, and one of 800 KiB, which an X server's rules make go over in steps.
  for (const std::string& png : {pictureBytes(300, 1), pictureBytes((800 << 10) + 17, 2)}) {
    SCOPED_TRACE(std::to_string(png.size()) + " bytes");
    ASSERT_TRUE(board.setPNG(png));
    const Asked picture = askFor("image/png");
    ASSERT_TRUE(picture.served) << picture.why;
    EXPECT_TRUE(picture.bytes == png) << "the picture came back as " << picture.bytes.size() << " other bytes";
    for (const std::string& form : kTextForms) {
      const Asked text = askFor(form);
      EXPECT_FALSE(text.served) << form << ": a picture was handed out as text (" << text.bytes.size() << " bytes)";
    }
    EXPECT_FALSE(askFor("image/jpeg").served) << "a form not held";
    const std::vector<std::string> offered = formsOffered();
    EXPECT_NE(std::find(offered.begin(), offered.end(), "image/png"), offered.end());
    for (const std::string& form : offered) EXPECT_FALSE(kTextForms.contains(form)) << form << " offered for a picture";
  }
}

// Text is offered as the text forms there are: UTF-8 under both its names, and Latin-1 as STRING
// and as TEXT (answered under the type STRING, the encoding chosen) only when every character has
// a Latin-1 byte; a text beyond Latin-1 is not offered in either, so a program of the older kind
// pastes nothing rather than other characters. Never as a picture.
TEST(ClipboardServedForms, TextIsServedAsTextAndNothingElse) {
  ASSERT_TRUE(haveXclip()) << "xclip is not installed (scripts/packages.txt lists it)";
  platform::LinuxPasteboard board;
  const struct {
    std::string text;
    std::optional<std::string> latin1;  // what STRING and TEXT give; nullopt: not offered
  } cases[] = {
      {"h\xC3\xA9llo, w\xC3\xB6rld \xC2\xA3\xC3\xBF", "h\xE9llo, w\xF6rld \xA3\xFF"},
      {"plain ASCII\nsecond line", "plain ASCII\nsecond line"},
      {"dash \xE2\x80\x94 and emoji \xF0\x9F\x96\xA5", std::nullopt},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", std::nullopt},  // Polish: two of its letters have no Latin-1 byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(board.setText(c.text));
    for (const char* form : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
      const Asked text = askFor(form);
      ASSERT_TRUE(text.served) << form << ": " << text.why;
      EXPECT_EQ(text.bytes, c.text) << form;
    }
    const std::vector<std::string> offered = formsOffered();
    for (const char* form : {"STRING", "TEXT"}) {
      SCOPED_TRACE(form);
      const Asked latin1 = askFor(form);
      EXPECT_EQ(latin1.served, c.latin1.has_value()) << latin1.why;
      const Answer answer = askAs(form);
      EXPECT_EQ(answer.served, c.latin1.has_value());
      if (c.latin1) {
        EXPECT_EQ(latin1.bytes, *c.latin1);
        EXPECT_EQ(answer.bytes, *c.latin1);
        EXPECT_EQ(answer.type, "STRING") << "answered under the type of the encoding it is in";
      }
      EXPECT_EQ(std::find(offered.begin(), offered.end(), form) != offered.end(), c.latin1.has_value())
          << "listed among the forms (TARGETS) exactly when it is served";
    }
    const Asked picture = askFor("image/png");
    EXPECT_FALSE(picture.served) << "text was handed out as a picture (" << picture.bytes.size() << " bytes)";
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "image/png"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "UTF8_STRING"), offered.end());
  }
}

// A program that ended leaves nothing on the clipboard: no helper of its own goes on serving
// the picture, whether the program ended in order or was killed.
TEST(ClipboardServedForms, WhatAProgramHeldGoesWhenItEnds) {
  ASSERT_TRUE(haveXclip()) << "xclip is not installed (scripts/packages.txt lists it)";
  for (const char* how : {"exit", "killed"}) {
    SCOPED_TRACE(how);
    auto run = base::runCapture({ZVN_CLIPBOARD_HOLDER, how}, 30s);
    ASSERT_TRUE(run) << run.error().text();
    ASSERT_NE(run->output.find("held"), std::string::npos) << "the picture was not put there: " << run->output;
    // The X server clears a selection once its owner's connection has closed.
    EXPECT_TRUE(testsupport::eventually([] { return !askFor("TARGETS").served; }, 5s, 50ms))
        << "something still serves the clipboard after the program ended";
  }
}

}  // namespace
