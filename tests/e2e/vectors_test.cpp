// Replays golden vectors computed by an independent JavaScript implementation
// (tools/e2e-vectors) with fixed secret scalars: both sides' messages, confirmation MACs,
// direction keys, fingerprint, upgrade secret and sealed messages must match byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "e2e/e2e.h"

namespace {

// Failures are recorded with ADD_FAILURE and an empty value is returned, because the fatal ASSERT
// macros work only in functions returning void. The caller's check for "cases" then ends the test.
// A file that cannot be opened leaves the text empty, so it is up to the parser to report it.
base::Json loadVectors() {
  const char* root = std::getenv("ZVN_SOURCE_DIR");
  if (root == nullptr) {
    ADD_FAILURE() << "ZVN_SOURCE_DIR is not set (CTest sets it to the source folder)";
    return {};
  }
  const std::string path = std::string(root) + "/tests/e2e/data/vectors.json";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  auto json = base::parseJson(text.str());
  if (!json) {
    ADD_FAILURE() << path << ": " << json.error().text();
    return {};
  }
  return *json;
}

std::string hex(e2e::ByteView bytes) { return base::hexEncode(e2e::asText(bytes)); }

// Bad hex is recorded as a failure and gives empty bytes, so the test goes on and may report
// follow-up mismatches.
e2e::Bytes unhex(const base::Json& value) {
  const auto bytes = base::hexDecode(value.get<std::string>());
  EXPECT_TRUE(bytes.has_value()) << value;
  if (!bytes) return {};
  const e2e::ByteView view = e2e::asBytes(*bytes);
  return e2e::Bytes(view.begin(), view.end());
}

// The scalar is captured by value because callers pass a temporary that is gone before the source
// is called. Every call returns the same bytes, so the scalar in the vectors must be one that New
// accepts at once.
base::RandomSource fixedSource(const e2e::Bytes& scalar) {
  return [scalar](size_t count) -> base::Result<std::string> {
    EXPECT_EQ(count, scalar.size());
    return std::string(e2e::asText(scalar));
  };
}

// Entries must stand in the order in which the sealer counts, as one sealer and one opener run
// through the whole list. A failed ASSERT leaves this helper but not the test that called it.
void replaySealed(const base::Json& entries, e2e::ByteView sendKey, e2e::ByteView receiveKey, const char* direction) {
  auto sealer = e2e::NewSealer(sendKey);
  auto opener = e2e::NewOpener(receiveKey);
  ASSERT_TRUE(sealer && opener);
  for (const auto& entry : entries) {
    SCOPED_TRACE(std::string(direction) + " counter " + std::to_string(entry["counter"].get<int>()));
    ASSERT_EQ(sealer->counter(), entry["counter"].get<uint64_t>());
    // The channel travels beside the plaintext, not inside it, and Seal and Open must be given the
    // same one.
    const uint8_t channel[] = {entry["channel"].get<uint8_t>()};
    const e2e::Bytes plaintext = unhex(entry["plaintext"]);
    auto sealed = sealer->Seal(plaintext, channel);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(hex(*sealed), entry["sealed"].get<std::string>());
    // Opens the golden bytes instead of the ones just sealed, so each direction is checked against
    // the vectors on its own.
    auto opened = opener->Open(unhex(entry["sealed"]), channel);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, plaintext);
  }
}

TEST(E2eVectorsTest, IndependentImplementationAgrees) {
  const base::Json vectors = loadVectors();
  ASSERT_TRUE(vectors.contains("cases"));
  ASSERT_GE(vectors["cases"].size(), 5u);
  const std::string salt = vectors["salt"].get<std::string>();
  ASSERT_EQ(salt, e2e::kKeySalt);

  for (const auto& c : vectors["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const base::Json& viewerSide = c["viewer"];
    const base::Json& hostSide = c["host"];
    // The references point into the loaded vectors, which must outlive each Side. Each role meets
    // the recorded message of its peer, not a live party.
    struct Side {
      e2e::Role role;
      const base::Json& own;
      const base::Json& peer;
      std::string password;
    };
    const Side sides[] = {
        {e2e::Role::Viewer, viewerSide, hostSide, c["viewerPassword"].get<std::string>()},
        {e2e::Role::Host, hostSide, viewerSide, c["hostPassword"].get<std::string>()},
    };
    for (const Side& side : sides) {
      SCOPED_TRACE(side.role == e2e::Role::Viewer ? "viewer" : "host");
      // The password scalar is compared before anything built on it, so a mismatch here points to
      // the password step and not to the curve arithmetic.
      EXPECT_EQ(hex(e2e::passwordScalar(side.password, e2e::asBytes(salt))), side.own["w"].get<std::string>());
      auto party = e2e::New(side.role, side.password, e2e::asBytes(salt), fixedSource(unhex(side.own["x"])));
      ASSERT_TRUE(party);
      EXPECT_EQ(hex(party->Message()), side.own["message"].get<std::string>());

      auto session = party->Derive(unhex(side.peer["message"]));
      ASSERT_TRUE(session) << session.error().text();
      EXPECT_EQ(hex(session->Confirmation()), side.own["confirmOut"].get<std::string>());
      const auto keys = session->Keys();
      EXPECT_EQ(hex(keys.send), side.own["sendKey"].get<std::string>());
      EXPECT_EQ(hex(keys.receive), side.own["receiveKey"].get<std::string>());
      EXPECT_EQ(session->Fingerprint(), side.own["fingerprint"].get<std::string>());
      EXPECT_EQ(hex(session->UpgradeSecret()), side.own["upgradeSecret"].get<std::string>());
      // Cases whose sides disagree are replayed too: their derived values must still match the
      // vectors, while Verify has to fail.
      EXPECT_EQ(bool(session->Verify(unhex(side.peer["confirmOut"]))), c["agree"].get<bool>());
    }
    // Sealed messages are optional, but a case with one direction must carry the other as well.
    // The sender's send key goes with the receiver's receive key, so opening works only if the two
    // sides' recorded keys agree.
    if (c.contains("viewerToHost")) {
      replaySealed(c["viewerToHost"], unhex(viewerSide["sendKey"]), unhex(hostSide["receiveKey"]), "viewer->host");
      replaySealed(c["hostToViewer"], unhex(hostSide["sendKey"]), unhex(viewerSide["receiveKey"]), "host->viewer");
    }
  }
}

}  // namespace
