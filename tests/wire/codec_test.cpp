/*
 * Checks how a wire message becomes JSON text and comes back. On the way out, empty fields are
 * dropped, keys keep a fixed order, and the hand-written text must equal what the JSON library
 * prints for the same message. On the way in, key matching, value types, number ranges and base64
 * data are tested, and the stream decoder is compared with a second decoder that works on a parsed
 * document. One fully filled message is shared by the key order, text and round trip tests, so a
 * field left empty in it goes unchecked there.
 */
#include "wire/codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

// Fills the fields with non-empty values, because an empty one would lose its key in the encoded
// text. A new wire field needs a value here and a key in the ordered list below. DataError stays
// unset, since it is a note made while decoding and is not sent.
wire::Msg everyField() {
  wire::Msg m;
  m.Kind = "k";
  m.State = "accepted";
  m.Control = true;
  m.Version = "3.0.35";
  m.Platform = "darwin";
  m.DeskID = "123456789";
  m.Token = "tok";
  m.Resume = "res";
  m.Codecs = {"h264", "jpeg"};
  m.Free = 1;
  m.Total = 2;
  m.NoAudio = m.NoRestart = m.NoFiles = true;
  m.Folder = "/f";
  m.Caps = {"delete"};
  m.Access = "a";
  m.Until = "u";
  m.Summary = "s";
  m.X = 0.5;
  m.Y = 0.25;
  m.DX = -1.5;
  m.DY = 3;
  m.Button = 2;
  m.Down = true;
  m.Code = "KeyA";
  m.Cursor = "pointer";
  m.Count = 3;
  m.Index = 1;
  m.Value = 80;
  m.Kbps = 900;
  m.Fps = 30;
  m.Colors = 2;
  // A two-byte character, quotes and a line break make the text pass through both plain copying
  // and escaping.
  m.Text = "héllo \"quoted\"\n";
  m.Name = "name";
  // The length is given because the first byte is zero: built from a plain C string, the value
  // would end there and be empty. The 9 bytes are three binary ones, a space and five letters.
  m.Data = std::string("\x00\xff\x10 bytes", 9);
  m.Error = "e";
  m.FromHost = true;
  m.Ts = 1700000000;
  m.Reason = "not-accepted";
  m.Path = "/p";
  m.Phase = 4;
  m.Parent = "/";
  m.To = "/t";
  // The two entries complement each other: the first fills the modification time and the hidden
  // mark, the second the item count. Together they show which of an entry's keys are optional.
  m.Entries = {{"a.txt", false, 10, 1700000000, 0, 0, true}, {"dir", true, 0, 0, 0, 7, false}};
  // Larger than 32 bits can hold, so a narrowed size would not survive the round trip.
  m.Size = 123456789012;
  m.Offset = 5;
  m.Mtime = 6;
  m.Sum = "abc";
  m.Overwrite = m.Exists = m.IsDir = m.Verified = m.Resumed = true;
  m.ID = 42;
  m.Length = 4096;
  m.N = 17;
  m.Throttled = true;
  m.Used = 100;
  m.Limit = 200;
  m.Peers = {{"1234567890", "desk", "10.0.0.5", 9150, "3.0.1"}};
  // The first id is the largest unsigned 64-bit value, which a signed integer cannot hold. The
  // second viewer has just an id and a name, so its optional keys must vanish.
  m.Viewers = {{std::numeric_limits<uint64_t>::max(), "v", true, 1700000000, true}, {7, "w", false, 0, false}};
  m.From = 9;
  m.Holder = 10;
  m.Answer = "leave";
  return m;
}

