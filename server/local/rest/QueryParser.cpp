/*
 * Parses a table request's query string and Prefer header into ParsedQuery and Preferences.
 * decodeQuery turns raw bytes into decoded key/value pairs. parseQuery then routes each pair by
 * key: select goes to the recursive-descent SelectParser, columns and on_conflict become name
 * lists, and any other key is split on top-level dots into an embed path and a final name that
 * picks order, limit, offset, a logic tree or a column filter. All syntax errors leave through
 * fail, which throws RestError with the whole offending text in its message. readQuoted and
 * splitTopLevel share one quoting rule: inside double quotes a backslash escapes the next
 * character.
 */
#include "rest/QueryParser.h"

#include "rest/RestError.h"

namespace novaro::local::rest {

namespace {

const QString kNotPrefix = QStringLiteral("not.");

// The message has the form "failed to parse <what> (<text>)", wrapped in literal double quotes;
// details explains the specific problem.
[[noreturn]] void fail(const QString& what, const QString& text, const QString& details) {
  throw RestError::badParameter(QStringLiteral("\"failed to parse ") + what + QStringLiteral(" (") + text +
                                    QStringLiteral(")\""),
                                details);
}

// Reads a double-quoted token at s[pos] ('"' expected); a backslash escapes the next character.
QString readQuoted(const QString& s, qsizetype& pos, const QString& what) {
  QString out;
  // Precondition: s[pos] is the opening quote. On return, pos sits just past the closing quote, so
  // callers can check what follows.
  ++pos;  // opening quote
  while (pos < s.size()) {
    const QChar c = s[pos];
    // A backslash that is the last character is kept literally and ends the loop, which leads to
    // the unterminated-quote error. For the input "a\"b" in quotes, the result is a"b.
    if (c == u'\\' && pos + 1 < s.size()) {
      out += s[pos + 1];
      pos += 2;
      continue;
    }
    if (c == u'"') {
      ++pos;
      return out;
    }
    out += c;
    ++pos;
  }
  fail(what, s, QStringLiteral("unterminated double quote"));
}

// Splits on `sep` at parenthesis depth 0 and outside double quotes.
QStringList splitTopLevel(const QString& s, QChar sep) {
  // Quoted runs, escapes included, are copied verbatim with their quotes, so callers must unquote
  // the parts themselves. Example: splitting "a.eq.1,or(b.gt.2,c.lt.3)" on ',' gives "a.eq.1" and
  // "or(b.gt.2,c.lt.3)".
  QStringList parts;
  QString current;
  int depth = 0;
  bool quoted = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (quoted) {
      current += c;
      if (c == u'\\' && i + 1 < s.size()) {
        current += s[++i];
      } else if (c == u'"') {
        quoted = false;
      }
      continue;
    }
    // The opening quote is not a separator, so it is still appended below as part of the current
    // text.
    if (c == u'"') quoted = true;
    if (c == u'(') ++depth;
    if (c == u')') --depth;
    if (c == sep && depth == 0) {
      parts.append(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // The final part is appended even when it is empty. So "" yields one empty part and "a," yields
  // "a" and "".
  parts.append(current);
  return parts;
}

// Text is unquoted only when it both starts and ends with '"'. "\"a\"b\"" stops reading after a at
// position 3, not the end, so it fails.
QString unquoteIfQuoted(const QString& s, const QString& what) {
  if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"')) {
    qsizetype pos = 0;
    const QString out = readQuoted(s, pos, what);
    if (pos != s.size()) fail(what, s, QStringLiteral("unexpected text after a closing double quote"));
    return out;
  }
  return s;
}

// Ends an unquoted name in the select parser; '.' is not among these, so select names may contain
// dots.
bool isDelimiter(QChar c) {
  return c == u',' || c == u'(' || c == u')' || c == u'!' || c == u':' || c == u'"';
}

struct OpName {
  const char* name;
  Op op;
};
// opFromName scans this table in order and matches names exactly and case-sensitively.
constexpr OpName kOps[] = {
    {"eq", Op::Eq},       {"neq", Op::Neq},       {"gt", Op::Gt},         {"gte", Op::Gte},
    {"lt", Op::Lt},       {"lte", Op::Lte},       {"like", Op::Like},     {"ilike", Op::Ilike},
    {"match", Op::Match}, {"imatch", Op::Imatch}, {"in", Op::In},         {"is", Op::Is},
    {"isdistinct", Op::IsDistinct},               {"cs", Op::Cs},         {"cd", Op::Cd},
    {"ov", Op::Ov},       {"sl", Op::Sl},         {"sr", Op::Sr},         {"nxr", Op::Nxr},
    {"nxl", Op::Nxl},     {"adj", Op::Adj},       {"fts", Op::Fts},       {"plfts", Op::Plfts},
    {"phfts", Op::Phfts}, {"wfts", Op::Wfts},
};

std::optional<Op> opFromName(const QString& name) {
  for (const auto& o : kOps)
    if (name == QLatin1String(o.name)) return o.op;
  return std::nullopt;
}

// Only these comparisons accept an (any) or (all) modifier, as in eq(any).{1,2}.
bool takesQuantifier(Op op) {
  switch (op) {
    case Op::Eq: case Op::Neq: case Op::Gt: case Op::Gte: case Op::Lt: case Op::Lte:
    case Op::Like: case Op::Ilike: case Op::Match: case Op::Imatch:
      return true;
    default:
      return false;
  }
}

// These operators take their modifier as a language instead, as in fts(english).cat.
bool isFts(Op op) { return op == Op::Fts || op == Op::Plfts || op == Op::Phfts || op == Op::Wfts; }

// The list must be parenthesised, and "()" gives an empty list. "(1,\"a,b\",3)" gives 1, "a,b" and
// 3. Unquoted elements are kept as written, spaces included.
QStringList parseInList(const QString& text, const QString& whole) {
  if (!text.startsWith(u'(') || !text.endsWith(u')'))
    fail(QStringLiteral("filter"), whole, QStringLiteral("an in list is written as (a,b,c)"));
  const QString inner = text.mid(1, text.size() - 2);
  QStringList out;
  if (inner.isEmpty()) return out;
  qsizetype pos = 0;
  while (true) {
    QString item;
    if (pos < inner.size() && inner[pos] == u'"') {
      item = readQuoted(inner, pos, QStringLiteral("filter"));
      // After a quoted element, only a comma or the end of the list may follow.
      if (pos < inner.size() && inner[pos] != u',')
        fail(QStringLiteral("filter"), whole, QStringLiteral("expected ',' after a quoted list element"));
    } else {
      while (pos < inner.size() && inner[pos] != u',') {
        if (inner[pos] == u'(' || inner[pos] == u')' || inner[pos] == u'"')
          fail(QStringLiteral("filter"), whole,
               QStringLiteral("list elements holding , ( ) or \" must be double-quoted"));
        item += inner[pos++];
      }
    }
    out.append(item);
    // The loop stops only at the end of the list, so a trailing comma adds an empty last element:
    // "(1,)" gives "1" and "".
    if (pos >= inner.size()) break;
    ++pos;  // ','
  }
  return out;
}

// Declared ahead because tree bodies and tree elements parse each other recursively.
Filter parseTreeElement(const QString& element, const QString& whole);

Filter parseTreeBody(bool isOr, bool negated, const QString& body, const QString& whole) {
  if (!body.startsWith(u'(') || !body.endsWith(u')'))
    fail(QStringLiteral("logic tree"), whole, QStringLiteral("a logic tree is written as (cond,cond,...)"));
  Filter tree;
  tree.kind = isOr ? Filter::Kind::Or : Filter::Kind::And;
  tree.negated = negated;
  const QString inner = body.mid(1, body.size() - 2);
  // A blank tree such as "( )" is refused. Each non-blank top-level element becomes one child.
  if (inner.trimmed().isEmpty()) fail(QStringLiteral("logic tree"), whole, QStringLiteral("empty logic tree"));
  for (const QString& element : splitTopLevel(inner, u',')) tree.children.push_back(parseTreeElement(element, whole));
  return tree;
}

Filter parseTreeElement(const QString& element, const QString& whole) {
  QString e = element.trimmed();
  bool negated = false;
  QString probe = e;
  // Only the probe loses the "not." prefix. e keeps it, so comparing the two lengths below tells
  // whether the prefix was there.
  if (probe.startsWith(kNotPrefix)) probe = probe.mid(4);
  for (const char* kw : {"and(", "or("}) {
    if (probe.startsWith(QLatin1String(kw))) {
      negated = probe.size() != e.size();
      const bool isOr = kw[0] == 'o';
      // Example: "not.or(a.eq.1,b.eq.2)" gives a negated Or whose body is probe.mid(2),
      // "(a.eq.1,b.eq.2)". For and(, the body starts at offset 3.
      return parseTreeBody(isOr, negated, probe.mid(isOr ? 2 : 3), whole);
    }
  }
  // field.op.value; the field may be quoted.
  qsizetype pos = 0;
  Field field;
  // A quoted field name ends at its closing quote and takes no JSON path. An unquoted one runs to
  // the first dot and may carry arrows, as in "meta->>color.eq.red".
  if (e.startsWith(u'"')) {
    field.name = readQuoted(e, pos, QStringLiteral("logic tree"));
  } else {
    while (pos < e.size() && e[pos] != u'.') ++pos;
    field = parseField(e.left(pos));
  }
  if (pos >= e.size() || e[pos] != u'.')
    fail(QStringLiteral("logic tree"), whole, QStringLiteral("expected field.operator.value in '") + e + QStringLiteral("'"));
  Filter f = parseFilter(field, e.mid(pos + 1));
  // Inside a tree, a plain value may be double-quoted to hold commas or parentheses: name.eq."a,b"
  // gives a,b. In-lists and is keywords are already handled by parseFilter.
  if (f.op != Op::In && f.op != Op::Is) f.value = unquoteIfQuoted(f.value, QStringLiteral("logic tree"));
  return f;
}

// The value is trimmed first. "10" gives 10, while "-1" or "1.5" fail, so a returned optional
// always holds a value.
std::optional<qint64> parseCount(const QString& key, const QString& value) {
  bool ok = false;
  const qint64 n = value.trimmed().toLongLong(&ok);
  if (!ok || n < 0) fail(key, value, QStringLiteral("expected a non-negative whole number"));
  return n;
}

}  // namespace

QList<QPair<QString, QString>> decodeQuery(const QByteArray& rawQuery) {
  QList<QPair<QString, QString>> out;
  // Empty pieces, such as those made by "&&", are skipped. A piece without '=' gets an empty
  // value, and only the first '=' splits, so "x=a=b" gives x and "a=b".
  for (const QByteArray& piece : rawQuery.split('&')) {
    if (piece.isEmpty()) continue;
    const qsizetype eq = piece.indexOf('=');
    QByteArray key = eq < 0 ? piece : piece.left(eq);
    QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
    // '+' is turned into a blank before percent-decoding. So "1+2" gives "1 2", while "%2B"
    // survives as '+'.
    key.replace('+', ' ');
    value.replace('+', ' ');
    out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
  }
  return out;
}

// Example: "meta->size->>color" gives name meta, then step size (JSON) and step color (as text).
// Unquoted names and keys are trimmed and end at the next "->".
Field parseField(const QString& raw) {
  const QString text = raw.trimmed();
  Field f;
  qsizetype pos = 0;
  if (text.startsWith(u'"')) {
    f.name = readQuoted(text, pos, QStringLiteral("field"));
  } else {
    while (pos < text.size() && !text.mid(pos).startsWith(QLatin1String("->"))) ++pos;
    f.name = text.left(pos).trimmed();
  }
  if (f.name.isEmpty()) fail(QStringLiteral("field"), raw, QStringLiteral("empty column name"));
  while (pos < text.size()) {
    // After a name, only arrows may follow. A quoted name followed by other text fails here.
    if (!text.mid(pos).startsWith(QLatin1String("->")))
      fail(QStringLiteral("field"), raw, QStringLiteral("expected -> or ->> in a JSON path"));
    JsonStep step;
    pos += 2;
    if (pos < text.size() && text[pos] == u'>') {
      step.asText = true;
      ++pos;
    }
    if (pos < text.size() && text[pos] == u'"') {
      step.key = readQuoted(text, pos, QStringLiteral("field"));
    } else {
      const qsizetype start = pos;
      while (pos < text.size() && !text.mid(pos).startsWith(QLatin1String("->"))) ++pos;
      step.key = text.mid(start, pos - start).trimmed();
    }
    if (step.key.isEmpty()) fail(QStringLiteral("field"), raw, QStringLiteral("empty key in a JSON path"));
    f.path.append(step);
  }
  return f;
}

namespace {

// A recursive-descent parser with a cursor m_pos over m_s. at() skips whitespace before testing,
// but atText() does not.
class SelectParser {
 public:
  explicit SelectParser(const QString& text) : m_s(text) {}

