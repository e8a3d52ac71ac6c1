/*
 * Maps typed C++ records to the columns of the local tables and back. Each table has a description
 * struct that ties its schema to a row type and a partial-row type, and TableHandle is built on
 * that description. For a write, a partial row is flattened into a ColumnMap and validated; for a
 * read, mapRow looks up each labelled column and rowFromValues fills the record. All these
 * conversions walk the fields and the schema's columns side by side by index, so both must keep
 * the same order.
 */
#pragma once

// Row types (one immutable record per row of a read table) and partial-row types (one
// optional Value per column; only present values are written) of the local tables, and the
// table handles through which statements name the tables.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "app/core/app_exception.h"
#include "app/core/value.h"
#include "app/data/database_schema.h"
#include "app/data/local_table_value.h"
#include "app/data/sql_value.h"

namespace lumora {

// A partial row that cannot be written: names each failed field and its reason.
class InvalidDataException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("InvalidDataException"); }
};

// A result row that does not fit its row type (NULL in a NOT NULL column, wrong kind, missing).
class RowMappingException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("RowMappingException"); }
};

// Declared ahead because the row types name their table, while the table descriptions further down
// name the row types.
struct QuestionBankContentCacheTable;
struct QuestionBankAttemptOutboxTable;
struct QuestionBankPointClaimsTable;
struct TocTestProgressTable;
struct TestbankFlagsTable;
struct TestbankWrongAnswersTable;
struct StudentStreakCalendarTable;
struct EssayAnswerDraftsTable;

// The argument list fixes the field order that the templates below rely on: it must follow the
// schema's columns, with rowid last where there is one. fieldsMutable() returns references into
// the row, so the tuple must not outlive it. The read-only fields() comes from LUMORA_VALUE.
#define LUMORA_ROW_COMMON(Self, TableType, ...) \
  using Table = TableType;                      \
  QString toString() const;                     \
  nlohmann::ordered_json toJson() const;        \
  auto fieldsMutable() {                        \
    return std::tie(__VA_ARGS__);               \
  }                                             \
  LUMORA_VALUE(Self, __VA_ARGS__)

// ---- Table 1 ----
struct QuestionBankContentCacheTableData {
  QString contentType;
  QString contentId;
  QString ciphertext;
  QString contentHash;
  // The initial 0 matters because rowFromValues starts from a default-initialised row, where a
  // bare integer would be indeterminate until its column is read.
  std::int64_t fetchedAt = 0;
  LUMORA_ROW_COMMON(QuestionBankContentCacheTableData, QuestionBankContentCacheTable, contentType,
                    contentId, ciphertext, contentHash, fetchedAt)
};
struct QuestionBankContentCacheTableCompanion {
  // Each field starts absent, so a caller sets just the columns it wants written.
  Value<QString> contentType{};
  Value<QString> contentId{};
  Value<QString> ciphertext{};
  Value<QString> contentHash{};
  Value<std::int64_t> fetchedAt{};
  // Comes after the five column fields and so has index 5, past the schema's columns. The text
  // form shows it, but the JSON form and the column map skip it.
  Value<std::int64_t> rowid{};
  LUMORA_ROW_COMMON(QuestionBankContentCacheTableCompanion, QuestionBankContentCacheTable,
                    contentType, contentId, ciphertext, contentHash, fetchedAt, rowid)
};

// ---- Table 2 ----
struct QuestionBankAttemptOutboxTableData {
  // Read as an ordinary column; this table's types carry no separate rowid field.
  std::int64_t id = 0;
  QString rpc;
  QString payloadJson;
  std::int64_t createdAt = 0;
  QString status;
  std::int64_t estimatedPoints = 0;
  QString pointKeysJson;
  LUMORA_ROW_COMMON(QuestionBankAttemptOutboxTableData, QuestionBankAttemptOutboxTable, id, rpc,
                    payloadJson, createdAt, status, estimatedPoints, pointKeysJson)
};
struct QuestionBankAttemptOutboxTableCompanion {
  // When left absent, the id is not in the column map at all. Whether an insert then passes
  // depends on the `required` flag of its column.
  Value<std::int64_t> id{};
  Value<QString> rpc{};
  Value<QString> payloadJson{};
  Value<std::int64_t> createdAt{};
  Value<QString> status{};
  Value<std::int64_t> estimatedPoints{};
  Value<QString> pointKeysJson{};
  LUMORA_ROW_COMMON(QuestionBankAttemptOutboxTableCompanion, QuestionBankAttemptOutboxTable, id,
                    rpc, payloadJson, createdAt, status, estimatedPoints, pointKeysJson)
};

