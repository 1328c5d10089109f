#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace novaro::kit {

// A text field with an optional label above and an error below, and a clear
// button inside it. The clear button is offered for plain kinds of text only;
// it shows while the field holds a value, is editable, and has the focus or the
// pointer, and it never takes the focus itself.
class Input : public QWidget {
  Q_OBJECT

 public:
  enum class Type { Text, Search, Email, Tel, Url, Password, Number };

  explicit Input(const QString& label = {}, Type type = Type::Text, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return m_edit; }
  QToolButton* clearButton() const { return m_clear; }
  Type type() const { return m_type; }

  // The given id, else the label lower-cased with every run of blanks as "-".
  QString fieldId() const;
  void setFieldId(const QString& id);
  static QString idFromLabel(const QString& label);

  // An empty text removes the error.
  void setError(const QString& error);
  QString error() const;

  void setClearable(bool clearable);
  // The clear button's accessible name; an empty label offers no clear button.
  void setClearLabel(const QString& label);
  // Whether this kind of field offers a clear button at all.
  bool offersClear() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateClearButton();
  void placeClearButton();

  Type m_type;
  QString m_id;
  QLabel* m_label;
  QLineEdit* m_edit;
  QLabel* m_error;
  QToolButton* m_clear;
  bool m_clearable = true;
  QString m_clearLabel = QStringLiteral("Clear text");
};

}  // namespace novaro::kit
