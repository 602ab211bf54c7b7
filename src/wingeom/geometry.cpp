/*
 * Turns window records into JSON text and back, and tests the size and frame of a single record.
 * Decoding is forgiving member by member: what cannot be read stays at its default, so judging a
 * record is left to Valid and Placed. decodeRecords and recordsDecode parse under the same size
 * limit, so the two agree on which texts are too large.
 */
#include "wingeom/geometry.h"

#include "base/json.h"

namespace wingeom {

namespace {

// The value goes through a local, so a failed read leaves the field untouched.
void readInt(const base::Json& record, std::string_view key, int64_t& field) {
  int64_t value = 0;
  if (base::readMember(record, key, value)) field = value;
}

Geometry decodeRecord(const base::Json& value) {
  Geometry g;
  if (!value.is_object()) return g;
  readInt(value, "w", g.W);
  readInt(value, "h", g.H);
  readInt(value, "x", g.X);
  readInt(value, "y", g.Y);
  readInt(value, "pw", g.PW);
  readInt(value, "ph", g.PH);
  std::string mode;
  if (base::readMember(value, "mode", mode)) g.Mode = std::move(mode);
  return g;
}

}  // namespace

bool Geometry::Valid() const { return W >= kMinWidthDp && W <= kMaxWidthDp && H >= kMinHeightDp && H <= kMaxHeightDp; }

// X and Y take no part: 0 and negative positions are real places on a desktop.
bool Geometry::Placed() const { return PW > 0 && PH > 0; }

Rect Geometry::Frame() const { return Rect::ofSize(X, Y, PW, PH); }

std::string encodeRecords(const Records& records) {
  base::OrderedJson file = base::OrderedJson::object();
  for (const auto& [name, g] : records) {
    base::OrderedJson record = base::OrderedJson::object();
    record["w"] = g.W;
    record["h"] = g.H;
    // Decoding gives a missing member 0 again, so leaving out zeros loses nothing.
    if (g.X != 0) record["x"] = g.X;
    if (g.Y != 0) record["y"] = g.Y;
    if (g.PW != 0) record["pw"] = g.PW;
    if (g.PH != 0) record["ph"] = g.PH;
    if (!g.Mode.empty()) record["mode"] = g.Mode;
    file[name] = std::move(record);
  }
  return base::dumpIndented(file);
}

Records decodeRecords(std::string_view text) {
  Records records;
  auto parsed = base::parseJson(text, kMaxFileBytes);
  if (!parsed || !parsed->is_object()) return records;
  for (const auto& [name, value] : parsed->items()) records[name] = decodeRecord(value);
  return records;
}

bool recordsDecode(std::string_view text) {
  if (text.empty()) return true;
  auto parsed = base::parseJson(text, kMaxFileBytes);
  return parsed && (parsed->is_object() || parsed->is_null());
}

}  // namespace wingeom
