/*
 * A muted, word-wrapped label that re-renders its translated text and its visibility whenever
 * connectivity or the language changes; it is hidden while online.
 */
#include "shell/OfflineNote.h"

#include "i18n/Translator.h"
#include "lib/util/Connectivity.h"

namespace novaro::shell {

OfflineNote::OfflineNote(Connectivity& connectivity, const i18n::Translator& translator, QWidget* parent)
    : QLabel(parent), m_connectivity(connectivity), m_translator(translator) {
  setObjectName(QStringLiteral("offlineNoteLabel"));
  setProperty("kitText", QStringLiteral("muted"));
  setWordWrap(true);
  connect(&m_connectivity, &Connectivity::onlineChanged, this, &OfflineNote::render);
  connect(&m_translator, &i18n::Translator::languageChanged, this, &OfflineNote::render);
  // The first render sets the right text and visibility before any signal arrives.
  render();
}

void OfflineNote::render() {
  setText(m_translator.t(QStringLiteral("offline.needsConnection")));
  setVisible(!m_connectivity.isOnline());
}

}  // namespace novaro::shell