// ---- Table 3 (rows are only inserted) ----
struct QuestionBankPointClaimsTableCompanion {
  // With no matching row type, this table can be written through its handle but not mapped back to
  // records.
  Value<QString> pointKey{};
  Value<std::int64_t> createdAt{};
  Value<std::int64_t> rowid{};
  LUMORA_ROW_COMMON(QuestionBankPointClaimsTableCompanion, QuestionBankPointClaimsTable, pointKey,
                    createdAt, rowid)
};

// ---- Table 4 ----
struct TocTestProgressTableData {
  QString testId;
  std::int64_t lastQuestionIndex = 0;
  std::int64_t answeredCount = 0;
  std::int64_t correctCount = 0;
  // Filled through readReal, so a result that holds a whole number as an integer is accepted too.
  double scorePercent = 0.0;
  QString answersJson;
  std::int64_t updatedAt = 0;
  LUMORA_ROW_COMMON(TocTestProgressTableData, TocTestProgressTable, testId, lastQuestionIndex,
                    answeredCount, correctCount, scorePercent, answersJson, updatedAt)
};
struct TocTestProgressTableCompanion {
  Value<QString> testId{};
  Value<std::int64_t> lastQuestionIndex{};
  Value<std::int64_t> answeredCount{};
  Value<std::int64_t> correctCount{};
  // Setting this to 0.0 writes a zero; leaving it absent keeps the column out of the statement.
  // The two are not interchangeable in an update.
  Value<double> scorePercent{};
  Value<QString> answersJson{};
  Value<std::int64_t> updatedAt{};
  Value<std::int64_t> rowid{};
  LUMORA_ROW_COMMON(TocTestProgressTableCompanion, TocTestProgressTable, testId, lastQuestionIndex,
                    answeredCount, correctCount, scorePercent, answersJson, updatedAt, rowid)
};

// ---- Table 6 ----
struct TestbankFlagsTableData {
  // A text id here, unlike the integer questionId of the essay drafts, so the two cannot be
  // compared without a conversion.
  QString questionId;
  QString contentType;
  QString subjectSlug;
  QString testId;
  QString questionSnapshotJson;
  std::int64_t createdAt = 0;
  LUMORA_ROW_COMMON(TestbankFlagsTableData, TestbankFlagsTable, questionId, contentType,
                    subjectSlug, testId, questionSnapshotJson, createdAt)
};
struct TestbankFlagsTableCompanion {
  Value<QString> questionId{};
  Value<QString> contentType{};
  Value<QString> subjectSlug{};
  Value<QString> testId{};
  Value<QString> questionSnapshotJson{};
  Value<std::int64_t> createdAt{};
  Value<std::int64_t> rowid{};
  LUMORA_ROW_COMMON(TestbankFlagsTableCompanion, TestbankFlagsTable, questionId, contentType,
                    subjectSlug, testId, questionSnapshotJson, createdAt, rowid)
};

