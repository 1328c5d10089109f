/*
 * A modal checklist for handing one routine to several clients at once. openFor fills a
 * QStandardItemModel with one checkable row per client, with the client id kept under
 * Qt::UserRole. The selection is never stored separately: it is read back from the check states
 * each time. Clicks in the list reach updateState through itemChanged. Code that changes check
 * states blocks the model's signals, then repaints and calls updateState itself. Confirm emits
 * confirmed with the checked ids. setBusy locks the controls and stops close requests for the
 * length of a run. Closing empties both the rows and the stored choices.
 */
#include "routines/BulkAssignDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Theme.h"

namespace novaro::routines {

BulkAssignDialog::BulkAssignDialog(QWidget* anchor, const i18n::Translator& translator)
    : kit::Modal(anchor, QString(), Size::Md), m_translator(translator) {
  setObjectName(QStringLiteral("bulkAssignOverlay"));
  m_text = new QLabel;
  m_text->setProperty("kitText", QStringLiteral("secondary"));
  m_text->setWordWrap(true);
  addContent(m_text);

  m_selectionBar = new QWidget;
  auto* bar = new QHBoxLayout(m_selectionBar);
  bar->setContentsMargins(0, 0, 0, 0);
  m_count = new QLabel;
  m_count->setObjectName(QStringLiteral("selectedCountLabel"));
  m_count->setProperty("kitText", QStringLiteral("body"));
  m_selectAll = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm);
  m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
  m_clear = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm);
  m_clear->setObjectName(QStringLiteral("clearSelectionButton"));
  bar->addWidget(m_count, 1);
  bar->addWidget(m_selectAll);
  bar->addWidget(m_clear);
  addContent(m_selectionBar);

  m_model = new QStandardItemModel(this);
  m_list = new QListView;
  m_list->setObjectName(QStringLiteral("clientChecklistView"));
  m_list->setModel(m_model);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setMinimumHeight(kit::rem(12));
  addContent(m_list);
  m_noClients = new QLabel;
  m_noClients->setObjectName(QStringLiteral("noClientsLabel"));
  m_noClients->setProperty("kitText", QStringLiteral("secondary"));
  addContent(m_noClients);

  m_cancel = new kit::Button(QString(), kit::Button::Variant::Secondary);
  m_cancel->setObjectName(QStringLiteral("bulkCancelButton"));
  m_confirm = new kit::Button(QString(), kit::Button::Variant::Primary);
  m_confirm->setObjectName(QStringLiteral("bulkConfirmButton"));
  addFooterWidget(m_cancel);
  addFooterWidget(m_confirm);

  connect(m_cancel, &QPushButton::clicked, this, &Overlay::requestClose);
  // This repeats the checks that updateState applies to the button, so a click while busy or with
  // nothing checked emits nothing.
  connect(m_confirm, &QPushButton::clicked, this, [this] {
    if (!m_busy && !selection().isEmpty()) Q_EMIT confirmed(selection());
  });
  connect(m_selectAll, &QPushButton::clicked, this, &BulkAssignDialog::selectAll);
  connect(m_clear, &QPushButton::clicked, this, &BulkAssignDialog::clearSelection);
  connect(m_model, &QStandardItemModel::itemChanged, this, &BulkAssignDialog::updateState);
  connect(this, &Overlay::closed, this, [this] {
    // The selection never outlives the dialog.
    const QSignalBlocker blocker(m_model);
    // m_choices is emptied as well, so selectAll after a close has no ids to check.
    m_model->clear();
    m_choices.clear();
  });
}

