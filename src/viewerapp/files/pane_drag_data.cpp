/*
 * Builds the document for a drag between panes, writes it as JSON text and reads it back. A local
 * drag fills only the paths and a remote one only the entries. Reading checks the shape of both
 * lists and gives either the whole document or an error, never a part of it.
 */
#include "viewerapp/files/pane_drag_data.h"

#include <algorithm>
#include <set>

#include "base/files.h"
#include "base/json.h"

namespace viewerapp {

paneDragData paneDragDataFor(bool remote, const std::string& path, const std::vector<wire::DirEntry>& rows,
                             const std::vector<std::string>& names) {
  paneDragData out;
  if (!remote) {
    // Paths follow the order of the names given; the rows are not consulted.
    for (const std::string& name : names) out.paths.push_back(path.empty() ? name : base::joinPath(path, name));
    return out;
  }
  // The set views the caller's strings, which outlive this call. Walking the rows gives row order,
  // and a name given twice still takes its row once; a name with no row is dropped.
  const std::set<std::string_view> wanted(names.begin(), names.end());
  for (const wire::DirEntry& row : rows) {
    if (wanted.contains(row.Name)) out.entries.push_back(row);
  }
  return out;
}

base::Result<std::string> encodePaneDragData(const paneDragData& data) {
  base::OrderedJson doc = base::OrderedJson::object();
  // With both lists empty the text is {}, which decodes to an empty document again.
  if (!data.paths.empty()) doc["paths"] = data.paths;
  if (!data.entries.empty()) {
    base::OrderedJson entries = base::OrderedJson::array();
    for (const wire::DirEntry& entry : data.entries) entries.push_back(wire::toJson(entry));
    doc["entries"] = std::move(entries);
  }
  try {
    return doc.dump();  // strict: a name that is not UTF-8 throws instead of being altered
  } catch (const base::OrderedJson::exception& e) {
    return base::fail(std::string("pane drag: cannot encode the rows: ") + e.what());
  }
}

base::Result<paneDragData> decodePaneDragData(std::string_view text) {
  auto parsed = base::parseJson(text, kMaxPaneDragBytes);
  if (!parsed) return base::fail("pane drag: " + parsed.error().text());
  const base::Json& doc = *parsed;
  if (!doc.is_object()) return base::fail("pane drag: the document is not a JSON object");
  paneDragData out;
  // An absent or null key leaves its list empty and is no error.
  if (const base::Json* paths = base::findKey(doc, "paths"); paths != nullptr && !paths->is_null()) {
    if (!paths->is_array()) return base::fail("pane drag: \"paths\" is not a list");
    for (const base::Json& p : *paths) {
      if (!p.is_string()) return base::fail("pane drag: a path is not a text");
      out.paths.push_back(p.get<std::string>());
    }
  }
  if (const base::Json* entries = base::findKey(doc, "entries"); entries != nullptr && !entries->is_null()) {
    if (!entries->is_array()) return base::fail("pane drag: \"entries\" is not a list");
    for (const base::Json& e : *entries) {
      auto entry = wire::fromJson<wire::DirEntry>(e);
      // One bad entry refuses the whole drop, so a selection never arrives partly.
      if (!entry) return base::fail("pane drag: " + entry.error().text());
      out.entries.push_back(std::move(*entry));
    }
  }
  return out;
}

}  // namespace viewerapp
