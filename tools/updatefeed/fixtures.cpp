/*
 * Builds signed manifests, zip archives and bundle folders for update tests. SigningKey keeps an
 * OpenSSL key and signs the message that selfupdate derives from a manifest. makeZip works wholly
 * in memory, writing an archive into a libzip buffer and reading it back. bundleEntries and
 * writeBundle produce the same files, one as zip entries and one on disk, and snapshot turns a
 * folder into a map, so two trees can be compared with ==. Failures in OpenSSL signing or in
 * building the zip throw std::runtime_error.
 */
#include "updatefeed/fixtures.h"

#include <openssl/evp.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/files.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace updatefeed {

SigningKey::SigningKey() {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* key = nullptr;
  if (context == nullptr || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
    throw std::runtime_error("ed25519 keygen failed");
  EVP_PKEY_CTX_free(context);
  // Owned from here on and freed by the destructor; the class is not copyable, so no second object
  // frees the same key.
  key_ = key;
  // Goes in as the room available and comes back as the bytes written; a raw Ed25519 public key
  // takes 32.
  size_t length = public_.size();
  EVP_PKEY_get_raw_public_key(key, public_.data(), &length);
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::publicHex() const {
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(public_.data()), public_.size()));
}

std::string SigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  size_t length = signature.size();
  // The digest argument stays null because Ed25519 does its own hashing, and it signs the whole
  // message in one call instead of in updates.
  if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) != 1 ||
      EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    throw std::runtime_error("ed25519 sign failed");
  EVP_MD_CTX_free(context);
  return signature;
}

std::string SigningKey::manifestJSON(const std::string& version, const std::string& url, const std::string& sha256) const {
  // The signature field is empty while the signed message is built, since the signature does not
  // exist yet. The values enter the JSON unescaped, so they must hold no quotes, backslashes or
  // control characters.
  const selfupdate::Manifest manifest{version, url, sha256, ""};
  const std::string sig = base::base64Encode(sign(selfupdate::SignedMessage(manifest)));
  return "{\"version\":\"" + version + "\",\"url\":\"" + url + "\",\"sha256\":\"" + sha256 + "\",\"sig\":\"" + sig + "\"}";
}

std::string makeZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer != nullptr ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source failed");
  // Adds a reference, because zip_close drops the archive's own; the zip_source_free near the end
  // releases this one.
  zip_source_keep(buffer);  // read back after zip_close
  // Type bits and mode go into the upper 16 bits of the external attributes: a 0755 file is octal
  // 100755, hex 81ED, stored as 81ED0000.
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (S_ISDIR(entry.mode) && !entry.name.empty() && entry.name.back() == '/') {
      // libzip appends the slash to a directory name itself, so "a/b/" is passed as "a/b". A
      // folder entry named without the slash takes the other branch and is added like a file.
      index = zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The final 0 means libzip neither copies nor frees the content. It is read during
      // zip_close, so `entries` has to stay unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
      // The archive takes the source over only when the add succeeds; after a failure it is still
      // ours to free.
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("zip add failed for " + entry.name + ": " + zip_strerror(archive));
    // Without Unix attributes the entry says it was made on MS-DOS, with no mode at all.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                     entry.unixAttributes ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS,
                                     entry.unixAttributes ? static_cast<zip_uint32_t>(entry.mode) << 16 : 0);
  }
  // The archive is written here, so the buffer holds nothing to read back before this call.
  if (zip_close(archive) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(archive));
  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    char chunk[65536];
    for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  // Covers a reopen that failed as well as a first read that returned nothing.
  if (bytes.empty()) throw std::runtime_error("zip read-back failed");
  return bytes;
}

std::string infoPlist(const std::string& identifier) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleName</key>\n  <string>ZVN Viewer</string>\n"
         "  <key>CFBundleIdentifier</key>\n  <string>" +
         identifier + "</string>\n</dict>\n</plist>\n";
}

std::vector<ZipEntry> bundleEntries(const std::string& app, const std::string& identifier, const std::string& binary) {
  // Only the top two folders have entries. MacOS and Resources appear just as parts of file names,
  // so whoever unpacks this must create them.
  return {folder(app + "/"),
          folder(app + "/Contents/"),
          file(app + "/Contents/Info.plist", infoPlist(identifier)),
          file(app + "/Contents/MacOS/zvn-viewer", binary, 0755),
          file(app + "/Contents/Resources/readme.txt", "resources of " + binary),
          link(app + "/Contents/Current", "MacOS/zvn-viewer")};
}

void writeBundle(const std::string& bundle, const std::string& identifier, const std::string& binary) {
  fs::create_directories(bundle + "/Contents/MacOS");
  fs::create_directories(bundle + "/Contents/Resources");
  std::ofstream(bundle + "/Contents/Info.plist") << infoPlist(identifier);
  std::ofstream(bundle + "/Contents/MacOS/zvn-viewer") << binary;
  // Runs after the stream above, a temporary, has closed its file. It sets the exact mode,
  // whatever the umask left.
  fs::permissions(bundle + "/Contents/MacOS/zvn-viewer", fs::perms(0755));
  std::ofstream(bundle + "/Contents/Resources/readme.txt") << "resources of " << binary;
  // Throws if the link exists already, so `bundle` should be a fresh path.
  fs::create_symlink("MacOS/zvn-viewer", bundle + "/Contents/Current");
}

Tree snapshot(const std::string& root) {
  Tree tree;
  // symlink_status does not follow links, so a dangling link counts as present. A root that does
  // not exist gives an empty tree, and the root itself is never a key.
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    std::ostringstream described;
    // A 0755 file holding "abc" becomes "100755 abc", a 0755 folder "40755 " and a link its mode
    // followed by "-> " and the target. lstat describes the link itself, and the iterator does not
    // descend through links to folders.
    described << std::oct << info.st_mode << " ";
    if (S_ISLNK(info.st_mode)) {
      described << "-> " << fs::read_symlink(it->path()).string();
    } else if (S_ISREG(info.st_mode)) {
      auto content = base::readFile(it->path().string());
      described << (content ? *content : "<unreadable>");
    }
    tree[relative] = described.str();
  }
  return tree;
}

}  // namespace updatefeed
