// What the listing faults add to the fake host's answers (file_faults.h ListingFaults): the
// hostile entry names, the generated folder of many made-up files, and the JSON texts that the
// real codec would never write (raw invalid UTF-8 in a name, "data" that is not base64).
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakehost/file_faults.h"
#include "fakehost/file_sandbox.h"
#include "fakehost/file_store.h"
#include "wire/msg.h"

namespace fakehost {

// The hostile names, in the order listings show them: "/" inside, "\" inside, a NUL, "..", ".",
// control characters (a bell and a terminal colour sequence), a right-to-left override, invalid
// UTF-8, a leading dash and blanks, a reserved Windows device name, and 300 bytes of "a".
std::vector<std::string> hostileNames();
// The invalid UTF-8 name among them, whose bytes the raw fault writes as they are.
std::string invalidUtf8Name();

// The made-up entries of a generated folder: "file-000001.bin" ... with sizes 1..1000.
std::vector<wire::DirEntry> generatedEntries(int64_t count);
// The stat of a generated folder or of one of its files; nullopt when hostPath is neither.
std::optional<EntryStat> generatedStat(const FileSandbox& box, const ListingFaults& faults, std::string_view hostPath);
// Whether hostPath names the generated folder.
bool isGeneratedFolder(const FileSandbox& box, const ListingFaults& faults, std::string_view hostPath);

// Adds what the faults put into the listing of folder `path` (its canonical host form): the
// hostile entries, and the generated folder when it lies directly in this folder.
void decorateListing(const FileSandbox& box, const ListingFaults& faults, const std::string& path,
                     std::vector<wire::DirEntry>& entries);

// The JSON text of a reply: the codec's, except that with the raw fault the invalid UTF-8 name
// goes in as its bytes, with badData the "data" field holds text that is not base64, and with
// generated above 0 the reply's "entries" are that many generated ones, written straight into
// the text (300,000 records through the codec would take the host seconds).
std::string replyText(const wire::Msg& msg, const ListingFaults& faults, bool badData = false, int64_t generated = 0);

}  // namespace fakehost
