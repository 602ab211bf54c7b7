// A throw-away certificate authority and server certificate for TLS tests, made fresh by every
// test run with OpenSSL (P-256 keys), so no key is committed and nothing ever expires.
//
//   auto pki = wstest::makeTestPki(tempDir.path());
//   testsupport::ScopedEnv trust("SSL_CERT_FILE", pki->caFile);   // the client trusts the CA
//   auto context = wstest::serverContext(*pki);                   // the server presents the cert
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "ws/tls_context.h"

namespace wstest {

struct TestPki {
  std::string caFile;    // PEM: the CA certificate
  std::string certFile;  // PEM: the server certificate, signed by the CA
  std::string keyFile;   // PEM: the server's private key
  std::string otherCaFile;  // PEM: an unrelated CA that did not sign the server certificate
};

struct PkiNames {
  std::vector<std::string> dnsNames = {"localhost"};
  std::vector<std::string> ipAddresses = {"127.0.0.1", "::1"};
};

// Writes ca.pem, other-ca.pem, server.pem and server.key into `folder`. The certificate is
// valid from an hour ago for two days.
base::Result<TestPki> makeTestPki(const std::string& folder, const PkiNames& names = {});

// A TLS server context presenting the server certificate.
base::Result<ws::SslCtxPtr> serverContext(const TestPki& pki);

}  // namespace wstest