TEST(WireEncodeTest, EmptyFieldsAreLeftOut) {
  struct Case {
    const char* name;
    wire::Msg msg;
    const char* want;
  };
  // Button 0 is the primary button and also the empty value, so its key is left out and a reader
  // takes the missing key as 0.
  wire::Msg primary{.Kind = "button", .X = 0.5, .Y = 0.25, .Button = 0, .Down = true};
  wire::Msg secondary{.Kind = "button", .X = 0.5, .Y = 0.25, .Button = 2};
  wire::Msg viewerinfo{.Kind = "viewerinfo", .Version = "3.0.35", .Platform = "darwin", .Codecs = {"h264", "jpeg"},
                       .Name = "ana@mac"};
  // The bytes split into one full group, "hi!" as aGkh, and a single byte left over, "?" as Pw
  // with two padding signs.
  wire::Msg dataOnly{.Kind = "fsx-write", .Data = "hi!?", .ID = 3};
  // Fields not named in an initializer keep their defaults, so the expected text shows what is
  // written without being set: just the kind, even when it is empty. A not-a-number coordinate
  // differs from zero but has no JSON form, so it needs a rule of its own. The stray byte ff
  // becomes the replacement character, ef bf bd in UTF-8.
  const std::vector<Case> cases = {
      {"bare", {.Kind = "bye"}, R"({"kind":"bye"})"},
      {"empty kind is still written", {}, R"({"kind":""})"},
      {"primary button has no button key", primary, R"({"kind":"button","x":0.5,"y":0.25,"down":true})"},
      {"secondary button", secondary, R"({"kind":"button","x":0.5,"y":0.25,"button":2})"},
      {"viewing hidden", {.Kind = "viewing", .Value = 0}, R"({"kind":"viewing"})"},
      {"viewing shown", {.Kind = "viewing", .Value = 1}, R"({"kind":"viewing","value":1})"},
      {"viewerinfo",
       viewerinfo,
       R"({"kind":"viewerinfo","version":"3.0.35","platform":"darwin","codecs":["h264","jpeg"],"name":"ana@mac"})"},
      {"bytes as standard base64", dataOnly, R"({"kind":"fsx-write","data":"aGkhPw==","id":3})"},
      {"not-a-number coordinate is left out", {.Kind = "move", .X = std::nan(""), .Y = 1}, R"({"kind":"move","y":1.0})"},
      {"invalid UTF-8 is replaced", {.Kind = "chat", .Text = "a\xff"}, "{\"kind\":\"chat\",\"text\":\"a\xef\xbf\xbd\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::encode(c.msg), c.want) << c.name;
}

TEST(WireEncodeTest, KeysFollowTheRecordOrderWithTheirExactNames) {
  // The ordered JSON type keeps keys as they were inserted; the library's default object type
  // would sort them and hide a wrong order.
  const base::OrderedJson json = wire::toJson(everyField());
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The spelling matters as much as the order: fromHost keeps its capital H, while deskid, noaudio
  // and isdir are in lower case throughout.
  const std::vector<std::string> want = {
      "kind",   "state",     "control",  "version", "platform", "deskid", "token",     "resume",  "codecs",
      "free",   "total",     "noaudio",  "norestart", "nofiles", "folder", "caps",    "access",  "until",
      "summary", "x",        "y",        "dx",      "dy",       "button", "down",      "code",    "cursor",
      "count",  "index",     "value",    "kbps",    "fps",      "colors", "text",      "name",    "data",
      "error",  "fromHost",  "ts",       "reason",  "path",     "phase",  "parent",    "to",      "entries",
      "size",   "offset",    "mtime",    "sum",     "overwrite", "exists", "isdir",    "verified", "resumed",
      "id",     "length",    "n",        "throttled", "used",   "limit",  "peers",     "viewers", "from",
      "holder", "answer"};
  EXPECT_EQ(keys, want);
  // An entry's dir and size are written even when false or zero, while mtime, items and hidden
  // appear when set.
  EXPECT_EQ(json["entries"][0].dump(), R"({"name":"a.txt","dir":false,"size":10,"mtime":1700000000,"hidden":true})");
  EXPECT_EQ(json["entries"][1].dump(), R"({"name":"dir","dir":true,"size":0,"items":7})");
  EXPECT_EQ(json["viewers"][0].dump(),
            R"({"id":18446744073709551615,"name":"v","control":true,"since":1700000000,"self":true})");
  // A viewer's control, since and self are dropped when empty, but id and name stay.
  EXPECT_EQ(json["viewers"][1].dump(), R"({"id":7,"name":"w"})");
  EXPECT_EQ(json["peers"][0].dump(),
            R"({"id":"1234567890","name":"desk","ip":"10.0.0.5","port":9150,"version":"3.0.1"})");
  // A peer has no optional keys: a default one still writes its five.
  EXPECT_EQ(wire::toJson(wire::LANPeer{}).dump(), R"({"id":"","name":"","ip":"","port":0,"version":""})");
}

// encode() writes its text itself; nlohmann's dump of toJson() is what it must equal, byte for
// byte, on every kind of value: texts to escape or to repair, numbers of every shape, records in
// lists.
TEST(WireEncodeTest, TextEqualsTheJsonLibrarysDump) {
  // Compact output with UTF-8 left unescaped. The replace handler is needed because the library's
  // default one throws on invalid UTF-8, which some of the texts below contain on purpose.
  const auto dump = [](const wire::Msg& msg) {
    return wire::toJson(msg).dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
  };
  wire::Msg texts{.Kind = "chat"};
  // Holds the control characters with short escapes, others without one, and characters such as
  // the slash that JSON allows to stand unescaped.
  const char controls[] = "tab\t nl\n cr\r bs\b ff\f nul\0 unit\x1f del\x7f \"q\" back\\slash /";
  // Taking one off the array size drops the closing zero byte but keeps the one inside the text,
  // where a plain assignment would stop.
  texts.Text.assign(controls, sizeof controls - 1);
  // Valid sequences of two, three and four bytes, which must pass through unchanged.
  texts.Name = "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80";
  // Different kinds of broken UTF-8: a byte that cannot start a sequence, a lead byte with nothing
  // after it, a sequence cut short, an overlong slash, an encoded surrogate and a code point above
  // U+10FFFF. Besides spotting them, the encoder must put in as many replacement characters as the
  // library does.
  texts.Error = "bad \xff lone \xc3 short \xe2\x82 over \xc0\xaf surrogate \xed\xa0\x80 end \xf4\x90\x80\x80";
  texts.Codecs = {"", "a\"b", "\xfe"};
  texts.Entries = {{.Name = "line\nbreak", .Size = -1}, {.Name = "\xe6\x97\xa5\xe6\x9c\xac.txt", .IsDir = true}};
  texts.Data = std::string("\0\x01\xff", 3);
  // These values strain number printing: the smallest subnormal and the largest finite double,
  // exponents of both signs, whole numbers, and 0.30000000000000004, which needs 17 significant
  // digits to read back as the same double.
  const std::vector<double> doubles = {0.1,    0.25,   1,       -2.5,     1e-7,     123456.789, 1e21,
                                       1e22,   -1e-300, 5e-324, 1.7976931348623157e308, 0.30000000000000004,
                                       1.0 / 3, 4503599627370496.0};
  std::vector<wire::Msg> cases = {everyField(), texts, {}, {.Kind = "bye"}};
  // Each value is used twice, once as it stands and once negated, so both signs are printed.
  for (const double value : doubles) cases.push_back({.Kind = "move", .X = value, .DY = -value});
  // The smallest signed value has no positive counterpart in 64 bits, so an encoder cannot simply
  // negate it and print the digits.
  cases.push_back({.Kind = "n", .Size = std::numeric_limits<int64_t>::min(), .ID = std::numeric_limits<int64_t>::max(),
                   .From = std::numeric_limits<uint64_t>::max()});
  for (const wire::Msg& msg : cases) {
    EXPECT_EQ(wire::encode(msg), dump(msg)) << dump(msg);
    // The buffer starts with text in it to show that encodeTo replaces what it is given and does
    // not append.
    std::string kept = "left over";
    wire::encodeTo(msg, kept);
    EXPECT_EQ(kept, dump(msg));
  }
}

TEST(WireDecodeTest, EveryFieldRoundTrips) {
  const wire::Msg original = everyField();
  auto decoded = wire::decodeMsg(wire::encode(original));
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_TRUE(*decoded == original);
  // The other end of the range: one key present, and the missing ones must decode to their
  // defaults.
  auto bare = wire::decodeMsg(wire::encode(wire::Msg{.Kind = "bye"}));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(*bare == wire::Msg{.Kind = "bye"});
}

TEST(WireDecodeTest, KeysInAnyCaseUnknownKeysAndNulls) {
  // A null counts as a missing value for a field but keeps its place in a list, where it becomes
  // an empty element. The number 3.0 is accepted as an integer because it has no fraction, and
  // base64 may be broken by line ends.
  auto msg = wire::decodeMsg(R"({
      "KIND": "consent", "State": "accepted", "Resume": "r1", "futureField": {"a": [1, 2]},
      "fromhost": true, "ISDIR": true, "Value": null, "codecs": null, "caps": ["delete", null],
      "Entries": [{"NAME": "a", "Dir": true, "size": 3.0, "extra": 1}, null],
      "viewers": [{"ID": 5, "Name": "x", "SELF": true}], "FROM": 12, "data": "aGkh\r\nPw=="})");
  ASSERT_TRUE(msg) << msg.error().text();
  EXPECT_EQ(msg->Kind, "consent");
  EXPECT_EQ(msg->State, "accepted");
  EXPECT_EQ(msg->Resume, "r1");
  EXPECT_TRUE(msg->FromHost);
  EXPECT_TRUE(msg->IsDir);
  EXPECT_EQ(msg->Value, 0);
  EXPECT_TRUE(msg->Codecs.empty());
  // Had the null been dropped, the list would be one element shorter and later positions would
  // shift.
  EXPECT_EQ(msg->Caps, (std::vector<std::string>{"delete", ""}));
  ASSERT_EQ(msg->Entries.size(), 2u);
  EXPECT_EQ(msg->Entries[0], (wire::DirEntry{.Name = "a", .IsDir = true, .Size = 3}));
  EXPECT_EQ(msg->Entries[1], wire::DirEntry{});
  ASSERT_EQ(msg->Viewers.size(), 1u);
  EXPECT_EQ(msg->Viewers[0], (wire::Viewer{.ID = 5, .Name = "x", .Self = true}));
  EXPECT_EQ(msg->From, 12u);
  EXPECT_EQ(msg->Data, "hi!?");
  // An exact key wins over one in other letter case, whichever comes first; among other
  // spellings the first in the object's (byte) order.
  const std::vector<std::pair<const char*, const char*>> spellings = {
      {R"({"Kind":"upper","kind":"exact"})", "exact"},
      {R"({"kind":"exact","kinD":"late"})", "exact"},
      {R"({"kinD":"d","Kind":"k","KIND":"all"})", "all"},
      {R"({"kINd":"n","kIND":"i"})", "i"},
  };
  for (const auto& [text, want] : spellings) {
    auto spelled = wire::decodeMsg(text);
    ASSERT_TRUE(spelled) << text;
    EXPECT_EQ(spelled->Kind, want) << text;
  }
  // Names that only look alike are not the field's.
  auto unlike = wire::decodeMsg("{\"kind\":\"k\",\"nAme\":\"n\",\"name \":\"space\",\"n\xc3\xa1me\":\"accent\","
                                "\"textextextextextextextextextextextext\":\"long\"}");
  ASSERT_TRUE(unlike) << unlike.error().text();
  // Only nAme differs from the field's name by letter case alone. The key with a trailing space
  // and the accented one are unknown keys, and ignored.
  EXPECT_EQ(unlike->Name, "n");
  // The long key begins with "text", but a matching start is not a match.
  EXPECT_EQ(unlike->Text, "");
}

TEST(WireDecodeTest, WrongTypesDropTheWholeMessage) {
  // The error names the top-level field even when the bad value sits deeper, so a wrong name
  // inside an entry is reported as "entries". Numbers are refused when they have a fraction, are
  // negative for an unsigned field, or are out of range: 9223372036854775808 is one above the
  // largest signed value. A null document is valid JSON but not an object, so it gets a different
  // error from a truncated or empty one.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"kind":1})", "wire: \"kind\" holds a value of the wrong type"},
      {R"({"kind":"x","control":"yes"})", "wire: \"control\" holds a value of the wrong type"},
      {R"({"kind":"move","x":"0.5"})", "wire: \"x\" holds a value of the wrong type"},
      {R"({"kind":"button","button":1.5})", "wire: \"button\" holds a value of the wrong type"},
      {R"({"kind":"v","codecs":"h264"})", "wire: \"codecs\" holds a value of the wrong type"},
      {R"({"kind":"v","codecs":["h264",1]})", "wire: \"codecs\" holds a value of the wrong type"},
      {R"({"kind":"l","entries":{}})", "wire: \"entries\" holds a value of the wrong type"},
      {R"({"kind":"l","entries":[{"name":5}]})", "wire: \"entries\" holds a value of the wrong type"},
      {R"({"kind":"l","entries":[7]})", "wire: \"entries\" holds a value of the wrong type"},
      {R"({"kind":"c","from":-1})", "wire: \"from\" holds a value of the wrong type"},
      {R"({"kind":"c","id":9223372036854775808})", "wire: \"id\" holds a value of the wrong type"},
      {R"({"kind":"c","size":1e300})", "wire: \"size\" holds a value of the wrong type"},
      {R"({"kind":"r","data":7})", "wire: \"data\" holds a value of the wrong type"},
      {R"({"kind":"r","peers":[{"port":"9150"}]})", "wire: \"peers\" holds a value of the wrong type"},
      {R"(["kind"])", "wire: message is not a JSON object"},
      {"null", "wire: message is not a JSON object"},
      {R"({"kind":"x")", "wire: json: invalid document"},
      {"", "wire: json: invalid document"},
  };
  for (const auto& [text, want] : cases) {
    auto msg = wire::decodeMsg(text);
    ASSERT_FALSE(msg) << text;
    EXPECT_EQ(msg.error().text(), want) << text;
  }
}

