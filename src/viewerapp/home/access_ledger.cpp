/*
 * Builds the ledger's text from the rows handed in and keeps no state. accessHead and accessSub
 * each make one line of a row out of the smaller label functions, and accessExport strings the two
 * together for a whole list. accessSub picks its wording by the row's kind; for a permission it
 * wraps the capability sentence into a sentence of consent. Names and unknown codes pass through
 * untranslated.
 */
#include "viewerapp/home/access_ledger.h"

#include <ctime>

#include "base/format.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/access_sentence.h"

namespace viewerapp {

namespace {

std::string tr(std::string_view english) { return std::string(uitext::T(english)); }

// Puts the separator only between parts, so a caller can skip an empty part without leaving a
// stray separator at either end.
void joinOnto(std::string& text, std::string_view part) {
  if (!text.empty()) text += kLedgerSeparator;
  text += part;
}

int64_t unixSeconds(base::WallTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string accessWhen(int64_t at) {
  if (at == 0) return "";
  const std::time_t seconds = static_cast<std::time_t>(at);
  std::tm parts{};
  // localtime_r gives null when the year does not fit; such a time then reads like an unset one.
  if (::localtime_r(&seconds, &parts) == nullptr) return "";
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 print as "2026-03".
  return base::format("%04d-%02d-%02d %02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                      parts.tm_hour, parts.tm_min);
}

std::string accessWho(const zvnAccessParty& party) {
  std::string text;
  for (const std::string* part : {&party.Name, &party.ID, &party.IP}) {
    if (!part->empty()) joinOnto(text, *part);
  }
  if (text.empty()) return tr("an unnamed viewer");
  return text;
}

std::string accessKindLabel(std::string_view kind) {
  if (kind == "grant") return tr("Permission");
  if (kind == "revoke") return tr("Revoked");
  if (kind == "session") return tr("Session");
  // An unknown kind is shown as its raw word rather than dropped; the two label functions below do
  // the same with their codes.
  return std::string(kind);
}

std::string accessHowLabel(std::string_view how) {
  if (how == "key") return tr("by key");
  if (how == "pin") return tr("by PIN");
  if (how == "card") return tr("accepted on the card");
  if (how == "once") return tr("one use");
  if (how == "grace") return tr("same viewer, within grace");
  return std::string(how);
}

std::string accessPathLabel(std::string_view path) {
  if (path == "lan") return "LAN";
  if (path == "punch" || path == "reverse") return "P2P";
  if (path == "relay") return tr("via relay");
  if (path == "direct") return tr("direct");
  return std::string(path);
}

std::string accessHead(const zvnAccessRow& row) {
  // An unknown time keeps its place: the line then begins with the separator.
  std::string text = accessWhen(row.At);
  text += kLedgerSeparator;
  text += accessKindLabel(row.Kind);
  text += kLedgerSeparator;
  text += accessWho(row.Viewer);
  if (!row.Path.empty()) {
    text += kLedgerSeparator;
    text += accessPathLabel(row.Path);
  }
  return text;
}

std::string accessGrantScope(const std::vector<std::string>& caps, std::string_view folder) {
  std::string scope = accessSentence(caps, folder);
  const std::string lead = tr("This session can ");
  // The lead and the full stop are cut so that the rest fits inside the brackets of the consent
  // sentence: "This session can X." becomes "X". The lead is matched in its translated form, and
  // only at the very start; a sentence that begins otherwise keeps its beginning.
  if (scope.rfind(lead, 0) == 0) scope.erase(0, lead.size());
  if (!scope.empty() && scope.back() == '.') scope.pop_back();
  if (scope.empty()) return tr("nothing");
  return scope;
}

std::string accessConsentSentence(const zvnAccessRow& row) {
  const std::string scope = accessGrantScope(row.Caps, row.Folder);
  // Both endings start with the bracket that closes the one opened before the scope below. An
  // Until of 0 or less means the permission has no end.
  const std::string ending =
      row.Until <= 0 ? tr(") until it is revoked.") : tr(") until ") + accessWhen(row.Until) + ".";
  std::string consenter;
  if (!row.Host.User.empty() && !row.Host.Name.empty()) {
    consenter = row.Host.User + " @ " + row.Host.Name;
  } else if (!row.Host.User.empty()) {
    consenter = row.Host.User;
  } else {
    consenter = row.Host.Name;
  }
  std::string text = tr("I agree to allow ") + accessWho(row.Viewer) + tr(" access to this computer (") + scope + ending;
  if (!consenter.empty()) text += tr(" \u2014 consented by ") + consenter;
  return text;
}

std::string accessSub(const zvnAccessRow& row, base::WallTime now) {
  if (row.Kind == "grant") {
    std::string text = accessConsentSentence(row);
    if (row.Until > 0 && row.Until < unixSeconds(now)) {
      text += kLedgerSeparator;
      text += tr("expired");
    }
    return text;
  }
  if (row.Kind == "revoke") {
    const std::string& by = row.By.empty() ? row.Host.User : row.By;
    if (by.empty()) return tr("Permission withdrawn.");
    return tr("Permission withdrawn by ") + by + ".";
  }
  // Every kind other than "grant" and "revoke" lands here, unknown ones included.
  std::string text;
  if (std::string caps = accessSentence(row.Caps, row.Folder); !caps.empty()) joinOnto(text, caps);
  if (!row.How.empty()) joinOnto(text, accessHowLabel(row.How));
  if (row.Closed > 0) {
    joinOnto(text, tr("closed ") + accessWhen(row.Closed));
  } else {
    joinOnto(text, tr("open, or the end was not recorded"));
  }
  return text;
}

std::string accessExport(const std::vector<zvnAccessRow>& rows, std::string_view hostName, base::WallTime now) {
  std::string text = tr("Access ledger");
  text += " \u2014 ";
  text += hostName;
  text += " \u2014 ";
  text += accessWhen(unixSeconds(now));
  text += "\n\n";
  // The same now dates the heading and decides which permissions count as expired, so the text
  // agrees with itself.
  for (const zvnAccessRow& row : rows) {
    text += accessHead(row);
    text += "\n    ";
    text += accessSub(row, now);
    text += "\n";
  }
  return text;
}

}  // namespace viewerapp
