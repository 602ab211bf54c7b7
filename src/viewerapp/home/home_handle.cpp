// handle: the one place where the home reacts to the user. It runs each frame between the
// snapshot and the drawing, so every click, key and editor event of the previous frame takes
// effect before anything is drawn again. Each clickable is asked exactly once per frame, in the
// fixed order below; shared state changes only through operations of zvnHomeState.
#include <charconv>
#include <string>

#include "base/net/address.h"
#include "base/text.h"
#include "viewerapp/home/connect_probe.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/double_click.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

namespace {

// The LAN is scanned again on the Connect page once the last scan is older than this.
constexpr auto kLANRescanAfter = std::chrono::seconds(30);

std::string trimmed(std::string_view text) { return std::string(base::trimSpace(text)); }

}  // namespace

std::pair<std::string, int> diagTarget(std::string_view text) {
  const std::string whole(text);
  auto split = base::net::splitHostPort(text);
  if (!split) return {whole, kDefaultHostPort};
  const std::string& portText = split->second;
  int port = 0;
  const char* end = portText.data() + portText.size();
  const bool digitsOnly = !portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos;
  if (!digitsOnly) return {whole, kDefaultHostPort};
  const auto [parsedTo, error] = std::from_chars(portText.data(), end, port);
  if (error != std::errc() || parsedTo != end) return {whole, kDefaultHostPort};
  return {split->first, port};
}

std::string lanPeerTarget(const std::string& ip, int64_t port) {
  if (port <= 0) return ip;
  return base::net::joinHostPort(ip, std::to_string(port));
}

void zvnHome::handle(gx::Context& ctx) {
  // 1. Without the host program only the Connect page is offered.
  if (!canShare() && section != kSectionConnect) section = kSectionConnect;

  // 2. The first frame fills the Connect fields from the saved preferences; later frames never
  // overwrite what the user typed.
  if (!initialized) {
    targetEd.editor.setText(fs.prefs.LastTarget);
    keyEd.prefill(fs.prefs.E2EKey);  // masked: what is typed first replaces it
    keyMachine = addrKey(trimmed(fs.prefs.LastTarget));
    initialized = true;
  }
  // The key field's key stays with its machine: a new target makes it replaceable as a whole.
  followKeyOwner();

  // 3. A double click on the brand mark switches the quiet log.
  doubleClick(markBtn, markLast, [this] { setQuietLog_(!quietLogOn_()); }, ctx);

  // 4, 5. Navigation. Nothing is broadcast until the person asks: the rail's Connect starts the
  // first LAN scan when none has run or runs; the page the home opens on starts none.
  if (connectNav.clicked(ctx)) {
    section = kSectionConnect;
    if (!fs.lanScanned && !fs.lanScanning) startLANScan();
  }
  if (shareNav.clicked(ctx)) section = kSectionShare;

  // 6, 7. Text-size chips of the rail footer.
  // This frame is laid out at the old scale already: the next one shows the new size.
  for (size_t i = 0; i < std::size(kUIScaleChoices); ++i) {
    if (scaleBtns[i].clicked(ctx)) {
      setUIScale_(kUIScaleChoices[i]);
      ctx.invalidate();
    }
  }
  if (scaleAutoBtn.clicked(ctx)) {
    setUIScale_(0);
    ctx.invalidate();
  }

  // 8. The key field's eye.
  if (keyEyeBtn.clicked(ctx)) {
    keyReveal = !keyReveal;
    keyEd.reveal(keyReveal);
  }

  // 9. "Test first": a new test of the typed target with the typed key; an empty target is ignored.
  if (diagBtn.clicked(ctx)) {
    const std::string target = trimmed(targetEd.editor.text());
    if (!target.empty()) {
      auto [host, port] = diagTarget(target);
      startConnectionTest(host, port, typedKey());
    }
  }

  // 10 to 14. The rail footer: pop-overs, theme and language chips, licences, update check.
  openFooterPopover(ctx);
  for (int mode = 0; mode <= int(theme::Mode::System); ++mode) {
    if (pooled(themeOptBtns, size_t(mode)).clicked(ctx)) applyTheme(theme::Mode(mode));
  }
  for (const uitext::Lang& lang : langs_) {
    if (langBtns[std::string(lang.code)].clicked(ctx)) setLang_(std::string(lang.code));
  }
  handleLicences(ctx);
  handleUpdateCheck(ctx);

  // 15, 16. Navigation.
  if (settingsNav.clicked(ctx)) section = kSectionSettings;
  if (keysNav.clicked(ctx) && embeddedHost()) section = kSectionKeys;

  // 17. "Connect" or Enter in the target field.
  handleConnect(ctx);

  // 18. A probed target is handed to the window in the first frame after its probe passed.
  if (zvnReadyTarget ready = state->takeConnect(); ready.ready && connect) connect(ready.target, ready.key);

  // 19. LAN scan: "Refresh", or the automatic rescan of the Connect page.
  const bool refresh = scanLANBtn.clicked(ctx);
  if (refresh || lanRescanDue()) startLANScan();

  // 20, 21. The account row; presence of the saved IDs while Connect is shown.
  handleAccount(ctx);
  followPresence();

  // 22. A LAN device row connects to that device with the typed key.
  for (size_t i = 0; i < fs.lanPeers.size(); ++i) {
    if (!pooled(lanPeerBtns, i).clicked(ctx)) continue;
    const std::string target = lanPeerTarget(fs.lanPeers[i].IP, fs.lanPeers[i].Port);
    targetEd.editor.setText(target);
    keyMachine = addrKey(target);
    connectStep(target, typedKey());
  }

  // 23. The host actions of the Share and Settings pages.
  handleHostActions(ctx);

  // 24, 25. The nickname editor, then the recent rows.
  if (!nickEditing.empty()) handleNickEditor(ctx);
  handleRecentRows(ctx);

  // 26. Let "Copied" disappear on time.
  keepCopyFeedback(ctx);
}

