#include "dbg/redact.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(Redact, Table) {
  const Case cases[] = {
      {"viewer 3.0.35 started", "viewer 3.0.35 started"},  // a version is no file name
      {"sent x.pdf, then y.docx.", "sent <file>.pdf, then <file>.docx."},
      {"open /home/ann/secret.txt: denied", "open <path> denied"},
      {"C:\\Users\\ann\\notes.txt", "<path>"},
      {"saved (\"report.tar.gz\")", "saved <file>.gz\")"},  // leading punctuation stays part of the name
      {".bashrc and trailing.", ".bashrc and trailing."},  // dot first or last: not a file
      {"a.b a.abcdefghi a.x1 a.12", "a.b a.abcdefghi <file>.x1 a.12"},  // 2..8 letters and digits, one letter
      {"file.pdf]} done", "<file>.pdf]} done"},
  };
  for (const auto& c : cases) EXPECT_EQ(dbg::Redact(c.in), c.want) << "input: " << c.in;
}

TEST(Redact, NothingReplacedKeepsEveryByte) {
  const std::string texts[] = {
      "  two  blanks\tand a tab 3.0.35  ",
      "no dots here\n",
      "",
      "\xff\xfe not utf-8 . ",
  };
  for (const auto& text : texts) EXPECT_EQ(dbg::Redact(text), text);
  // Once something is replaced, words are joined with single blanks.
  EXPECT_EQ(dbg::Redact("  a.pdf   b  "), "<file>.pdf b");
}

// What Redact gives back is already redacted: a second pass changes nothing, also when a word
// ends in the first two bytes of a three-byte space and the join puts a blank after them.
TEST(Redact, ASecondPassChangesNothing) {
  const std::string texts[] = {
      "k\xE2\x80\xC2\xA0z.txt",
      "a\xE2\x80" "bc /etc/passwd",
      "sent x.pdf,\xE2\x80\x80then /tmp/y",
      "\xE2\x80/home/ann note.md",
  };
  for (const auto& text : texts) {
    const std::string once = dbg::Redact(text);
    EXPECT_EQ(dbg::Redact(once), once) << "input: " << text;
  }
  EXPECT_EQ(dbg::Redact("k\xE2\x80\xC2\xA0z.txt"), "k\xE2\x80 <file>.txt");
}

TEST(MaskAddresses, Table) {
  const Case cases[] = {
      {"dial 1.2.3.4:80 failed", "dial <addr> failed"},
      {"dial 1.2.3.4 failed", "dial <addr> failed"},
      {"peer [::1]:9150, ok", "peer <addr> ok"},
      {"peer [fe80::1] ok", "peer <addr> ok"},
      {"to localhost:9150.", "to <addr>"},
      {"relay.example.com:443 up", "<addr> up"},
      {"10.0.0.2:5000->203.0.113.9:9150", "<addr>"},
      {"host:80 stays", "host:80 stays"},                        // a name needs a dot
      {"relay.example.com stays", "relay.example.com stays"},    // a name needs a port
      {"::1 stays", "::1 stays"},                                // IPv6 needs brackets
      {"1.2.3.4:123456 stays", "1.2.3.4:123456 stays"},          // a port has 1 to 5 digits
      {"[::1]] stays", "[::1]] stays"},                          // "]" is not trimmed
      {"a:1->b:2 stays", "a:1->b:2 stays"},                      // dotless names are not addresses
      {"time 12:30", "time 12:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(dbg::maskAddresses(c.in), c.want) << "input: " << c.in;
  EXPECT_EQ(dbg::maskAddresses("  no  colon or dot "), "  no  colon or dot ");
}

TEST(TeeRedaction, StampPathsAddressesAndLength) {
  EXPECT_EQ(dbg::trimLogStamp("2024/05/01 13:45:07 relay: up"), "relay: up");
  EXPECT_EQ(dbg::trimLogStamp("2024-05-01 13:45:07 kept"), "2024-05-01 13:45:07 kept");
  EXPECT_EQ(dbg::trimLogStamp("2024/05/01 13:45:07"), "2024/05/01 13:45:07") << "19 bytes is too short";

  EXPECT_EQ(dbg::redactForTee("upload /tmp/a.bin to 192.168.1.4:9150 as b.zip,"), "upload <path> to <addr> as <file>.zip,");

  const std::string ascii(1500, 'a');
  EXPECT_EQ(dbg::cutLongLine(ascii), std::string(1000, 'a') + " …(500 more bytes dropped)");

  // Byte 1000 falls inside a two-byte character: the cut moves back to its start.
  const std::string multi = std::string(999, 'a') + "é" + std::string(100, 'b');
  EXPECT_EQ(dbg::cutLongLine(multi), std::string(999, 'a') + " …(102 more bytes dropped)");

  EXPECT_EQ(dbg::cutLongLine(std::string(1000, 'x')), std::string(1000, 'x'));
}

}  // namespace