  QList<SelectItem> parseAll() {
    QList<SelectItem> items = parseItems();
    skipSpace();
    // Any leftover text, such as an extra ')', is an error once the items are parsed.
    if (m_pos != m_s.size()) error(QStringLiteral("unexpected '") + m_s[m_pos] + QStringLiteral("'"));
    return items;
  }

 private:
  [[noreturn]] void error(const QString& details) const { fail(QStringLiteral("select parameter"), m_s, details); }

  void skipSpace() {
    while (m_pos < m_s.size() && m_s[m_pos].isSpace()) ++m_pos;
  }
  bool at(QChar c) {
    skipSpace();
    return m_pos < m_s.size() && m_s[m_pos] == c;
  }
  bool atText(QLatin1String t) const { return m_s.mid(m_pos).startsWith(t); }

  // Reads comma-separated items until no comma follows. It is used at the top level and inside an
  // embed, where the caller checks the closing ')'.
  QList<SelectItem> parseItems() {
    QList<SelectItem> items;
    while (true) {
      items.append(parseItem());
      if (at(u',')) {
        ++m_pos;
        continue;
      }
      return items;
    }
  }

  // A name: quoted, or everything up to a delimiter or a JSON arrow.
  QString name() {
    skipSpace();
    // Unquoted names stop at a delimiter or an arrow, so "alias:col", "col::type" and "rel(...)"
    // all end the name at the right spot.
    if (m_pos < m_s.size() && m_s[m_pos] == u'"') return readQuoted(m_s, m_pos, QStringLiteral("select parameter"));
    const qsizetype start = m_pos;
    while (m_pos < m_s.size() && !isDelimiter(m_s[m_pos]) && !atText(QLatin1String("->"))) ++m_pos;
    return m_s.mid(start, m_pos - start).trimmed();
  }

