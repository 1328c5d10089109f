/*
 * Persists a Session as compact JSON in a credential store, either directly under the key or, when
 * it is too large for one entry, as numbered parts with a manifest at the key. load reads the key
 * and, if the key holds a manifest, joins that generation's parts before parsing them. save writes
 * the new parts under the generation opposite the stored one, then the manifest, then removes the
 * old generation's parts. clear removes the key and whatever parts its manifest names.
 * storedManifest is the shared step that reads the key and tells these cases apart.
 */
#include "lib/backend/SessionStorage.h"

#include <QJsonDocument>

#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::backend {

namespace {
// Upper bound on the part count: save throws when a value needs more parts, and parseManifest
// treats a larger count as damaged.
constexpr int kMaxParts = 64;
// A compact JSON object starts with '{', so a head carrying this prefix can only be a manifest.
const QByteArray kManifestTag = "novaro-parts:";
}  // namespace

SessionStorage::SessionStorage(CredentialStore& store, QString key) : m_store(store), m_key(std::move(key)) {}

// Cuts the value into consecutive slices of at most maxPartBytes, so 10 bytes with a limit of 4
// give slices of 4, 4 and 2. A limit of zero or less returns the whole value as one part.
QList<QByteArray> SessionStorage::split(const QByteArray& value, int maxPartBytes) {
  QList<QByteArray> parts;
  if (maxPartBytes <= 0) return {value};
  for (qsizetype offset = 0; offset < value.size(); offset += maxPartBytes) parts.append(value.mid(offset, maxPartBytes));
  // An empty value still yields one empty part, so a manifest built from the result never counts
  // zero parts.
  if (parts.isEmpty()) parts.append(QByteArray());
  return parts;
}

// Writes the tag, the generation and the part count, so {1, 3} becomes "novaro-parts:1:3".
QByteArray SessionStorage::manifest(Manifest manifest) {
  return kManifestTag + QByteArray::number(manifest.generation) + ':' + QByteArray::number(manifest.parts);
}

// Returns nullopt only when the tag is absent, meaning the head is plain session JSON. A tagged
// head that fails any check returns {0, 0}, which load reports as damaged instead of parsing it as
// JSON.
std::optional<SessionStorage::Manifest> SessionStorage::parseManifest(const QByteArray& head) {
  if (!head.startsWith(kManifestTag)) return std::nullopt;
  const QList<QByteArray> fields = head.mid(kManifestTag.size()).split(':');
  bool generationOk = false;
  bool partsOk = false;
  Manifest parsed;
  if (fields.size() == 2) {
    parsed.generation = fields[0].toInt(&generationOk);
    parsed.parts = fields[1].toInt(&partsOk);
  }
  // Generations alternate between 0 and 1, so "novaro-parts:2:3" is rejected, as is a count
  // outside 1..kMaxParts or a field count other than two.
  if (!generationOk || !partsOk || (parsed.generation != 0 && parsed.generation != 1) || parsed.parts < 1 ||
      parsed.parts > kMaxParts)
    return Manifest{0, 0};
  return parsed;
}

// With key "session", generation 1 and index 2 this gives "session.1.2".
QString SessionStorage::partKey(int generation, int index) const {
  return m_key + QLatin1Char('.') + QString::number(generation) + QLatin1Char('.') + QString::number(index);
}

// Gives nullopt both when nothing is stored and when the head is plain JSON.
QCoro::Task<std::optional<SessionStorage::Manifest>> SessionStorage::storedManifest() {
  const auto head = co_await m_store.read(m_key);
  if (!head) co_return std::nullopt;
  co_return parseManifest(*head);
}

QCoro::Task<std::optional<Session>> SessionStorage::load() {
  const auto head = co_await m_store.read(m_key);
  if (!head) co_return std::nullopt;
  QByteArray value;
  if (const auto stored = parseManifest(*head)) {
    if (stored->parts == 0) {
      qCWarning(log::auth) << "stored session is damaged; ignoring it";
      co_return std::nullopt;
    }
    // Parts are joined in index order, which reverses split. A missing part stops the load instead
    // of parsing a truncated value.
    for (int i = 0; i < stored->parts; ++i) {
      const auto part = co_await m_store.read(partKey(stored->generation, i));
      if (!part) {
        qCWarning(log::auth) << "stored session is incomplete; ignoring it";
        co_return std::nullopt;
      }
      value += *part;
    }
  } else {
    value = *head;
  }
  // An invalid document yields an empty object, which fromStoredJson refuses, so a corrupt value
  // ends as nullopt with a warning.
  const QJsonDocument document = QJsonDocument::fromJson(value);
  auto session = Session::fromStoredJson(document.object());
  if (!session) qCWarning(log::auth) << "stored session is unreadable; ignoring it";
  co_return session;
}

QCoro::Task<void> SessionStorage::save(Session session) {
  const QByteArray value = QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact);
  // The old manifest is read before anything is written, so the new parts can avoid its generation
  // and its parts can be removed afterwards.
  const auto previous = co_await storedManifest();
  const int limit = m_store.maxValueBytes();
  // A value that fits goes straight under the key and replaces any manifest that was there.
  if (value.size() <= limit) {
    co_await m_store.write(m_key, value);
  } else {
    const QList<QByteArray> pieces = split(value, limit);
    if (pieces.size() > kMaxParts) throw Error(QStringLiteral("session too large to store"));
    // The generation flips from 0 to 1 or from 1 to 0. When there is no manifest or only a damaged
    // one, it starts at 0.
    const int generation = previous && previous->parts > 0 ? 1 - previous->generation : 0;
    for (int i = 0; i < pieces.size(); ++i) co_await m_store.write(partKey(generation, i), pieces[i]);
    // The manifest is written only after every part, so no head ever names parts that are not
    // stored yet.
    co_await m_store.write(m_key, manifest(Manifest{generation, static_cast<int>(pieces.size())}));
  }
  // Old parts are removed only after the new head is in place. Because the new generation differs
  // from the old one, this never deletes the parts just written.
  if (previous && previous->parts > 0)
    for (int i = 0; i < previous->parts; ++i) co_await m_store.remove(partKey(previous->generation, i));
}

// The key is removed first. A damaged manifest counts zero parts, so no part keys are removed in
// that case.
QCoro::Task<void> SessionStorage::clear() {
  const auto previous = co_await storedManifest();
  co_await m_store.remove(m_key);
  if (previous)
    for (int i = 0; i < previous->parts; ++i) co_await m_store.remove(partKey(previous->generation, i));
}

}  // namespace novaro::backend
