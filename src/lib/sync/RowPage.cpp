#include "lib/sync/RowPage.h"

#include <simdjson.h>

#include <QJsonDocument>
#include <vector>

namespace novaro::sync {

struct RowPage::Data {
  simdjson::padded_string body;
  simdjson::dom::parser parser;
  std::vector<simdjson::dom::element> rows;
};

RowPage::RowPage() = default;
RowPage::RowPage(RowPage&&) noexcept = default;
RowPage& RowPage::operator=(RowPage&&) noexcept = default;
RowPage::~RowPage() = default;

std::optional<RowPage> RowPage::parse(const QByteArray& body) {
  auto data = std::make_unique<Data>();
  data->body = simdjson::padded_string(body.constData(), static_cast<size_t>(body.size()));
  simdjson::dom::element root;
  if (data->parser.parse(data->body).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::array array;
  if (root.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  data->rows.reserve(array.size());
  for (simdjson::dom::element row : array) data->rows.push_back(row);
  RowPage page;
  page.m_data = std::move(data);
  return page;
}

RowPage RowPage::fromArray(const QJsonArray& rows) {
  // Only sources without the raw body come here (tests, other adapters).
  auto page = parse(QJsonDocument(rows).toJson(QJsonDocument::Compact));
  return page ? std::move(*page) : RowPage();
}

qsizetype RowPage::size() const { return m_data ? static_cast<qsizetype>(m_data->rows.size()) : 0; }

QString RowPage::id(qsizetype row) const {
  Field field;
  static constexpr std::string_view key[] = {"id"};
  read(row, key, std::span<Field>(&field, 1));
  if (field.type != Field::Type::Text) return {};
  return QString::fromUtf8(field.text.data(), static_cast<qsizetype>(field.text.size()));
}

void RowPage::read(qsizetype row, std::span<const std::string_view> keys, std::span<Field> out) const {
  for (Field& field : out) field = Field{};
  simdjson::dom::object object;
  if (m_data->rows[static_cast<size_t>(row)].get_object().get(object) != simdjson::SUCCESS) return;
  // One pass over the row's fields; the first of a repeated key wins.
  for (const simdjson::dom::key_value_pair field : object) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (field.key != keys[i] || out[i].type != Field::Type::Missing) continue;
      Field& value = out[i];
      switch (field.value.type()) {
        case simdjson::dom::element_type::STRING:
          value.type = Field::Type::Text;
          value.text = field.value.get_string().value_unsafe();
          break;
        case simdjson::dom::element_type::INT64:
          value.type = Field::Type::Integer;
          value.integer = field.value.get_int64().value_unsafe();
          value.real = static_cast<double>(value.integer);
          break;
        case simdjson::dom::element_type::UINT64:
          // Beyond qint64: only its value as a number is of any use.
          value.type = Field::Type::Real;
          value.real = static_cast<double>(field.value.get_uint64().value_unsafe());
          break;
        case simdjson::dom::element_type::DOUBLE:
          value.type = Field::Type::Real;
          value.real = field.value.get_double().value_unsafe();
          break;
        case simdjson::dom::element_type::BOOL:
          value.type = Field::Type::Boolean;
          value.integer = field.value.get_bool().value_unsafe() ? 1 : 0;
          break;
        case simdjson::dom::element_type::NULL_VALUE: value.type = Field::Type::Null; break;
        default: value.type = Field::Type::Other; break;
      }
      break;
    }
  }
}

}  // namespace novaro::sync
