// The access ledger's words: each row of the host's record of who was let onto this computer
// becomes a head line (when, what kind, who, over which path) and a sub line (the consent
// sentence of a permission, its withdrawal, or what a session could do, how it was admitted and
// how it ended), and the whole ledger a plain text for the clipboard.
//
//   accessHead(row);                       // "2026-03-05 14:05 · Session · Ann · 4839201175 · P2P"
//   accessExport(fs.access, fs.host.Name, clock.wallNow());
//
// Pure functions of their arguments, the language table and the local time zone; the current
// time is passed in. The export is never logged: it names people and machines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "viewerapp/home/host_records.h"

namespace viewerapp {

// The separator of every join, never translated.
inline constexpr std::string_view kLedgerSeparator = " \u00b7 ";
// The ledger shows this many rows as cards; Copy has them all.
inline constexpr size_t kLedgerCards = 40;

// Local "2026-03-05 14:05"; empty for 0.
std::string accessWhen(int64_t at);
// Name, ID and IP that are set, joined; "an unnamed viewer" when none is.
std::string accessWho(const zvnAccessParty& party);
std::string accessKindLabel(std::string_view kind);
std::string accessHowLabel(std::string_view how);
std::string accessPathLabel(std::string_view path);
std::string accessHead(const zvnAccessRow& row);
std::string accessGrantScope(const std::vector<std::string>& caps, std::string_view folder);
std::string accessConsentSentence(const zvnAccessRow& row);
std::string accessSub(const zvnAccessRow& row, base::WallTime now);
// The header "Access ledger — <host> — <now>", a blank line, then every row as its head, a line
// feed, four spaces, its sub line and a line feed.
std::string accessExport(const std::vector<zvnAccessRow>& rows, std::string_view hostName, base::WallTime now);

}  // namespace viewerapp