// ---- Table 7 ----
struct TestbankWrongAnswersTableData {
  QString questionId;
  QString contentType;
  QString subjectSlug;
  QString testId;
  // The one nullable field among the row types: NULL becomes nullopt here, while in the other
  // fields it raises RowMappingException.
  std::optional<QString> selectedChoiceId;
  QString questionSnapshotJson;
  std::int64_t updatedAt = 0;
  LUMORA_ROW_COMMON(TestbankWrongAnswersTableData, TestbankWrongAnswersTable, questionId,
                    contentType, subjectSlug, testId, selectedChoiceId, questionSnapshotJson,
                    updatedAt)
};
struct TestbankWrongAnswersTableCompanion {
  Value<QString> questionId{};
  Value<QString> contentType{};
  Value<QString> subjectSlug{};
  Value<QString> testId{};
  // There are two layers: the outer Value says whether the column is written, the inner optional
  // whether it gets text or NULL. In text form they show as Value.absent() and Value(null).
  Value<std::optional<QString>> selectedChoiceId{};  // a present nullopt writes NULL
  Value<QString> questionSnapshotJson{};
  Value<std::int64_t> updatedAt{};
  Value<std::int64_t> rowid{};
  LUMORA_ROW_COMMON(TestbankWrongAnswersTableCompanion, TestbankWrongAnswersTable, questionId,
                    contentType, subjectSlug, testId, selectedChoiceId, questionSnapshotJson,
                    updatedAt, rowid)
};

// ---- Table 8 ----
struct StudentStreakCalendarTableData {
  QString dateIso;
  // An integer and not a bool, so readInteger passes on whatever integer is stored, not just 0 and
  // 1.
  std::int64_t completed = 0;
  std::int64_t pointsEarned = 0;
  LUMORA_ROW_COMMON(StudentStreakCalendarTableData, StudentStreakCalendarTable, dateIso, completed,
                    pointsEarned)
};
struct StudentStreakCalendarTableCompanion {
  Value<QString> dateIso{};
  Value<std::int64_t> completed{};
  Value<std::int64_t> pointsEarned{};
  Value<std::int64_t> rowid{};
  LUMORA_ROW_COMMON(StudentStreakCalendarTableCompanion, StudentStreakCalendarTable, dateIso,
                    completed, pointsEarned, rowid)
};

// ---- Table 10 ----
struct EssayAnswerDraftsTableData {
  // An integer id, read with readInteger; a text value in this column would throw instead of being
  // parsed.
  std::int64_t questionId = 0;
  std::int64_t essayId = 0;
  QString answerText;
  std::int64_t updatedAt = 0;
  LUMORA_ROW_COMMON(EssayAnswerDraftsTableData, EssayAnswerDraftsTable, questionId, essayId,
                    answerText, updatedAt)
};
struct EssayAnswerDraftsTableCompanion {
  // There is no rowid after the four columns, in line with hasRowid being false for this table.
  Value<std::int64_t> questionId{};
  Value<std::int64_t> essayId{};
  Value<QString> answerText{};
  Value<std::int64_t> updatedAt{};
  LUMORA_ROW_COMMON(EssayAnswerDraftsTableCompanion, EssayAnswerDraftsTable, questionId, essayId,
                    answerText, updatedAt)
};

#undef LUMORA_ROW_COMMON

// Table descriptions for the typed handles: the schema, the type names, and the fields of the
// row and partial-row types in column order.
struct NoRow {
  using Table = void;
};

