#pragma once

#include <QString>
#include <QWidget>

#include "clients/DashboardModel.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace novaro::kit {
class Card;
class RowListView;
}  // namespace novaro::kit

namespace novaro::clients {

class DashboardModel;

// "/": the greeting, the active clients who need attention and why, the three overview
// figures and the latest clients and routines. Reads only the local stores, so it works
// offline; the attention list is one pass over all active clients, never a read per client.
// The decisions live in DashboardModel; this view draws what it holds.
class DashboardScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit DashboardScreen(DashboardDeps deps, QWidget* parent = nullptr);
  ~DashboardScreen() override;

  const AttentionResult& attention() const;
  DashboardModel& model() { return *m_model; }

  // Runs the attention computation again (what "Try Again" does).
  void retryAttention();

 Q_SIGNALS:
  void navigate(const QString& path);
  // After every render of the attention card.
  void attentionRendered();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyScheme();
  void render();
  void renderTexts();
  void renderGreeting();
  void renderAttention();
  void renderFigures();
  void renderLatest();
  QString tx(const char* key, const QVariantMap& values = {}) const;

  const i18n::Translator& m_translator;
  DashboardModel* m_model;
  bool m_applyingScheme = false;

  QLabel* m_heading;
  QLabel* m_subtitle;
  kit::Card* m_attentionCard;
  QLabel* m_attentionTitle;
  QLabel* m_attentionIcon;
  QWidget* m_attentionBody;
  QVBoxLayout* m_attentionLayout;  // the placeholder, error or all-good line
  kit::RowListView* m_attentionList = nullptr;
  QWidget* m_figures;
  QHBoxLayout* m_figuresLayout;
  kit::Card* m_clientsCard;
  kit::Card* m_routinesCard;
  QLabel* m_clientsTitle;
  QLabel* m_routinesTitle;
  QWidget* m_clientsViewAll;
  QWidget* m_routinesViewAll;
  QWidget* m_clientsBody;
  QWidget* m_routinesBody;
};

}  // namespace novaro::clients
