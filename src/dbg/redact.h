// Redaction of personal data in log text: paths become "<path>", file names "<file>." plus their
// extension, and (for copied standard-log lines) network addresses "<addr>".
//
// Each function works on words split at runs of Unicode white space. When nothing is replaced
// the text comes back byte for byte; when something is, the words are joined with single blanks.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dbg {

// Paths and file names: a word holding "/" or "\" becomes "<path>"; a word that looks like a file
// name ("report.pdf,") becomes "<file>.pdf,".
std::string Redact(std::string_view text);

// "<file>." + extension + trailing punctuation when the word is a file name, else nullopt.
std::optional<std::string> fileNameReplacement(std::string_view word);

// Network addresses: "1.2.3.4:80", "[::1]:9150", "localhost:9150", "relay.example.com:443" and
// "a->b" chains of them become "<addr>". A host name needs a port and a dot to count.
std::string maskAddresses(std::string_view text);
bool isAddressToken(std::string_view word);

// Removes the standard log's 20-byte "YYYY/MM/DD HH:MM:SS " prefix when the line starts with one.
std::string_view trimLogStamp(std::string_view line);

inline constexpr size_t kTeeLineLimit = 1000;  // bytes of a copied standard-log line that are kept

// Cuts text longer than kTeeLineLimit bytes on a UTF-8 boundary and notes how much was dropped:
// " …(N more bytes dropped)".
std::string cutLongLine(std::string_view text);

// What a copied standard-log line becomes: Redact, then maskAddresses, then cutLongLine.
std::string redactForTee(std::string_view line);

}  // namespace dbg