// The pattern for the descriptions that follow: TableHandle takes its row types and schema from
// here, and the macros in the source file take the type names. A new table needs such a struct as
// well as its row types.
struct QuestionBankContentCacheTable {
  using Data = QuestionBankContentCacheTableData;
  using Companion = QuestionBankContentCacheTableCompanion;
  // Column maps and handles keep the address of this schema, and handle equality compares it, so
  // it must be the same long-lived object on every call.
  static const TableSchema& schema() { return questionBankContentCacheSchema(); }
  static constexpr const char* dataName = "QuestionBankContentCacheTableData";
  static constexpr const char* companionName = "QuestionBankContentCacheTableCompanion";
  // True exactly for the tables whose partial-row type ends in a rowid field; change both
  // together.
  static constexpr bool hasRowid = true;
};
struct QuestionBankAttemptOutboxTable {
  using Data = QuestionBankAttemptOutboxTableData;
  using Companion = QuestionBankAttemptOutboxTableCompanion;
  static const TableSchema& schema() { return questionBankAttemptOutboxSchema(); }
  static constexpr const char* dataName = "QuestionBankAttemptOutboxTableData";
  static constexpr const char* companionName = "QuestionBankAttemptOutboxTableCompanion";
  // False because the partial row has no rowid field after its seven columns.
  static constexpr bool hasRowid = false;
};
// Data is NoRow, which rules out mapRow through its requires clause; columnMap and validated still
// work.
struct QuestionBankPointClaimsTable {
  using Data = NoRow;
  using Companion = QuestionBankPointClaimsTableCompanion;
  static const TableSchema& schema() { return questionBankPointClaimsSchema(); }
  static constexpr const char* dataName = "";
  static constexpr const char* companionName = "QuestionBankPointClaimsTableCompanion";
  static constexpr bool hasRowid = true;
};
struct TocTestProgressTable {
  using Data = TocTestProgressTableData;
  using Companion = TocTestProgressTableCompanion;
  static const TableSchema& schema() { return tocTestProgressSchema(); }
  static constexpr const char* dataName = "TocTestProgressTableData";
  static constexpr const char* companionName = "TocTestProgressTableCompanion";
  static constexpr bool hasRowid = true;
};
struct TestbankFlagsTable {
  using Data = TestbankFlagsTableData;
  using Companion = TestbankFlagsTableCompanion;
  static const TableSchema& schema() { return testbankFlagsSchema(); }
  static constexpr const char* dataName = "TestbankFlagsTableData";
  static constexpr const char* companionName = "TestbankFlagsTableCompanion";
  static constexpr bool hasRowid = true;
};
struct TestbankWrongAnswersTable {
  using Data = TestbankWrongAnswersTableData;
  using Companion = TestbankWrongAnswersTableCompanion;
  static const TableSchema& schema() { return testbankWrongAnswersSchema(); }
  static constexpr const char* dataName = "TestbankWrongAnswersTableData";
  static constexpr const char* companionName = "TestbankWrongAnswersTableCompanion";
  static constexpr bool hasRowid = true;
};
struct StudentStreakCalendarTable {
  using Data = StudentStreakCalendarTableData;
  using Companion = StudentStreakCalendarTableCompanion;
  static const TableSchema& schema() { return studentStreakCalendarSchema(); }
  static constexpr const char* dataName = "StudentStreakCalendarTableData";
  static constexpr const char* companionName = "StudentStreakCalendarTableCompanion";
  static constexpr bool hasRowid = true;
};
struct EssayAnswerDraftsTable {
  using Data = EssayAnswerDraftsTableData;
  using Companion = EssayAnswerDraftsTableCompanion;
  static const TableSchema& schema() { return essayAnswerDraftsSchema(); }
  static constexpr const char* dataName = "EssayAnswerDraftsTableData";
  static constexpr const char* companionName = "EssayAnswerDraftsTableCompanion";
  // False, as the partial row ends with updatedAt and has no rowid field.
  static constexpr bool hasRowid = false;
};

// The present columns of a partial row: bit i of `present` stands for column i; `values`
// holds their values in column order. The rowid field is never part of it.
struct ColumnMap {
  // Not owned. It is null in a default-made map, which the lookups treat as having no columns;
  // validateColumnMap needs it set.
  const TableSchema* schema = nullptr;
  // Has room for 32 columns. A table with more would need a wider type here and in the shifts that
  // set and test the bits.
  std::uint32_t present = 0;
  // Holds as many entries as `present` has set bits. Adding a value without its bit, or a bit
  // without its value, would shift the columns after it.
  std::vector<SqlValue> values;

  // Tells whether the column is to be written, not whether it has a value: a column present with
  // NULL counts as contained.
  bool contains(const QString& column) const;
  // The value of `column`, or nullptr when it is absent.
  const SqlValue* find(const QString& column) const;
  std::vector<QString> columnNames() const;
};

// Checks a column map before an insert (`isInsert`) or an update; throws InvalidDataException
// naming every failed field. `rowText` gives the partial row's text form for the message.
void validateColumnMap(const ColumnMap& map, bool isInsert,
                       const std::function<QString()>& rowText);

// Converters from result values to field values; throw RowMappingException naming the
// column's label (prefix + column).
QString readText(const SqlValue& v, const QString& prefix, const QString& column);
std::int64_t readInteger(const SqlValue& v, const QString& prefix, const QString& column);
double readReal(const SqlValue& v, const QString& prefix, const QString& column);
std::optional<QString> readOptionalText(const SqlValue& v, const QString& prefix,
                                        const QString& column);