  SelectItem parseItem() {
    SelectItem item;
    skipSpace();
    if (atText(QLatin1String("..."))) error(QStringLiteral("spread embedding is not supported"));
    if (at(u'*')) {
      ++m_pos;
      return item;
    }
    QString first = name();
    if (first.isEmpty()) error(QStringLiteral("expected a column or relation name"));
    // A single ':' introduces an alias, while "::" is left for the cast. "n:name::text" gives
    // alias n, column name and cast text.
    if (at(u':') && !atText(QLatin1String("::"))) {
      ++m_pos;
      item.alias = first;
      first = name();
      if (first.isEmpty()) error(QStringLiteral("expected a name after the alias '") + item.alias + QStringLiteral("'"));
    }
    if (at(u'!') || at(u'(')) {
      item.kind = SelectItem::Kind::Embed;
      item.relation = first;
      // "!inner" and "!left" set the join type, and a later one overrides an earlier one. The
      // first other name becomes the foreign-key hint; a second hint or an empty name fails. For
      // "author:users!fk_author!inner(id,name)" the result is alias author, relation users, hint
      // fk_author, an inner join and children id and name.
      while (at(u'!')) {
        ++m_pos;
        const QString h = name();
        if (h == QLatin1String("inner")) item.inner = true;
        else if (h == QLatin1String("left")) item.inner = false;
        else if (!h.isEmpty() && item.hint.isEmpty()) item.hint = h;
        else error(QStringLiteral("bad embed hint '") + h + QStringLiteral("'"));
      }
      if (!at(u'(')) error(QStringLiteral("expected '(' after the embedded resource '") + first + QStringLiteral("'"));
      ++m_pos;
      if (at(u')')) {
        ++m_pos;  // "rel()" embeds nothing but still joins
        return item;
      }
      item.children = parseItems();
      if (!at(u')')) error(QStringLiteral("expected ')' closing '") + first + QStringLiteral("'"));
      ++m_pos;
      return item;
    }
    item.kind = SelectItem::Kind::Column;
    item.field.name = first;
    // Arrows may chain, and "->>" marks a step read as text, as in "meta->>color".
    while (atText(QLatin1String("->"))) {
      JsonStep step;
      m_pos += 2;
      if (m_pos < m_s.size() && m_s[m_pos] == u'>') {
        step.asText = true;
        ++m_pos;
      }
      step.key = name();
      if (step.key.isEmpty()) error(QStringLiteral("empty key in a JSON path"));
      item.field.path.append(step);
    }
    skipSpace();
    // The cast comes after any JSON path, as in "meta->>size::int".
    if (atText(QLatin1String("::"))) {
      m_pos += 2;
      item.cast = name();
      if (item.cast.isEmpty()) error(QStringLiteral("expected a type after '::'"));
    }
    return item;
  }

