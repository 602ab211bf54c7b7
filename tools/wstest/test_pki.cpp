/*
 * Builds a small certificate hierarchy in memory with OpenSSL, writes it to disk as PEM, and loads
 * the server half back into a TLS server context. makeTestPki generates the keys, has
 * makeCertificate build and sign each certificate, and hands the results to writePem.
 * serverContext works only from the paths in the returned TestPki, so those files must still exist
 * when it is called. Failures come back as error results, with OpenSSL's reason added where an
 * OpenSSL call failed.
 */
#include "wstest/test_pki.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace wstest {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// ERR_get_error removes the oldest entry from this thread's OpenSSL error queue, so call this once
// per failure.
base::Error pkiError(const std::string& what) {
  return base::Error("test pki: " + what + ": " + ws::opensslReason(ERR_get_error()));
}

// The extension value uses OpenSSL's config-file syntax, with no config database behind it.
// X509_add_ext stores a copy, so the local extension is freed whether or not adding succeeded.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `key` named `commonName`, signed by issuerKey (itself when issuer is null).
base::Result<CertPtr> makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                                      bool authority, const std::string& altNames) {
  CertPtr cert(X509_new());
  if (!cert) return base::fail(pkiError("X509_new"));
  // X.509 versions count from zero, so 2 means v3, the version that permits extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial below 2^63, so its DER integer fits in eight bytes
  // without a leading zero.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ZVN tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // "hash" is computed from the certificate's public key, so X509_set_pubkey has to come first.
  bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (authority) {
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // This copies the issuer's subject key identifier and fails if there is none, which is why
    // authorities get that extension too.
    ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    ok = ok && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
  }
  if (!ok) return base::fail(pkiError("extensions"));
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature length, or 0 on failure.
  if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
    return base::fail(pkiError("signing"));
  }
  return cert;
}

// Writes the certificate if one is given, otherwise the key, which goes out unencrypted. An
// existing file is overwritten.
base::Status writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return base::fail(base::Error("test pki: cannot write " + path));
  const bool written = cert != nullptr ? PEM_write_X509(file, cert) == 1
                                       : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  if (!written) return base::fail(pkiError("writing " + path));
  return base::ok();
}

}  // namespace

base::Result<TestPki> makeTestPki(const std::string& folder, const PkiNames& names) {
  KeyPtr caKey(EVP_EC_gen("P-256"));
  KeyPtr otherKey(EVP_EC_gen("P-256"));
  KeyPtr serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !otherKey || !serverKey) return base::fail(pkiError("key generation"));

  std::string altNames;
  for (const std::string& dns : names.dnsNames) altNames += (altNames.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : names.ipAddresses) altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;

  ZVN_TRY(CertPtr ca, makeCertificate(caKey.get(), "ZVN Test CA", nullptr, nullptr, true, ""));
  ZVN_TRY(CertPtr other, makeCertificate(otherKey.get(), "ZVN Other CA", nullptr, nullptr, true, ""));
  // The CA must already be complete here, since its subject name, key identifier and key all go
  // into the server certificate.
  ZVN_TRY(CertPtr server, makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), false, altNames));

  // The initialisers follow the field order of TestPki, where otherCaFile is last.
  TestPki pki{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key", folder + "/other-ca.pem"};
  ZVN_TRY_VOID(writePem(pki.caFile, ca.get(), nullptr));
  ZVN_TRY_VOID(writePem(pki.otherCaFile, other.get(), nullptr));
  ZVN_TRY_VOID(writePem(pki.certFile, server.get(), nullptr));
  ZVN_TRY_VOID(writePem(pki.keyFile, nullptr, serverKey.get()));
  return pki;
}

base::Result<ws::SslCtxPtr> serverContext(const TestPki& pki) {
  ws::SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) return base::fail(pkiError("SSL_CTX_new"));
  // The final check confirms that the loaded private key matches the certificate's public key.
  if (SSL_CTX_use_certificate_file(context.get(), pki.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), pki.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    return base::fail(pkiError("loading the server certificate"));
  }
  // A peer that closes the connection without sending close_notify is then reported as an ordinary
  // end of stream, not as a protocol error.
  SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // SSL_write may report success after sending only part of the data, and a retried write may pass
  // the same bytes from a different address.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

}  // namespace wstest