// Every text is set again on each open, so a language change shows at the next open without any
// extra call.
void BulkAssignDialog::openFor(Mode mode, const QList<ClientChoice>& choices) {
  m_mode = mode;
  m_choices = choices;
  const i18n::Translator& tr = m_translator;
  setTitle(tr.t(mode == Mode::Copy ? QStringLiteral("routine.actions.copyToClient")
                                   : QStringLiteral("routine.actions.assign")));
  setCloseLabel(tr.t(QStringLiteral("common.close")));
  m_text->setText(tr.t(QStringLiteral("bulkAssign.everyoneGetsCopy")));
  m_selectAll->setText(tr.t(QStringLiteral("bulkAssign.selectAll")));
  m_clear->setText(tr.t(QStringLiteral("bulkAssign.clearSelection")));
  m_noClients->setText(tr.t(QStringLiteral("routine.actions.noClients")));
  m_cancel->setText(tr.t(QStringLiteral("common.cancel")));
  {
    // With signals blocked, appending checkable rows fires no itemChanged for each row;
    // updateState runs once further down instead.
    const QSignalBlocker blocker(m_model);
    m_model->clear();
    for (const ClientChoice& choice : choices) {
      auto* item = new QStandardItem(choice.name);
      item->setData(choice.id, Qt::UserRole);
      item->setCheckable(true);
      item->setCheckState(Qt::Unchecked);
      item->setEditable(false);
      m_model->appendRow(item);
    }
  }
  // With no clients, only the no-clients label shows, and updateState leaves confirm disabled
  // because the count is 0.
  const bool any = !choices.isEmpty();
  m_selectionBar->setVisible(any);
  m_list->setVisible(any);
  m_noClients->setVisible(!any);
  // This clears a busy state left over from an earlier run, which re-enables the list and the
  // links and allows closing again.
  setBusy(false);
  updateState();
  open();
}

// The ids follow the model's row order, which is the order of the choices: with choices A, B, C
// and C then A checked, the result is [A, C].
QStringList BulkAssignDialog::selection() const {
  QStringList ids;
  for (int row = 0; row < m_model->rowCount(); ++row) {
    const QStandardItem* item = m_model->item(row);
    if (item->checkState() == Qt::Checked) ids.append(item->data(Qt::UserRole).toString());
  }
  return ids;
}

// Ids that match no row are ignored, and every row whose id is not listed is unchecked.
void BulkAssignDialog::setSelection(const QStringList& ids) {
  {
    const QSignalBlocker blocker(m_model);
    for (int row = 0; row < m_model->rowCount(); ++row) {
      QStandardItem* item = m_model->item(row);
      item->setCheckState(ids.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
  }
  // The signals were blocked, so the view heard of no data change and needs a repaint.
  m_list->viewport()->update();
  updateState();
}

// This goes through selection and setSelection, so toggling B on [A, C] gives [A, C, B], and the
// rows are then checked again in model order.
void BulkAssignDialog::toggle(const QString& clientId) {
  QStringList ids = selection();
  if (ids.contains(clientId))
    ids.removeAll(clientId);
  else
    ids.append(clientId);
  setSelection(ids);
}

// m_choices and the rows are both set from the same list in openFor, so this checks every row.
void BulkAssignDialog::selectAll() {
  QStringList ids;
  for (const ClientChoice& choice : m_choices) ids.append(choice.id);
  setSelection(ids);
}

void BulkAssignDialog::clearSelection() { setSelection({}); }

void BulkAssignDialog::setBusy(bool busy) {
  m_busy = busy;
  m_list->setEnabled(!busy);
  m_selectAll->setEnabled(!busy);
  m_clear->setEnabled(!busy);
  m_confirm->setLoading(busy);
  // The dialog stays while the run goes on.
  setClosesOnRequest(!busy);
  updateState();
}

void BulkAssignDialog::updateState() {
  const auto count = selection().size();
  // The count is passed as a named value for the translation, so 3 checked gives the
  // "selectedCount" and "assignTo" texts filled in with 3.
  m_count->setText(m_translator.t(QStringLiteral("bulkAssign.selectedCount"), {{QStringLiteral("count"), count}}));
  m_confirm->setText(m_translator.t(QStringLiteral("bulkAssign.assignTo"), {{QStringLiteral("count"), count}}));
  // While busy, the enabled state is left alone. When setBusy(false) calls this, confirm is
  // enabled again only if something is checked.
  if (!m_busy) m_confirm->setEnabled(count > 0);
}

}  // namespace novaro::routines