  // A reference: the parser must not outlive the string it was built with.
  const QString& m_s;
  qsizetype m_pos = 0;
};

}  // namespace

QList<SelectItem> parseSelect(const QString& text) {
  // A blank select means a single star item, the same default parseQuery starts with.
  if (text.trimmed().isEmpty()) return {SelectItem{}};
  return SelectParser(text).parseAll();
}

Filter parseFilter(const Field& field, const QString& whole) {
  Filter f;
  f.field = field;
  QString v = whole;
  // Example: "not.eq(any).{1,2}" gives negated, op eq, quantifier Any and value "{1,2}".
  if (v.startsWith(kNotPrefix)) {
    f.negated = true;
    v = v.mid(4);
  }
  // The split is at the first dot only, so the value may hold dots: "eq.1.5" gives value "1.5".
  const qsizetype dot = v.indexOf(u'.');
  if (dot < 0) fail(QStringLiteral("filter"), whole, QStringLiteral("expected operator.value"));
  QString opText = v.left(dot);
  const QString rest = v.mid(dot + 1);
  QString arg;
  if (const qsizetype paren = opText.indexOf(u'('); paren >= 0) {
    if (!opText.endsWith(u')')) fail(QStringLiteral("filter"), whole, QStringLiteral("unclosed operator modifier"));
    // Takes the text between '(' and the final ')'. An empty modifier such as "eq()" is ignored
    // below.
    arg = opText.mid(paren + 1, opText.size() - paren - 2);
    opText = opText.left(paren);
  }
  const auto op = opFromName(opText);
  if (!op) fail(QStringLiteral("filter"), whole, QStringLiteral("unknown operator '") + opText + QStringLiteral("'"));
  f.op = *op;
  if (!arg.isEmpty()) {
    if (isFts(f.op)) {
      f.language = arg;
    } else if (takesQuantifier(f.op) && (arg == QLatin1String("any") || arg == QLatin1String("all"))) {
      f.quantifier = arg == QLatin1String("any") ? Quantifier::Any : Quantifier::All;
    } else {
      fail(QStringLiteral("filter"), whole, QStringLiteral("bad operator modifier '") + arg + QStringLiteral("'"));
    }
  }
  switch (f.op) {
    case Op::In:
      f.values = parseInList(rest, whole);
      break;
    case Op::Is: {
      const QString k = rest.toLower();
      if (k != QLatin1String("null") && k != QLatin1String("not_null") && k != QLatin1String("true") &&
          k != QLatin1String("false") && k != QLatin1String("unknown"))
        fail(QStringLiteral("filter"), whole, QStringLiteral("is takes null, not_null, true, false or unknown"));
      // The keyword is matched case-insensitively and stored lower-cased, so "NULL" gives "null".
      f.value = k;
      break;
    }
    default:
      f.value = rest;
  }
  return f;
}

Filter parseLogicTree(bool isOr, bool negated, const QString& value) {
  // The trimmed value is parsed, but the untrimmed one appears in error messages.
  return parseTreeBody(isOr, negated, value.trimmed(), value);
}

QList<OrderTerm> parseOrder(const QString& text) {
  QList<OrderTerm> out;
  for (const QString& term : splitTopLevel(text, u',')) {
    // The split on '.' respects quotes, so "\"a.b\".desc" keeps a.b as the field. Later modifiers
    // override earlier ones. "name.desc.nullslast,id" gives name descending with nulls last, then
    // id ascending with nullsFirst unset.
    const QStringList parts = splitTopLevel(term.trimmed(), u'.');
    if (parts.isEmpty() || parts[0].trimmed().isEmpty())
      fail(QStringLiteral("order"), text, QStringLiteral("empty order term"));
    OrderTerm t;
    t.field = parseField(parts[0]);
    for (qsizetype i = 1; i < parts.size(); ++i) {
      const QString m = parts[i].trimmed();
      if (m == QLatin1String("asc")) t.descending = false;
      else if (m == QLatin1String("desc")) t.descending = true;
      else if (m == QLatin1String("nullsfirst")) t.nullsFirst = true;
      else if (m == QLatin1String("nullslast")) t.nullsFirst = false;
      else fail(QStringLiteral("order"), text, QStringLiteral("unknown order modifier '") + m + QStringLiteral("'"));
    }
    out.append(t);
  }
  return out;
}

QStringList parseNameList(const QString& text) {
  QStringList out;
  for (const QString& part : splitTopLevel(text, u',')) {
    // "id,\"full name\"" gives id and full name. A trailing comma makes an empty part, which
    // fails.
    const QString name = unquoteIfQuoted(part.trimmed(), QStringLiteral("columns"));
    if (name.isEmpty()) fail(QStringLiteral("columns"), text, QStringLiteral("empty column name"));
    out.append(name);
  }
  return out;
}

ParsedQuery parseQuery(const QList<QPair<QString, QString>>& params) {
  ParsedQuery q;
  q.select = {SelectItem{}};
  // A repeated select, order, limit or offset replaces the earlier one, while filters keep adding
  // up on their level.
  for (const auto& [key, value] : params) {
    if (key == QLatin1String("select")) {
      q.select = parseSelect(value);
      continue;
    }
    if (key == QLatin1String("columns")) {
      q.columns = parseNameList(value);
      continue;
    }
    if (key == QLatin1String("on_conflict")) {
      q.onConflict = parseNameList(value);
      continue;
    }
    if (key == QLatin1String("apikey")) continue;  // the gateway's own parameter

    QStringList parts = splitTopLevel(key, u'.');
    // splitTopLevel returns at least one part, so takeLast always has an element. An empty key, or
    // one ending in '.', fails just below.
    const QString last = parts.takeLast();
    if (last.isEmpty()) fail(QStringLiteral("filter"), key, QStringLiteral("empty parameter name"));
    if (last == QLatin1String("order")) {
      // The remaining parts name the level. "days.exercises.order=position" sets
      // levels["days.exercises"], and a bare "order" sets levels[""].
      q.levels[parts.join(u'.')].order = parseOrder(value);
    } else if (last == QLatin1String("limit")) {
      q.levels[parts.join(u'.')].limit = parseCount(QStringLiteral("limit"), value);
    } else if (last == QLatin1String("offset")) {
      q.levels[parts.join(u'.')].offset = parseCount(QStringLiteral("offset"), value);
    } else if (last == QLatin1String("or") || last == QLatin1String("and")) {
      // "days.not.or=(...)" gives a negated Or tree on level "days". A top-level "not.and" goes to
      // level "".
      const bool negated = !parts.isEmpty() && parts.last() == QLatin1String("not");
      if (negated) parts.removeLast();
      q.levels[parts.join(u'.')].filters.push_back(parseLogicTree(last == QLatin1String("or"), negated, value));
    } else {
      // The parameter name is parsed as a field, so "meta->>color=eq.red" filters on a JSON path.
      q.levels[parts.join(u'.')].filters.push_back(parseFilter(parseField(last), value));
    }
  }
  return q;
}

Preferences parsePreferences(const QByteArray& header) {
  Preferences p;
  // Each comma-separated token is name or name=value. Known tokens set fields and are echoed
  // verbatim in applied, and all others go to invalid. "return=minimal, count=exact, foo" gives
  // Minimal, countExact, two applied tokens and invalid "foo".
  for (const QByteArray& raw : header.split(',')) {
    const QString token = QString::fromUtf8(raw).trimmed();
    if (token.isEmpty()) continue;
    const qsizetype eq = token.indexOf(u'=');
    const QString name = eq < 0 ? token : token.left(eq).trimmed();
    const QString value = eq < 0 ? QString() : token.mid(eq + 1).trimmed();
    bool known = true;
    if (name == QLatin1String("return")) {
      if (value == QLatin1String("minimal")) p.returnPref = Preferences::Return::Minimal;
      else if (value == QLatin1String("representation")) p.returnPref = Preferences::Return::Representation;
      else if (value == QLatin1String("headers-only")) p.returnPref = Preferences::Return::HeadersOnly;
      else known = false;
    } else if (name == QLatin1String("count")) {
      // Planned and estimated counts are served exactly; the tables here are small.
      known = value == QLatin1String("exact") || value == QLatin1String("planned") || value == QLatin1String("estimated");
      // Once a count token is accepted, countExact stays true even if a later count value is
      // unknown.
      p.countExact = p.countExact || known;
    } else if (name == QLatin1String("resolution")) {
      known = value == QLatin1String("merge-duplicates") || value == QLatin1String("ignore-duplicates");
      // An unknown value leaves the earlier setting in place. For resolution, missing and
      // handling, the last accepted value wins.
      if (known) p.resolution = value;
    } else if (name == QLatin1String("missing")) {
      known = value == QLatin1String("default") || value == QLatin1String("null");
      if (known) p.missingDefault = value == QLatin1String("default");
    } else if (name == QLatin1String("handling")) {
      known = value == QLatin1String("strict") || value == QLatin1String("lenient");
      if (known) p.strict = value == QLatin1String("strict");
    } else if (name == QLatin1String("timezone")) {
      known = !value.isEmpty();
      if (known) p.timezone = value;
    } else if (name == QLatin1String("params")) {
      known = value == QLatin1String("single-object");
      // Assigned directly, so a later params token with any other value clears the flag again.
      p.singleObjectParams = known;
    } else {
      known = false;
    }
    if (known) p.applied.append(token);
    else p.invalid.append(token);
  }
  return p;
}

}  // namespace novaro::local::rest
