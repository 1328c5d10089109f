#pragma once

#include <QStringList>

#include "kit/Modal.h"
#include "routines/TrainerDirectory.h"

class QLabel;
class QListView;
class QPushButton;
class QStandardItemModel;

namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
}

namespace novaro::routines {

// Giving one routine to several active clients: a checklist with a live count, Select
// all and Clear selection, and the confirm button "Assign to n". While busy the list
// and links are off and the button shows progress.
class BulkAssignDialog final : public kit::Modal {
  Q_OBJECT

 public:
  enum class Mode { Assign, Copy };

  BulkAssignDialog(QWidget* anchor, const i18n::Translator& translator);

  // Opens for one routine and mode with an empty selection.
  void openFor(Mode mode, const QList<ClientChoice>& choices);
  Mode mode() const { return m_mode; }

  // Selected client ids, in the order of the choices.
  QStringList selection() const;
  void setSelection(const QStringList& ids);
  void toggle(const QString& clientId);
  void selectAll();
  void clearSelection();
  void setBusy(bool busy);
  bool isBusy() const { return m_busy; }

  QListView* list() const { return m_list; }
  kit::Button* confirmButton() const { return m_confirm; }

 Q_SIGNALS:
  void confirmed(const QStringList& clientIds);

 private:
  void updateState();

  const i18n::Translator& m_translator;
  Mode m_mode = Mode::Assign;
  bool m_busy = false;
  QList<ClientChoice> m_choices;
  QLabel* m_text;
  QWidget* m_selectionBar;
  QLabel* m_count;
  QPushButton* m_selectAll;
  QPushButton* m_clear;
  QListView* m_list;
  QStandardItemModel* m_model;
  QLabel* m_noClients;
  kit::Button* m_cancel;
  kit::Button* m_confirm;
};

}  // namespace novaro::routines
