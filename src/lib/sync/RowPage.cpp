#include "lib/sync/RowPage.h"

#include <simdjson.h>

#include <QJsonDocument>
#include <vector>

namespace novaro::sync {

// A page keeps only its text, size and last id; the parsed form of one page at a time lives
// in this thread's scratch parser, so that pages waiting to be written cost their bytes only
// and the parser's memory is reused. It is let go when no page is left.
struct RowPage::Data {
  // The text as it came when it has simdjson's padding after its end, else a padded copy.
  QByteArray text;
  simdjson::padded_string copy;
  std::string_view body;
  // Objects found in the rows' lists: they point into the parsed form by position, which
  // parsing the same text again gives back unchanged.
  std::vector<simdjson::dom::element> nested;
  qsizetype size = 0;
  QString lastId;
  ~Data();
};

namespace {

struct Scratch {
  std::unique_ptr<simdjson::dom::parser> parser;
  const void* opened = nullptr;  // the page whose rows `rows` holds
  std::vector<simdjson::dom::element> rows;
  int pages = 0;  // pages alive on this thread
  int holds = 0;  // KeepParser objects alive on this thread
};

thread_local Scratch scratch;

// Parses `body` into the scratch parser; false when it is not a JSON array.
bool open(std::string_view body, const void* page) {
  if (scratch.opened == page && page) return true;
  scratch.opened = nullptr;
  scratch.rows.clear();
  if (!scratch.parser) scratch.parser = std::make_unique<simdjson::dom::parser>();
  simdjson::dom::element root;
  // The padding after the text was checked (or made) when the page was parsed first.
  if (scratch.parser->parse(body.data(), body.size(), false).get(root) != simdjson::SUCCESS) return false;
  simdjson::dom::array array;
  if (root.get_array().get(array) != simdjson::SUCCESS) return false;
  scratch.rows.reserve(array.size());
  for (simdjson::dom::element row : array) scratch.rows.push_back(row);
  scratch.opened = page;
  return true;
}

QString idOf(simdjson::dom::element row) {
  std::string_view id;
  if (row["id"].get_string().get(id) != simdjson::SUCCESS) return {};
  return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
}

void releaseUnused() {
  if (scratch.pages > 0 || scratch.holds > 0) return;
  scratch.opened = nullptr;
  scratch.rows = {};
  scratch.parser.reset();
}

}  // namespace

RowPage::Data::~Data() {
  if (scratch.opened == this) {
    scratch.opened = nullptr;
    scratch.rows.clear();
  }
  --scratch.pages;
  releaseUnused();
}

RowPage::KeepParser::KeepParser() { ++scratch.holds; }

RowPage::KeepParser::~KeepParser() {
  --scratch.holds;
  releaseUnused();
}

RowPage::RowPage() = default;
RowPage::RowPage(RowPage&&) noexcept = default;
RowPage& RowPage::operator=(RowPage&&) noexcept = default;
RowPage::~RowPage() = default;

std::optional<RowPage> RowPage::parse(const QByteArray& body) {
  auto data = std::make_unique<Data>();
  ++scratch.pages;
  data->text = body;  // shared, not copied (data_ptr() does not detach it)
  if (data->text.data_ptr().freeSpaceAtEnd() >= qsizetype(simdjson::SIMDJSON_PADDING)) {
    data->body = std::string_view(data->text.constData(), static_cast<size_t>(data->text.size()));
  } else {
    data->text.clear();
    data->copy = simdjson::padded_string(body.constData(), static_cast<size_t>(body.size()));
    data->body = std::string_view(data->copy.data(), data->copy.size());
  }
  if (!open(data->body, data.get())) return std::nullopt;
  data->size = static_cast<qsizetype>(scratch.rows.size());
  if (!scratch.rows.empty()) data->lastId = idOf(scratch.rows.back());
  RowPage page;
  page.m_data = std::move(data);
  return page;
}

RowPage RowPage::fromArray(const QJsonArray& rows) {
  // Only sources without the raw body come here (tests, other adapters).
  auto page = parse(QJsonDocument(rows).toJson(QJsonDocument::Compact));
  return page ? std::move(*page) : RowPage();
}

qsizetype RowPage::size() const { return m_data ? m_data->size : 0; }

QString RowPage::id(qsizetype row) const {
  if (row == size() - 1) return m_data->lastId;
  Field field;
  static constexpr std::string_view key[] = {"id"};
  read(row, key, std::span<Field>(&field, 1));
  if (field.type != Field::Type::Text) return {};
  return QString::fromUtf8(field.text.data(), static_cast<qsizetype>(field.text.size()));
}

namespace {

// Node `node` of a page (its text, `size` rows and `nested` objects), opened in the scratch
// parser; false when there is none.
bool element(std::string_view body, const void* page, qsizetype size,
             const std::vector<simdjson::dom::element>& nested, qsizetype node, simdjson::dom::element& out) {
  // The text parsed once already; only a broken parser state could fail here.
  if (!open(body, page) || node < 0) return false;
  if (node < size) {
    out = scratch.rows[static_cast<size_t>(node)];
    return true;
  }
  const auto index = static_cast<size_t>(node - size);
  if (index >= nested.size()) return false;
  out = nested[index];
  return true;
}

}  // namespace

std::optional<RowPage::Nodes> RowPage::list(Node node, std::string_view key) const {
  simdjson::dom::element parent;
  if (!m_data || !element(m_data->body, m_data.get(), size(), m_data->nested, node, parent)) return std::nullopt;
  simdjson::dom::object object;
  simdjson::dom::array array;
  if (parent.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  // The first of a repeated key wins, as in read().
  for (const simdjson::dom::key_value_pair field : object) {
    if (field.key != key) continue;
    if (field.value.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
    Nodes nodes;
    nodes.first = size() + static_cast<qsizetype>(m_data->nested.size());
    for (simdjson::dom::element item : array) m_data->nested.push_back(item);
    nodes.last = size() + static_cast<qsizetype>(m_data->nested.size());
    return nodes;
  }
  return std::nullopt;
}

void RowPage::read(Node row, std::span<const std::string_view> keys, std::span<Field> out) const {
  for (Field& field : out) field = Field{};
  simdjson::dom::element node;
  if (!m_data || !element(m_data->body, m_data.get(), size(), m_data->nested, row, node)) return;
  simdjson::dom::object object;
  if (node.get_object().get(object) != simdjson::SUCCESS) return;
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
