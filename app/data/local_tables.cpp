/*
 * Holds the out-of-line parts of the local tables' row types and column maps. Two macros stamp out
 * the text and JSON members of the row types, which forward to the templates in the header. On the
 * way to the database, a partial row becomes a ColumnMap and validateColumnMap checks it before a
 * write; on the way back, the read functions turn each SQL value into a field value or throw
 * RowMappingException with the column's label.
 */
#include "app/data/local_tables.h"

namespace lumora {

// The bodies are expanded here because rowText and rowJson need the complete Table type, which the
// header defines only after the row types.
#define LUMORA_DATA_FORMS(Type)                 \
  QString Type::toString() const {              \
    return rowText(*this, Table::dataName);     \
  }                                             \
  nlohmann::ordered_json Type::toJson() const { \
    return rowJson(*this);                      \
  }
// The two forms treat absent fields differently: the text shows them as Value.absent(), while the
// JSON leaves them out.
#define LUMORA_COMPANION_FORMS(Type)             \
  QString Type::toString() const {               \
    return rowText(*this, Table::companionName); \
  }                                              \
  nlohmann::ordered_json Type::toJson() const {  \
    return companionJson(*this);                 \
  }

LUMORA_DATA_FORMS(QuestionBankContentCacheTableData)
LUMORA_DATA_FORMS(QuestionBankAttemptOutboxTableData)
LUMORA_DATA_FORMS(TocTestProgressTableData)
LUMORA_DATA_FORMS(TestbankFlagsTableData)
LUMORA_DATA_FORMS(TestbankWrongAnswersTableData)
LUMORA_DATA_FORMS(StudentStreakCalendarTableData)
LUMORA_DATA_FORMS(EssayAnswerDraftsTableData)
LUMORA_COMPANION_FORMS(QuestionBankContentCacheTableCompanion)
LUMORA_COMPANION_FORMS(QuestionBankAttemptOutboxTableCompanion)
LUMORA_COMPANION_FORMS(QuestionBankPointClaimsTableCompanion)
LUMORA_COMPANION_FORMS(TocTestProgressTableCompanion)
LUMORA_COMPANION_FORMS(TestbankFlagsTableCompanion)
LUMORA_COMPANION_FORMS(TestbankWrongAnswersTableCompanion)
LUMORA_COMPANION_FORMS(StudentStreakCalendarTableCompanion)
LUMORA_COMPANION_FORMS(EssayAnswerDraftsTableCompanion)

#undef LUMORA_DATA_FORMS
#undef LUMORA_COMPANION_FORMS

bool ColumnMap::contains(const QString& column) const {
  return find(column) != nullptr;
}

// `values` is packed, so a column's index is not its position there; `slot` counts the present
// columns passed so far. With present = 0b101, column 2 is found at values[1].
const SqlValue* ColumnMap::find(const QString& column) const {
  if (schema == nullptr) {
    return nullptr;
  }
  std::size_t slot = 0;
  for (std::size_t i = 0; i < schema->columns.size(); ++i) {
    if ((present >> i) & 1U) {
      if (schema->columns[i].name == column) {
        return &values[slot];
      }
      ++slot;
    }
  }
  return nullptr;
}

// Names come out in schema order, which is also the order of `values`, so the two lists can be
// paired by index.
std::vector<QString> ColumnMap::columnNames() const {
  std::vector<QString> names;
  for (std::size_t i = 0; schema != nullptr && i < schema->columns.size(); ++i) {
    if ((present >> i) & 1U) {
      names.push_back(schema->columns[i].name);
    }
  }
  return names;
}

// Needs a map whose schema is set, as columnMapOf makes it. Failures are collected over all
// columns before throwing, and `rowText` is called only when there is one.
void validateColumnMap(const ColumnMap& map, bool isInsert,
                       const std::function<QString()>& rowText) {
  QStringList failures;
  std::size_t slot = 0;
  for (std::size_t i = 0; i < map.schema->columns.size(); ++i) {
    const ColumnSchema& column = map.schema->columns[i];
    if ((map.present >> i) & 1U) {
      const SqlValue& value = map.values[slot++];
      if (value.isNull() && !column.nullable) {
        failures << column.field + QStringLiteral(": not nullable and without a default value");
      }
    } else if (isInsert && column.required) {
      // An update may leave out a required column, since the stored row already has it; an insert
      // may not.
      failures << column.field + QStringLiteral(": missing");
    }
  }
  if (!failures.isEmpty()) {
    throw InvalidDataException(QStringLiteral("Invalid data for ") + rowText() +
                               QStringLiteral(" because:\n") + failures.join(QLatin1Char('\n')));
  }
}

namespace {

// Does not return, so a reader can go straight on to its typed access after the check. NULL gets
// its own message because it has no value worth quoting.
[[noreturn]] void wrongKind(const SqlValue& v, const QString& prefix, const QString& column,
                            const char* expected) {
  const QString label = prefix + column;
  if (v.isNull()) {
    throw RowMappingException(QStringLiteral("Unexpected NULL in the NOT NULL column ") + label);
  }
  throw RowMappingException(QStringLiteral("The column ") + label +
                            QStringLiteral(" holds a value that is not ") +
                            QString::fromLatin1(expected) + QStringLiteral(": ") + v.toString());
}

}  // namespace

QString readText(const SqlValue& v, const QString& prefix, const QString& column) {
  if (!v.isText()) {
    wrongKind(v, prefix, column, "text");
  }
  return v.text();
}

std::int64_t readInteger(const SqlValue& v, const QString& prefix, const QString& column) {
  if (!v.isInteger()) {
    wrongKind(v, prefix, column, "an integer");
  }
  return v.integer();
}

// Integers are widened, so a stored 80 reads as 80.0 instead of failing.
double readReal(const SqlValue& v, const QString& prefix, const QString& column) {
  if (v.isInteger()) {
    return double(v.integer());
  }
  if (!v.isReal()) {
    wrongKind(v, prefix, column, "a real");
  }
  return v.real();
}

std::optional<QString> readOptionalText(const SqlValue& v, const QString& prefix,
                                        const QString& column) {
  // NULL has to be caught first, because readText would reject it.
  if (v.isNull()) {
    return std::nullopt;
  }
  return readText(v, prefix, column);
}

// Equal handles share a schema and so a name, which keeps the hash in step with operator==.
// Without an alias the name is hashed twice.
std::size_t TableHandleBase::hashValue() const {
  std::size_t seed = 0;
  hashCombine(seed, valueHash(alias_.isEmpty() ? name() : alias_));
  hashCombine(seed, valueHash(name()));
  hashCombine(seed, std::hash<const void*>{}(database_));
  return seed;
}

}  // namespace lumora
