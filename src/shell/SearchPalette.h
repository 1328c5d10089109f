#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "shell/search_palette.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Input;
}

namespace novaro::shell {

class SearchEntrySource;

// The search dialog over a dimmed backdrop: a query field, results grouped as clients,
// routines and actions, moved through with Up and Down and run with Enter or a click.
class SearchPalette final : public QWidget {
  Q_OBJECT

 public:
  SearchPalette(const i18n::Translator& translator, QList<const SearchEntrySource*> sources, QWidget* parent);

  // Clears the query, takes the entries of this moment, selects the first and focuses the field.
  void open();
  void close();
  bool isOpen() const { return isVisible(); }

  QList<PaletteEntry> results() const { return m_results; }
  std::optional<int> selected() const { return m_selected; }
  kit::Input* queryInput() const { return m_query; }

 Q_SIGNALS:
  void navigate(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void retranslate();
  void refilter();
  void rebuildRows();
  void select(std::optional<int> index);
  void runSelected();
  void runAt(int index);
  void place();

  const i18n::Translator& m_translator;
  QList<const SearchEntrySource*> m_sources;
  QWidget* m_panel;
  kit::Input* m_query;
  QLabel* m_escHint;
  QScrollArea* m_scroll;
  QWidget* m_list = nullptr;
  QLabel* m_empty;
  QList<PaletteEntry> m_entries;
  QList<PaletteEntry> m_results;
  QList<QWidget*> m_rows;
  std::optional<int> m_selected;
};

}  // namespace novaro::shell