void zvnHome::handleConnect(gx::Context& ctx) {
  bool submitted = false;
  while (auto event = targetEd.editor.nextEvent()) submitted = submitted || event->kind == gx::EditorEvent::Submit;
  // A key the person types is for the machine the target field names then (none while it is
  // empty: the key is the next target's).
  bool keyEdited = false;
  while (auto event = keyEd.editor.nextEvent()) keyEdited = keyEdited || event->kind == gx::EditorEvent::Change;
  if (keyEdited) keyMachine = addrKey(trimmed(targetEd.editor.text()));
  const bool pressed = connectBtn.clicked(ctx);
  if (!pressed && !submitted) return;
  const std::string target = trimmed(targetEd.editor.text());
  if (target.empty()) {
    connectErr = kProbeNoTargetText;
    return;
  }
  keyMachine = addrKey(target);
  connectStep(target, typedKey());
}

void zvnHome::followKeyOwner() {
  if (keyMachine.empty()) return;  // typed before any target: it is the next one's
  const std::string machine = addrKey(trimmed(targetEd.editor.text()));
  if (machine.empty() || machine == keyMachine) return;  // a cleared field is no machine yet
  keyMachine.clear();  // the next Connect gives the key its machine
  keyEd.treatAsFilledIn();
}

std::string zvnHome::typedKey() const { return trimmed(keyEd.editor.text()); }

void zvnHome::connectStep(const std::string& target, const std::string& key) {
  connectErr.clear();
  // Remembered before the probe, so an unreachable target still enters the recent computers.
  state->remember(target, key);
  state->beginConnect(target, key);
}

bool zvnHome::lanRescanDue() const {
  return section == kSectionConnect && fs.lanScanned && !fs.lanScanning &&
         clock().wallNow() - fs.lanScannedAt > kLANRescanAfter;
}

// Row i pairs recent computer i with the clickables at position i of the four pools. State that
// follows a row (the armed "Remove") is keyed by the row's target, not its position.
void zvnHome::handleRecentRows(gx::Context& ctx) {
  const std::vector<zvnRecent>& recents = fs.prefs.Recents;
  for (size_t i = 0; i < recents.size(); ++i) {
    const zvnRecent& recent = recents[i];
    if (pooled(recentNickBtns, i).clicked(ctx)) {
      openNickEditor(recent.Target, ctx);
      continue;  // the row's other clickables wait for the next frame
    }
    const bool forget = pooled(recentForgetBtns, i).clicked(ctx);
    const bool row = pooled(recentBtns, i).clicked(ctx);
    const bool go = pooled(recentGoBtns, i).clicked(ctx);
    if (forget) {
      if (recentArmed == recent.Target) {
        recentArmed.clear();
        state->forgetRecent(recent.Target);
      } else {
        recentArmed = recent.Target;
      }
      continue;
    }
    if (!row && !go) continue;
    recentArmed.clear();
    targetEd.editor.setText(recent.Target);
    const std::string key = trimmed(recent.Key);
    if (!key.empty()) {
      // The row's key, as dots: a key typed into the field next replaces it.
      keyEd.prefill(key);
      keyMachine = addrKey(trimmed(recent.Target));
    }
    // A recent without a stored key connects with none, whatever the key field shows.
    connectStep(trimmed(recent.Target), key);
  }
}

}  // namespace viewerapp
