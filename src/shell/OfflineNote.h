#pragma once

#include <QLabel>

namespace novaro {
class Connectivity;
}
namespace novaro::i18n {
class Translator;
}

namespace novaro::shell {

// "You're offline…" beside an action that needs the server; shown only while offline.
class OfflineNote final : public QLabel {
  Q_OBJECT

 public:
  OfflineNote(Connectivity& connectivity, const i18n::Translator& translator, QWidget* parent = nullptr);

 private:
  void render();

  Connectivity& m_connectivity;
  const i18n::Translator& m_translator;
};

}  // namespace novaro::shell
