#include "shell/ClientSearchSource.h"

#include "clients/ClientStore.h"

namespace novaro::shell {

ClientSearchSource::ClientSearchSource(const clients::ClientStore& store, QObject* parent)
    : QObject(parent), m_store(store) {}

QList<PaletteEntry> ClientSearchSource::paletteEntries() const {
  QList<PaletteEntry> entries;
  for (const auto& relation : m_store.state().clients) {
    // Without a local profile row the entry has no name and no e-mail, but still leads
    // to the client.
    const QString fullName = relation.profile ? relation.profile->fullName.value_or(QString()) : QString();
    const QString email = relation.profile ? relation.profile->email : QString();
    entries.append(clientPaletteEntry(relation.id, fullName, email, relation.clientId));
  }
  return entries;
}

}  // namespace novaro::shell
