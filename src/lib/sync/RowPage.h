#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace novaro::sync {

// One page of pulled rows as the service sent it: a JSON array of flat objects, parsed once
// and read field by field, so that a large pull binds its values without a QJsonObject per
// row. Texts read from a page stay valid until another page of this thread is read.
class RowPage final {
 public:
  struct Field {
    enum class Type { Missing, Null, Text, Integer, Real, Boolean, Other };
    Type type = Type::Missing;
    std::string_view text;  // UTF-8, unescaped (Text)
    qint64 integer = 0;     // Integer, Boolean (0 or 1)
    double real = 0;        // Real
  };

  // While one lives, this thread's parser keeps its memory between pages (a pull of many
  // pages); without one it is let go with the last page.
  class KeepParser final {
   public:
    KeepParser();
    ~KeepParser();
    KeepParser(const KeepParser&) = delete;
    KeepParser& operator=(const KeepParser&) = delete;
  };

  RowPage();
  RowPage(RowPage&&) noexcept;
  RowPage& operator=(RowPage&&) noexcept;
  RowPage(const RowPage&) = delete;
  RowPage& operator=(const RowPage&) = delete;
  ~RowPage();

  // The page in `body`, or nullopt when it is not a JSON array (an object, a scalar, broken
  // JSON). A row that is not an object reads as a row without fields.
  static std::optional<RowPage> parse(const QByteArray& body);
  // The same rows from already decoded JSON (sources that hold them that way).
  static RowPage fromArray(const QJsonArray& rows);

  qsizetype size() const;
  bool isEmpty() const { return size() == 0; }
  // Row `row`'s "id" when it is a text, else empty.
  QString id(qsizetype row) const;
  // Fills out[i] with row `row`'s value of keys[i] (Missing when absent). Both spans have
  // the same length.
  void read(qsizetype row, std::span<const std::string_view> keys, std::span<Field> out) const;

 private:
  struct Data;
  std::unique_ptr<Data> m_data;
};

}  // namespace novaro::sync