TEST(WireDecodeTest, NumbersAtTheirLimits) {
  // The 64-bit limits must be read as integers. A double holds 53 significant bits, so
  // 9223372036854775807 read through one would come out as 9223372036854775808 and no longer fit.
  auto msg = wire::decodeMsg(
      R"({"kind":"n","id":-9223372036854775808,"size":9223372036854775807,"from":18446744073709551615,"x":1e-7,"button":2.0})");
  ASSERT_TRUE(msg) << msg.error().text();
  EXPECT_EQ(msg->ID, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(msg->Size, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(msg->From, std::numeric_limits<uint64_t>::max());
  EXPECT_DOUBLE_EQ(msg->X, 1e-7);
  EXPECT_EQ(msg->Button, 2);
}

// "data" that is not base64 does not cost the message: an answer to a call still reaches its
// caller, which can fail at once with the reason instead of waiting for its time limit.
TEST(WireDecodeTest, DataThatIsNotBase64KeepsTheMessage) {
  // The star at index 3 is outside the base64 alphabet, and the error counts input bytes from
  // zero.
  auto msg = wire::decodeMsg(R"({"kind":"fsx-r","id":42,"data":"aGk*Pw==","n":3})");
  ASSERT_TRUE(msg) << msg.error().text();
  EXPECT_EQ(msg->Kind, "fsx-r");
  EXPECT_EQ(msg->ID, 42);
  EXPECT_EQ(msg->N, 3);
  // Nothing of the bad value is kept, not even the part before the star.
  EXPECT_EQ(msg->Data, "");
  EXPECT_EQ(msg->DataError, "wire: \"data\" is not valid base64: base64: illegal data at input byte 3");

  // The slash belongs to the standard alphabet, so aGk/ gives "hi?" and Pw== adds the last
  // question mark.
  auto good = wire::decodeMsg(R"({"kind":"fsx-r","id":42,"data":"aGk/Pw=="})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->Data, "hi??");
  EXPECT_EQ(good->DataError, "");
  EXPECT_EQ(wire::encode(*msg), R"({"kind":"fsx-r","id":42,"n":3})") << "the note is never sent";
}

// The stream decoder against the tree one (fromJson over a parsed document) on the rules where
// they could part: letter case, repeated keys, a wrong type that a later key replaces, nulls and
// nesting.
TEST(WireDecodeTest, StreamAndTreeDecodersAgree) {
  const char* cases[] = {
      R"({"KIND":"a","Kind":"b","kInd":"c"})",                 // no exact key: the smallest in byte order
      R"({"kInd":"c","KIND":"a"})",
      R"({"kind":"a","kind":"b"})",                            // the later of two equal keys
      R"({"kind":"a","KIND":5})",                              // the losing key's type does not matter
      R"({"KIND":5,"kind":"a"})",                              // an exact key replaces a wrong one
      R"({"kind":"x","size":"big","size":3})",
      R"({"kind":"x","size":3,"size":"big"})",
      R"({"kind":"x","entries":[{"name":5}],"entries":[]})",
      R"({"kind":"x","entries":[{"NAME":5,"name":"n"}]})",
      R"({"kind":"x","entries":[{"name":"a","name":7}]})",
      R"({"kind":"x","entries":[null,{"dir":true,"x":{"y":[1,{"z":null}]}}],"caps":[null,"a"]})",
      R"({"kind":"x","caps":[["a"]]})",
      R"({"kind":"x","caps":[{}]})",
      R"({"kind":"x","viewers":[{"id":1.0,"name":"v"}],"peers":[[]]})",
      R"({"kind":"x","data":"aGk=","DATA":"!!"})",
      R"({"Data":"!!","kind":"x"})",
      R"({"kind":null,"state":null,"x":null,"entries":null})",
      R"({"kind":"x","unknown":[[[{"kind":5}]]],"text":"t"})",
      R"({"kind":"x","x":1,"y":-2,"dx":18446744073709551615,"from":3.0,"holder":-0.0})",
      R"({})",
      R"([{"kind":"x"}])",
      R"("kind")",
      R"({"kind":"x"} trailing)",
      R"({"kind":"\ud800"})",
      // "data", whose values are taken out before the lexer runs: where they stand, how the keys
      // that name it are chosen among, and values the lexer has to judge after all.
      R"({"data":"aGVsbG8gd29ybGQsIGhlbGxvIHdvcmxkLCBoZWxsbyB3b3JsZCwgaGVsbG8gd29ybGQ=","kind":"fsx-r","id":7})",
      R"({"kind":"x" , "data" :  "aGk=" , "id" : 3 })",
      R"({"kind":"x","DATA":"aGk=","Data":"aGVsbG8="})",
      R"({"kind":"x","Data":"aGVsbG8=","data":"aGk=","DATA":"aGk/"})",
      R"({"kind":"x","data":"aGk=","data":null})",
      R"({"kind":"x","data":"","n":1})",
      R"({"kind":"x","data":"aG\u0073=","id":3})",
      R"({"kind":"x","d\u0061ta":"aGk=","data":"aGVsbG8="})",
      R"({"kind":"x","data":"aGk\"="})",
      R"({"kind":"x","data":"aGk=","data":"aGk\"="})",
      R"({"kind":"x","data":5})",
      R"({"kind":"x","data":{"data":"aGk="}})",
      R"({"kind":"x","data":["aGk="]})",
      R"({"kind":"x","entries":[{"name":"data","data":"!!"}],"caps":["data"],"data":"aGk="})",
      R"({"kind":"x","text":"\"data\":\"!!\"","data":"aGk="})",
      R"({"kind":"x","data":"aGk="}{"data":"aGk="})",
      R"({"kind":"x","data":"aGk=")",
      R"({"kind":"x","data":"aGk=)",
      R"({"kind":"x","data":"aGk="]})",
      "{\"kind\":\"x\",\"data\":\"aG\x01k\"}",               // a control character
      "{\"kind\":\"x\",\"data\":\"aGk=\",\"data\":\"aG\tk\"}",  // also in a value that loses
      "{\"kind\":\"x\",\"data\":\"\xff\xfe==\"}",              // bytes that are not UTF-8
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto streamed = wire::decodeMsg(text);
    auto parsed = base::parseJson(text);
    // For text that is not valid JSON the two need only agree on refusing it; the wording is not
    // compared.
    if (!parsed) {
      EXPECT_FALSE(streamed);
      continue;
    }
    // This is settled before fromJson is called, so the stream decoder's error is checked against
    // a fixed text.
    if (!parsed->is_object()) {
      ASSERT_FALSE(streamed);
      EXPECT_EQ(streamed.error().text(), "wire: message is not a JSON object");
      continue;
    }
    auto tree = wire::fromJson<wire::Msg>(*parsed);
    // Once the two disagree, exactly one has failed, and the printed error is taken from that one,
    // since the other holds a message instead.
    ASSERT_EQ(streamed.has_value(), tree.has_value()) << (streamed ? tree.error().text() : streamed.error().text());
    if (streamed) {
      EXPECT_TRUE(*streamed == *tree) << wire::encode(*streamed) << " vs " << wire::encode(*tree);
    } else {
      EXPECT_EQ(streamed.error().text(), tree.error().text());
    }
  }
}

