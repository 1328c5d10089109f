#pragma once

#include <QString>

#include "kit/SideDrawer.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;

namespace novaro {
class Clock;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class RowListView;
}  // namespace novaro::kit

namespace novaro::notifications {

class InboxListModel;
class InboxStore;

// The notification panel the bell opens: a drawer on the right with an All/Unread filter,
// the unread count and "Mark all read", then the entries the renderer knows under Today
// and Earlier. Activating an entry marks it read and, when it leads somewhere, asks for
// that screen and closes.
class InboxPanel final : public kit::SideDrawer {
  Q_OBJECT

 public:
  enum class Filter { All, Unread };

  InboxPanel(InboxStore& inbox, const i18n::Translator& translator, const Clock& clock, QWidget* anchor);
  ~InboxPanel() override;

  Filter filter() const { return m_filter; }
  void setFilter(Filter filter);

  // Marks the entry read and opens its target, as a click on it does.
  void activate(const QString& id);
  void markAllRead();

 Q_SIGNALS:
  void navigate(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void retranslate();
  void applyScheme();
  void render();
  void fitList();

  InboxStore& m_inbox;
  const i18n::Translator& m_translator;
  const Clock& m_clock;
  Filter m_filter = Filter::All;
  bool m_applyingScheme = false;

  QPushButton* m_allTab;
  QPushButton* m_unreadTab;
  QButtonGroup* m_tabs;
  QLabel* m_unreadCount;
  kit::Button* m_markAll;
  QWidget* m_bar;
  InboxListModel* m_model;
  kit::RowListView* m_list = nullptr;
  QLabel* m_empty;
  QTimer* m_tick;  // keeps the relative times current while open
};

}  // namespace novaro::notifications
