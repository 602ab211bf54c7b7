/*
 * Builds an HTML page from a fixed component table and embedded licence texts, and puts it on
 * disk. licencesPage joins a constant head, a section for each component and a constant tail in
 * memory. writeLicencesFile picks a folder, creates it, writes the page to a temporary file there
 * and renames that into place as the last step. The folder lookups come in as callables, so the
 * same steps can run with lookups other than the system's.
 */
#include "brand/licences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <imgui.h>

#include "base/files.h"
#include "base/format.h"
#include "brand/embedded.h"

namespace brand {

namespace {

std::string nonEmpty(std::string_view version, std::string_view otherwise) {
  // "0.0" counts as no version, just like the empty string.
  if (version.empty() || version == "0.0") return std::string(otherwise);
  return std::string(version);
}

const std::vector<ShippedComponent>& components() {
  // A local static is built once, even with several threads calling, and lives until exit, so
  // spans over it stay valid. The last entry of a row must equal the name of an embedded file, or
  // licencesPage shows its placeholder.
  static const std::vector<ShippedComponent> list = {
      {"Dear ImGui", IMGUI_VERSION, "MIT", "imgui.txt"},
      {"GLFW", ZVN_GLFW_VERSION, "zlib", "glfw.txt"},
      {"nlohmann/json", ZVN_JSON_VERSION, "MIT", "nlohmann-json.txt"},
      {"OpenSSL", ZVN_OPENSSL_VERSION, "Apache-2.0", "openssl.txt"},
      {"curl", ZVN_CURL_VERSION, "curl", "curl.txt"},
      {"libjpeg-turbo", ZVN_TURBOJPEG_VERSION, "IJG, BSD-3-Clause and zlib", "libjpeg-turbo.txt"},
      {"stb", nonEmpty(ZVN_STB_VERSION, "Debian libstb"), "MIT or public domain", "stb.txt"},
      {"OpenH264", ZVN_OPENH264_VERSION, "BSD-2-Clause", "openh264.txt"},
      {"libfuse", ZVN_FUSE_VERSION, "LGPL-2.1", "libfuse.txt"},
      {"pugixml", ZVN_PUGIXML_VERSION, "MIT", "pugixml.txt"},
      {"libzip", ZVN_LIBZIP_VERSION, "BSD-3-Clause", "libzip.txt"},
      {"tl-expected", "1.0.0", "CC0-1.0", "tl-expected.txt"},
      {"ZVN Sans (Noto Sans)", "2.004", "SIL Open Font License 1.1", "OFL.txt"},
  };
  return list;
}

void appendEscaped(std::string& out, std::string_view text) {
  // Going byte by byte leaves UTF-8 whole, as the bytes of a multi-byte character are 0x80 or
  // above and match no case. A single pass also keeps the ampersands it adds from being escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Leaves the body open for the sections; kTail closes it. The styles are inline, so the page loads
// no other file.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="mk">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ZVN Viewer — open-source licences</title>
<style>
:root { --bg: #f4f7fa; --card: #ffffff; --line: #dde5ec; --text: #102a43; --muted: #637385; --accent: #0b6f9f; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #0b2238; --card: #102d48; --line: #244863; --text: #e8e9ee; --muted: #9eb1c2; --accent: #1096d7; }
}
body { margin: 0; padding: 32px; background: var(--bg); color: var(--text); font: 15px/1.5 system-ui, sans-serif; }
h1 { font-size: 26px; margin: 0 0 8px; }
p { color: var(--muted); margin: 0 0 24px; }
details { background: var(--card); border: 1px solid var(--line); border-radius: 12px; margin: 0 0 10px; }
summary { cursor: pointer; padding: 12px 16px; font-weight: 600; }
summary span { color: var(--muted); font-weight: 400; }
pre { margin: 0; padding: 0 16px 16px; white-space: pre-wrap; font: 12px/1.45 ui-monospace, monospace; color: var(--text); }
a { color: var(--accent); }
</style>
</head>
<body>
<h1>Open-source licences</h1>
<p>ZVN Viewer is built with the open-source components below. Each section holds the component's licence.</p>
)";

constexpr std::string_view kTail = "</body>\n</html>\n";

}  // namespace

std::span<const ShippedComponent> shippedComponents() { return components(); }

std::string licencesPage() {
  auto files = detail::embeddedFiles();
  std::string page(kHead);
  for (const ShippedComponent& c : components()) {
    page += "<details>\n<summary>";
    appendEscaped(page, c.name);
    page += ' ';
    appendEscaped(page, c.version);
    page += " <span>(";
    appendEscaped(page, c.licence);
    page += ")</span></summary>\n<pre>";
    const base::EmbeddedFile* text = base::findEmbedded(files, c.licenceFile);
    // A missing text leaves a note in its section and does not stop the page.
    appendEscaped(page, text != nullptr ? text->text() : std::string_view("(licence text missing from this build)"));
    page += "</pre>\n</details>\n";
  }
  page += kTail;
  return page;
}

LicenceFolders systemLicenceFolders() {
  return {
      .cacheDir = [] { return base::userCacheDir(); },
      .tmpDirEnv = []() -> std::optional<std::string> {
        const char* v = std::getenv("TMPDIR");
        if (v == nullptr || *v == '\0') return std::nullopt;
        // Copied, since a later change to the environment may invalidate the pointer from getenv.
        return std::string(v);
      },
  };
}

std::string licencesFolder(const LicenceFolders& folders) {
  // An unset callable counts as one that finds nothing, because calling an empty std::function
  // throws.
  if (auto cache = folders.cacheDir ? folders.cacheDir() : std::nullopt; cache && !cache->empty()) {
    return base::joinPath(*cache, "ZVN");
  }
  // Used as it stands, without the "ZVN" folder that the cache path gets.
  if (auto tmp = folders.tmpDirEnv ? folders.tmpDirEnv() : std::nullopt; tmp && !tmp->empty()) return *tmp;
  return "/tmp";
}

base::Result<std::string> writeLicencesFile(const LicenceFolders& folders) {
  const std::string folder = licencesFolder(folders);
  if (auto made = base::makeDirs(folder, 0700); !made) {
    return base::fail(base::errorf("brand: make %s: %w", folder, made.error()));
  }
  std::string temp = base::joinPath(folder, "third-party-licenses-XXXXXX.html");
  // The 5 is the length of ".html", the part behind the six X. mkstemps writes the chosen name
  // into temp itself, so the later steps use the real path.
  const int fd = ::mkstemps(temp.data(), 5);
  if (fd < 0) return base::fail(base::errorf("brand: create a temporary page in %s: %s", folder, std::strerror(errno)));
  auto failWith = [&](std::string step) -> base::Result<std::string> {
    // Read before unlink, which may set errno itself.
    int saved = errno;
    ::unlink(temp.c_str());
    return base::fail(base::errorf("brand: %s %s: %s", step, temp, std::strerror(saved)));
  };
  const std::string page = licencesPage();
  size_t written = 0;
  while (written < page.size()) {
    ssize_t n = ::write(fd, page.data() + written, page.size() - written);
    // A signal came before any byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so one is supplied for the message.
      if (n == 0) errno = EIO;
      ::close(fd);
      return failWith("write");
    }
    // write may take fewer bytes than asked; the next round goes on from here.
    written += size_t(n);
  }
  // mkstemps gives access to the owner alone. The mode is widened before the rename, so the page
  // has it from the moment it appears under its final name.
  if (::fchmod(fd, 0644) != 0) {
    ::close(fd);
    return failWith("set the mode of");
  }
  // Some file systems report a failed write only at close, so this is checked while the old page
  // is still in place.
  if (::close(fd) != 0) return failWith("close");
  const std::string target = base::joinPath(folder, kLicencesFileName);
  // Both paths are in one folder, so the rename replaces the page in one step and a reader finds
  // either the old page or the new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) return failWith("rename");
  return target;
}

base::Result<std::string> WriteLicencesFile() { return writeLicencesFile(systemLicenceFolders()); }

}  // namespace brand
