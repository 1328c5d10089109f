#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace novaro::sync {

// One page of pulled rows as the service sent it: a JSON array of objects, parsed once and
// read field by field, so that a large pull binds its values without a QJsonObject per
// row. Objects nested in lists (a routine's days, their exercises and sets) are read the
// same way through list(). Texts read from a page stay valid until another page of this
// thread is read.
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

  // A row of the page (0 .. size() - 1) or an object nested in one (from list()).
  using Node = qsizetype;
  // Nodes [first, last).
  struct Nodes {
    Node first = 0;
    Node last = 0;
    qsizetype size() const { return last - first; }
  };

  qsizetype size() const;
  bool isEmpty() const { return size() == 0; }
  // Row `row`'s "id" when it is a text, else empty.
  QString id(qsizetype row) const;
  // Fills out[i] with row `row`'s value of keys[i] (Missing when absent). Both spans have
  // the same length.
  void read(Node row, std::span<const std::string_view> keys, std::span<Field> out) const;
  // The elements of `node`'s list under `key`, as new nodes of this page; nullopt when that
  // is not a list. An element that is not an object reads as an object without fields.
  std::optional<Nodes> list(Node node, std::string_view key) const;

 private:
  struct Data;
  std::unique_ptr<Data> m_data;
};

}  // namespace novaro::sync