namespace detail {

// Picks the reader from the field's type at compile time. The last branch serves
// std::optional<QString>, the remaining field type in use, so a new field type needs a branch of
// its own.
template <class T>
T readField(const SqlValue& v, const QString& prefix, const QString& column) {
  if constexpr (std::is_same_v<T, QString>) {
    return readText(v, prefix, column);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return readInteger(v, prefix, column);
  } else if constexpr (std::is_same_v<T, double>) {
    return readReal(v, prefix, column);
  } else {
    return readOptionalText(v, prefix, column);
  }
}

// JSON strings must be UTF-8, which toStdString() gives.
inline nlohmann::ordered_json jsonOf(const QString& v) {
  return v.toStdString();
}
// Fields must be exactly std::int64_t or double: a plain int would convert equally well to both
// overloads, and the call would be ambiguous.
inline nlohmann::ordered_json jsonOf(std::int64_t v) {
  return v;
}
// NaN and the infinities have no JSON form; the library writes them out as null.
inline nlohmann::ordered_json jsonOf(double v) {
  return v;
}
// An empty optional keeps its key with a null value, so a reader can tell it from a field that was
// left out.
inline nlohmann::ordered_json jsonOf(const std::optional<QString>& v) {
  return v ? nlohmann::ordered_json(v->toStdString()) : nlohmann::ordered_json(nullptr);
}

}  // namespace detail

// Text form: "TypeName(field: value, ...)".
template <class Row>
QString rowText(const Row& row, const char* typeName) {
  const TableSchema& schema = Row::Table::schema();
  QString text = QString::fromLatin1(typeName) + QLatin1Char('(');
  // Counts the fields as the fold visits them. The comma operator runs left to right, so `i` names
  // the right column for each field, and an index past the last column can only be the trailing
  // rowid.
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((text += (i > 0 ? QStringLiteral(", ") : QString()) +
                  (i < schema.columns.size() ? schema.columns[i].field : QStringLiteral("rowid")) +
                  QStringLiteral(": ") + fieldText(f),
          ++i),
         ...);
      },
      row.fields());
  return text + QLatin1Char(')');
}

// Keys are the schema's `field` names, not the SQL column names, and ordered_json keeps them in
// column order.
template <class Row>
nlohmann::ordered_json rowJson(const Row& row) {
  const TableSchema& schema = Row::Table::schema();
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (i < schema.columns.size()) {
                json[schema.columns[i].field.toStdString()] = detail::jsonOf(f);
              }
              ++i;
            }(),
            ...);
      },
      row.fields());
  return json;
}

// JSON of a partial row: its present fields only.
template <class Companion>
nlohmann::ordered_json companionJson(const Companion& row) {
  const TableSchema& schema = Companion::Table::schema();
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              // Tests the index as well as presence, so a rowid that is set still stays out. A
              // present nullopt passes and yields a null entry.
              if (i < schema.columns.size() && f.present()) {
                json[schema.columns[i].field.toStdString()] = detail::jsonOf(f.value());
              }
              ++i;
            }(),
            ...);
      },
      row.fields());
  return json;
}

// Flattens a partial row without checking it. For a StudentStreakCalendarTableCompanion with
// dateIso and pointsEarned set, bits 0 and 2 give present = 5, and `values` holds two entries.
template <class Companion>
ColumnMap columnMapOf(const Companion& row) {
  const TableSchema& schema = Companion::Table::schema();
  ColumnMap map;
  map.schema = &schema;
  map.values.reserve(schema.columns.size());
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (i < schema.columns.size() && f.present()) {
                // The bit and the value are added together, in column order, which is what lets
                // ColumnMap::find count its way to a value.
                map.present |= std::uint32_t(1) << i;
                map.values.push_back(toSqlValue(f.value()));
              }
              // Advances for absent fields too; otherwise later fields would take the wrong bit.
              ++i;
            }(),
            ...);
      },
      row.fields());
  return map;
}

