/*
 * Runs the viewer's half of the key exchange and turns its result into the link's sealing state.
 * Both entry points put a deadline on the transport's reads and then run exchange, which sends and
 * reads frames in a fixed order and passes the derived keys to installKeys. The first failing step
 * ends the exchange, and no key is stored on the client before the host's confirmation has
 * verified.
 */
#include "viewerapp/session/link_handshake.h"

#include "base/format.h"
#include "base/net/deadline.h"
#include "base/text.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/session/link_limits.h"

namespace viewerapp {

const base::Error kMalformedHandshake{"e2e: malformed handshake frame (host may not support encryption)"};
const base::Error kNoUpgradeCredential{"e2e: upgrade has no session credential to present"};
const base::Error kUnexpectedHandshake{"e2e: unexpected handshake frame"};

namespace {

// Clears the transport's read deadline when the exchange returns, however it ends.
class ReadDeadlineScope {
 public:
  // The deadline is set once and shared by both reads of an exchange: if 'B' takes 10 s to arrive,
  // 'b' has 5 s left.
  ReadDeadlineScope(vtransport::Transport& tr, base::Clock& clock) : tr_(tr) {
    (void)tr_.SetReadDeadline(base::net::deadlineAfter(kHandshakeTimeout, clock));
  }
  // Left in place, the deadline would also fail later reads on the same transport.
  ~ReadDeadlineScope() { (void)tr_.SetReadDeadline(base::net::kNoDeadline); }
  ReadDeadlineScope(const ReadDeadlineScope&) = delete;
  ReadDeadlineScope& operator=(const ReadDeadlineScope&) = delete;

 private:
  vtransport::Transport& tr_;
};

base::Error unexpectedKind(char expected, uint8_t got) {
  return base::Error::withCause(base::format("e2e: expected %c, got %q", expected, static_cast<char32_t>(got)),
                                kUnexpectedHandshake);
}

}  // namespace

// The size test comes first so that both header bytes exist before they are read. A two-byte
// message passes with an empty payload, which is left to the next step to judge.
base::Result<hsFrame> client::readHS() {
  ZVN_TRY(std::vector<uint8_t> message, tr_->ReadMsg());
  bytesIn_.fetch_add(message.size(), std::memory_order_relaxed);
  if (message.size() < 2 || message[0] != kChannelHandshake) return base::fail(kMalformedHandshake);
  return hsFrame{message[1], std::vector<uint8_t>(message.begin() + 2, message.end())};
}

base::Status client::sendHS(uint8_t kind, ByteView payload) {
  std::vector<uint8_t> frame;
  frame.reserve(payload.size() + 1);
  frame.push_back(kind);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return send(kChannelHandshake, frame);
}

base::Status client::handshakeE2E(std::string_view key) {
  ReadDeadlineScope deadline(*tr_, clock_);
  return exchange(key);
}

base::Status client::handshakeUpgrade(ByteView upgradeSecret, std::string_view fingerprint) {
  ReadDeadlineScope deadline(*tr_, clock_);
  if (upgradeSecret.empty() || fingerprint.empty()) return base::fail(kNoUpgradeCredential);
  // Goes out before point A, so the host knows which live link's secret to use.
  ZVN_TRY_VOID(sendHS(kHandshakeUpgrade, e2e::asBytes(fingerprint)));
  const std::string password =
      base::hexEncode(std::string_view(reinterpret_cast<const char*>(upgradeSecret.data()), upgradeSecret.size()));
  return exchange(password);
}

base::Status client::exchange(std::string_view password) {
  ZVN_TRY(e2e::Party party, e2e::New(e2e::Role::Viewer, password, e2e::asBytes(e2e::kKeySalt)));
  ZVN_TRY_VOID(sendHS(kHandshakePointA, party.Message()));

  ZVN_TRY(hsFrame pointB, readHS());
  if (pointB.kind != kHandshakePointB) return base::fail(unexpectedKind('B', pointB.kind));
  // Succeeding here does not prove that the keys match; only Verify below does.
  ZVN_TRY(e2e::Session session, party.Derive(pointB.payload));
  ZVN_TRY_VOID(sendHS(kHandshakeConfirmA, session.Confirmation()));

  ZVN_TRY(hsFrame confirmB, readHS());
  if (confirmB.kind != kHandshakeConfirmB) return base::fail(unexpectedKind('b', confirmB.kind));
  ZVN_TRY_VOID(session.Verify(confirmB.payload));

  // Kept in a local because installKeys takes only a view of it.
  const e2e::Key secret = session.UpgradeSecret();
  return installKeys(session.Keys(), session.Fingerprint(), secret);
}

base::Status client::installKeys(const e2e::DirectionKeys& keys, std::string fingerprint, ByteView upgradeSecret) {
  // Both are built before any member changes, so a failure here leaves the link's earlier state
  // whole.
  ZVN_TRY(e2e::Sealer sealer, e2e::NewSealer(keys.send));
  ZVN_TRY(e2e::Opener opener, e2e::NewOpener(keys.receive));
  {
    std::lock_guard lock(sealerMu_);
    sealer_.emplace(std::move(sealer));
  }
  opener_.emplace(std::move(opener));
  {
    std::lock_guard lock(keysMu_);
    e2eFingerprint_ = std::move(fingerprint);
    upgradeSecret_.assign(upgradeSecret.begin(), upgradeSecret.end());
  }
  // Stored last, with release order: a thread that sees true from the acquire load in keyed() also
  // sees the sealer, opener and fingerprint written above.
  keyed_.store(true, std::memory_order_release);
  return base::ok();
}

bool client::keyed() const { return keyed_.load(std::memory_order_acquire); }

// Returns a copy made under the lock; it is empty until keys are installed.
std::string client::e2eFingerprint() const {
  std::lock_guard lock(keysMu_);
  return e2eFingerprint_;
}

std::vector<uint8_t> client::upgradeSecret() const {
  std::lock_guard lock(keysMu_);
  return upgradeSecret_;
}

}  // namespace viewerapp
