// What the home needs of the rest of the program, in one record handed to its state: the relay
// (probe, presence watch, the portal account key), LAN discovery, the clipboard, the system
// opener, a TCP dial, the clock (which also paces the host monitor), the host program's API
// address, the portal endpoint and the preferences file. Tests bind fakes; the program binds the
// relay, LAN discovery, the clipboard and the opener (home_relay.h, home_lan.h, home_clipboard.h,
// home_opener.h). withDefaults fills what is left unset: what the home reaches by itself (TCP
// dial, clock, the host program search, the update check) for real, the rest with a function
// that fails in words, so a home without it says so.
//
// Every function may be called from any task and must be safe for that.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "viewerapp/session/discover.h"

namespace viewerapp {

class zvnHomeState;
class PrefsStore;

using PresenceMap = std::map<std::string, bool>;  // normalised device ID -> online

// Time limits and intervals of the home; tests shorten them.
struct zvnHomeTimings {
  base::Duration hostPollTimeout = std::chrono::milliseconds(800);  // every request of the monitor
  base::Duration hostActionTimeout = std::chrono::seconds(4);       // an action and its refresh
  base::Duration monitorTick = std::chrono::seconds(1);
  base::Duration relayProbeTimeout = std::chrono::seconds(8);       // is a device ID online?
  base::Duration tcpProbeTimeout = std::chrono::seconds(4);         // does an address answer?
  // The host shows its own folder chooser and answers once the person has chosen.
  base::Duration folderPickTimeout = std::chrono::seconds(300);
  base::Duration portalCallTimeout = std::chrono::seconds(12);     // one call to the portal account
  // A presence watch the relay ended or refused subscribes again after this.
  base::Duration watchRetry = std::chrono::seconds(180);
  // How long one LAN scan listens for answers.
  base::Duration lanScanTime = std::chrono::milliseconds(1100);
};

struct zvnHomeServices {
  // [SECTION] Relay
  // Whether one device ID is online, asked of the relay within the limit.
  std::function<base::Result<bool>(const std::string& id, base::Duration limit, std::stop_token stop)> relayProbe;
  // Whether each of several IDs is online, in one request.
  std::function<base::Result<PresenceMap>(const std::vector<std::string>& ids, std::stop_token stop)> relayProbeMany;
  // Holds a presence subscription until stop, calling update with a fresh map after each change.
  std::function<base::Status(const std::vector<std::string>& ids, std::stop_token stop,
                             const std::function<void(PresenceMap)>& update)>
      relayWatch;
  // Hands the portal account key (possibly empty) to the relay client.
  std::function<void(const std::string& key)> setRelayAccount;

  // [SECTION] Portal account
  // Checks the stored account key with the portal; started on a task of the state when a key is
  // stored. Runs on that task; ends early when stop fires (default: the state's accountRefresh).
  std::function<void(zvnHomeState& state, std::stop_token stop)> accountRefresh;
  // Only from the build setting in the program (default: defaultPortalEndpoint()); tests bind a
  // fake portal and its certificate authority.
  std::string portalEndpoint;
  std::string portalCAFile;  // empty: the system's trusted roots
  // The viewer preferences whose nicknames the account keeps in step (default: the process's).
  PrefsStore* viewerPrefs = nullptr;

  // [SECTION] LAN, clipboard, opener, network
  // The hosts that answered a LAN probe within the time limit, ordered by name (an empty list when
  // none did); an error when no scan could run, so "none found" is never made up.
  std::function<base::Result<std::vector<peerInfo>>(base::Duration timeout)> discoverPeers;
  // Puts a text on the clipboard (this device's ID).
  std::function<base::Status(const std::string& text)> setClipboardText;
  // Puts a secret on the clipboard (a key the user copies): no session sends it to a host.
  std::function<base::Status(const std::string& text)> setClipboardSecret;
  // Opens an http or https link in the default browser; other links are ignored.
  std::function<void(const std::string& link)> openURL;
  // Opens a TCP connection to "host:port" ("[v6]:port") within the limit and closes it at once.
  std::function<base::Status(const std::string& hostPort, base::Duration limit, std::stop_token stop)> dialTCP;

  // [SECTION] The rail footer
  // Writes the open-source licences page; its full path.
  std::function<base::Result<std::string>()> writeLicences;
  // Opens an absolute local path with its default application (the path is handed over as one
  // argument; never a program or a launcher).
  std::function<base::Status(const std::string& path)> openPath;
  // The manual update check: reports each of its status texts; ends early when stop fires.
  std::function<void(const std::function<void(std::string text)>& report, std::stop_token stop)> checkUpdate;

  // [SECTION] The host program
  // The local host program's API, localHostURL("") by default; paths are appended to it.
  std::string hostAPIBase;
  // The host program's path, or why there is none (default: zvnHostBinary).
  std::function<base::Result<std::string>()> findHostBinary;

  // [SECTION] Time, files, settings
  base::Clock* clock = nullptr;  // default: the system clock
  std::string prefsFile;         // default: zvnHomePrefsFile()
  // The end-to-end key that stands in for a blank stored one; the session engine uses the same.
  std::string builtInE2EKey;
  // The user's own default end-to-end key, empty when they set none (default: the process's key
  // store). A blank stored key stands for it before the built-in one, so the key field shows the
  // key a connection would use and Connect hands over what it shows.
  std::function<std::string()> userE2EKey;
  // The key a connection to a target would use: the key stored for it (every key that keyed a
  // link to it is), else the user's default, else the built-in one (default: the process's key
  // store). A stored key for the last target is filled in again only when it is this one.
  std::function<std::string(const std::string& target)> e2eKeyFor;
  zvnHomeTimings timings;
};

inline constexpr const char* kBuiltInE2EKey = "739512";

zvnHomeServices withDefaults(zvnHomeServices services);

}  // namespace viewerapp