// A listing past the old 16 MiB limit comes through whole; beyond what a link carries it is
// refused before a byte of it is parsed.
TEST(WireDecodeTest, ListingsUpToTheLinkLimit) {
  wire::Msg listing{.Kind = "fs-listing", .Path = "/big"};
  const int64_t entries = 70'000;  // 20 MiB with names of 250 bytes
  listing.Entries.reserve(entries);
  // Name, size and time depend on the index, so a lost, repeated or swapped entry would make the
  // final comparison fail.
  for (int64_t i = 0; i < entries; ++i)
    listing.Entries.push_back({.Name = std::string(240, 'f') + std::to_string(i), .Size = i, .Mtime = 1700000000 + i});
  const std::string text = wire::encode(listing);
  // Both bounds guard the test itself: if entries became shorter or longer, the listing might no
  // longer fall between the two limits.
  ASSERT_GT(text.size(), size_t(16) << 20);
  ASSERT_LE(text.size(), wire::kMaxMessageBytes);
  auto decoded = wire::decodeMsg(text);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_TRUE(*decoded == listing);

  // Spaces alone are not a valid document either, so an error that speaks of the size shows that
  // the size is checked first. The limit of 67108864 bytes is 64 MiB.
  const std::string tooLarge(wire::kMaxMessageBytes + 1, ' ');
  auto refused = wire::decodeMsg(tooLarge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "wire: json: document of 67108865 bytes exceeds 67108864 bytes");
}

}  // namespace
