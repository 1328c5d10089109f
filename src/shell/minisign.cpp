/*
 * Reads minisign public keys and signatures and checks a package against them with libsodium
 * Ed25519. Callers parse the key and the signature first, then pass both with an open device to
 * verifyMinisign, which reads that device to its end. Every failure, from malformed text to a
 * mismatch, is thrown as std::runtime_error with a readable message.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <QIODevice>
#include <QList>
#include <cstring>
#include <stdexcept>

namespace novaro::shell {

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(what); }

void ensureSodium() {
  if (sodium_init() < 0) fail("signature check unavailable: libsodium failed to start");
}

// Carriage returns are stripped and blank lines dropped, so CRLF files and trailing newlines do
// not change the line counts below.
QList<QByteArray> nonEmptyLines(const QByteArray& text) {
  QList<QByteArray> lines;
  for (QByteArray line : text.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (!line.trimmed().isEmpty()) lines.append(line);
  }
  return lines;
}

// Text that is not already in the expected shape may be the same text base64-encoded.
QByteArray unwrapBase64(const QByteArray& text, const QByteArray& expectedStart) {
  // Text that neither starts with the comment line nor decodes to such text comes back trimmed, so
  // the parser reports it as malformed.
  const QByteArray trimmed = text.trimmed();
  if (trimmed.startsWith(expectedStart)) return trimmed;
  const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
  if (decoded && decoded.decoded.trimmed().startsWith(expectedStart)) return decoded.decoded.trimmed();
  return trimmed;
}

QByteArray decodeStrict(const QByteArray& line, const char* what) {
  const auto decoded = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) fail(what);
  return decoded.decoded;
}

}  // namespace

MinisignPublicKey parseMinisignPublicKey(const QByteArray& text) {
  const QByteArray unwrapped = unwrapBase64(text, "untrusted comment:");
  const QList<QByteArray> lines = nonEmptyLines(unwrapped);
  if (lines.isEmpty()) fail("update public key is empty");
  QByteArray keyLine = lines.last();
  // A key file is one base64 line, optionally preceded by its untrusted comment.
  if (lines.size() > 2 || (lines.size() == 2 && !lines.first().startsWith("untrusted comment:")))
    fail("update public key is malformed");
  const QByteArray raw = decodeStrict(keyLine, "update public key is not valid base64");
  // The 42 bytes are a 2-byte tag, an 8-byte key id at offset 2 and the 32-byte key at offset 10.
  if (raw.size() != 42 || raw.left(2) != "Ed") fail("update public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), raw.constData() + 2, 8);
  std::memcpy(key.key.data(), raw.constData() + 10, 32);
  return key;
}

MinisignSignature parseMinisignSignature(const QByteArray& text) {
  const QByteArray unwrapped = unwrapBase64(text, "untrusted comment:");
  const QList<QByteArray> lines = nonEmptyLines(unwrapped);
  if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith("trusted comment: "))
    fail("update signature is malformed");
  const QByteArray raw = decodeStrict(lines[1], "update signature is not valid base64");
  // The 74 bytes are the tag, the key id at offset 2 and the 64-byte signature at offset 10. "ED"
  // marks a signature over a digest of the data; "Ed" marks one over the data itself.
  if (raw.size() != 74) fail("update signature has the wrong length");
  MinisignSignature sig;
  const QByteArray algorithm = raw.left(2);
  if (algorithm == "ED")
    sig.prehashed = true;
  else if (algorithm != "Ed")
    fail("update signature uses an unknown algorithm");
  std::memcpy(sig.keyId.data(), raw.constData() + 2, 8);
  std::memcpy(sig.signature.data(), raw.constData() + 10, 64);
  sig.trustedComment = QString::fromUtf8(lines[2].mid(int(std::strlen("trusted comment: "))));
  const QByteArray global = decodeStrict(lines[3], "update signature's comment signature is not valid base64");
  if (global.size() != 64) fail("update signature's comment signature has the wrong length");
  std::memcpy(sig.globalSignature.data(), global.constData(), 64);
  return sig;
}

void verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature, QIODevice& data) {
  ensureSodium();
  // A mismatched key id is rejected before any data is read.
  if (key.keyId != signature.keyId) fail("update signature was made with another key");

  bool verified = false;
  if (signature.prehashed) {
    crypto_generichash_state state;
    // The 64-byte BLAKE2b digest is built from 64 KiB chunks, and reading stops at the first empty
    // read.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray chunk;
    while (!(chunk = data.read(1 << 16)).isEmpty())
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                static_cast<unsigned long long>(chunk.size()));
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data()) == 0;
  } else {
    // The legacy form signs the whole file, so it has to be held at once.
    const QByteArray all = data.readAll();
    verified = crypto_sign_verify_detached(signature.signature.data(),
                                           reinterpret_cast<const unsigned char*>(all.constData()),
                                           static_cast<unsigned long long>(all.size()), key.key.data()) == 0;
  }
  if (!verified) fail("update signature does not match the package");

  // The comment signature covers the 64-byte data signature followed by the comment's UTF-8 bytes,
  // so an altered comment fails even when the data matched.
  QByteArray global(reinterpret_cast<const char*>(signature.signature.data()), 64);
  global += signature.trustedComment.toUtf8();
  if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                  reinterpret_cast<const unsigned char*>(global.constData()),
                                  static_cast<unsigned long long>(global.size()), key.key.data()) != 0)
    fail("update signature's trusted comment does not verify");
}

}  // namespace novaro::shell
