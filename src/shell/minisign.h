#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

class QIODevice;

namespace novaro::shell {

// A minisign public key: the algorithm tag "Ed", an 8-byte key id and the Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// A detached minisign signature (the four-line .minisig text).
struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  QString trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};
};

// Accepts the public-key file text, or that text base64-encoded (how the build setting holds
// it), or the bare key line. Throws std::runtime_error on anything malformed.
MinisignPublicKey parseMinisignPublicKey(const QByteArray& text);

// Accepts the .minisig text or that text base64-encoded (how update manifests carry it).
// Throws std::runtime_error on anything malformed.
MinisignSignature parseMinisignSignature(const QByteArray& text);

// Checks both the file signature and the global signature over the trusted comment, reading
// `data` to its end. Throws std::runtime_error naming what did not verify.
void verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature, QIODevice& data);

}  // namespace novaro::shell
