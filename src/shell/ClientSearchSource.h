#pragma once

#include <QObject>

#include "shell/SearchEntrySource.h"

namespace novaro::clients {
class ClientStore;
}

namespace novaro::shell {

// The palette's view of the client list as the store holds it now: one entry per
// relation, also for a client whose profile has not reached this device yet.
class ClientSearchSource final : public QObject, public SearchEntrySource {
  Q_OBJECT

 public:
  ClientSearchSource(const clients::ClientStore& store, QObject* parent);
  QList<PaletteEntry> paletteEntries() const override;

 private:
  const clients::ClientStore& m_store;
};

}  // namespace novaro::shell