// Builds a row from values in column order, as `values(i)` gives them.
template <class Data, class Get>
Data rowFromValues(Get&& values, const QString& prefix) {
  // The schema must have at least as many columns as the row has fields, since it is indexed once
  // per field with no bounds check.
  const TableSchema& schema = Data::Table::schema();
  Data row;
  std::size_t i = 0;
  std::apply(
      [&](auto&... f) {
        (
            [&] {
              using T = std::remove_cvref_t<decltype(f)>;
              // The reader follows from the field's declared type. The prefix and the column name
              // serve only the error message; an exception here discards the half-filled row.
              f = detail::readField<T>(values(i), prefix, schema.columns[i].name);
              ++i;
            }(),
            ...);
      },
      row.fieldsMutable());
  return row;
}

// The common part of every table handle: the table, its alias and its database.
class TableHandleBase {
 public:
  // Keeps the schema's address, so the schema must outlive the handle. The database pointer is an
  // identity: it is compared and hashed here, not dereferenced.
  TableHandleBase(const TableSchema& schema, const void* database, QString alias = {})
      : schema_(&schema), database_(database), alias_(std::move(alias)) {}

  const TableSchema& schema() const { return *schema_; }
  const QString& name() const { return schema_->name; }
  const QString& alias() const { return alias_; }
  const void* database() const { return database_; }
  // How statements refer to the table: its alias when it has one, else its name (quoted).
  QString reference() const { return quoteIdentifier(alias_.isEmpty() ? name() : alias_); }
  // The result label of a column: "alias.name" under an alias, else the name.
  QString label(const QString& column) const {
    // Unlike reference(), this is not quoted, because it is matched against result column names. A
    // column `x` under the alias "excluded" becomes "excluded.x".
    return alias_.isEmpty() ? column : alias_ + QLatin1Char('.') + column;
  }

  // The same table in two databases, or under two aliases, gives different handles.
  friend bool operator==(const TableHandleBase& a, const TableHandleBase& b) {
    return a.schema_ == b.schema_ && a.database_ == b.database_ && a.alias_ == b.alias_;
  }
  std::size_t hashValue() const;

 private:
  const TableSchema* schema_;
  const void* database_;
  // Empty means no alias, and the table then goes by its name.
  QString alias_;
};

// A typed handle: maps partial rows to columns, validates them, and maps result rows.
template <class Table>
class TableHandle : public TableHandleBase {
 public:
  using Data = typename Table::Data;
  using Companion = typename Table::Companion;

  explicit TableHandle(const void* database, QString alias = {})
      : TableHandleBase(Table::schema(), database, std::move(alias)) {}

  // The same table under another alias, such as "excluded" in an upsert.
  TableHandle withAlias(QString alias) const { return TableHandle(database(), std::move(alias)); }

  // Maps without any check; use validated() where the row is about to be written.
  ColumnMap columnMap(const Companion& row) const { return columnMapOf(row); }

  // Throws InvalidDataException when the partial row cannot be inserted (or used to update).
  ColumnMap validated(const Companion& row, bool isInsert) const {
    ColumnMap map = columnMapOf(row);
    // The lambda borrows `row`, which is fine because validateColumnMap calls it, if at all,
    // before returning.
    validateColumnMap(map, isInsert, [&row] { return row.toString(); });
    return map;
  }

  // Builds the row type from a result row, reading every column under its label.
  Data mapRow(const SqlRow& row) const requires(!std::is_same_v<Data, NoRow>) {
    // Under an alias, labels carry it as a prefix, so columns of the same name from joined tables
    // stay apart.
    const QString prefix = alias().isEmpty() ? QString() : alias() + QLatin1Char('.');
    const TableSchema& s = schema();
    return rowFromValues<Data>(
        [&](std::size_t i) -> const SqlValue& {
          const QString label = prefix + s.columns[i].name;
          const SqlValue* v = row.find(label);
          // A column missing from the result is an error of its own, distinct from one that is
          // there but NULL. Extra result columns are ignored.
          if (v == nullptr) {
            throw RowMappingException(QStringLiteral("The result has no column ") + label);
          }
          return *v;
        },
        prefix);
  }
};

}  // namespace lumora
