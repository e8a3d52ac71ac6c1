#pragma once

#include <QString>

#include <vector>

#include "app/data/sql_value.h"

namespace lumora {

enum class SqlType { text, integer, real };

// One column of a local table as it is declared in the file.
struct ColumnSchema {
  QString name;   // snake_case column name
  QString field;  // camelCase field name of the row types
  SqlType type;
  bool nullable = false;
  QString defaultSql;     // literal after DEFAULT, empty when there is none
  bool required = false;  // an insert must give it
  bool autoIncrementKey = false;
};

// One of the ten local tables.
struct TableSchema {
  QString name;
  std::vector<ColumnSchema> columns;
  std::vector<QString> primaryKey;  // in key order

  // The column index of `name`, or -1.
  int columnIndex(const QString& column) const;
  // "CREATE TABLE IF NOT EXISTS name (col TYPE NOT NULL ..., PRIMARY KEY (...));"
  QString createStatement() const;
};

// The schema version stored in the file's user_version.
inline constexpr int kLocalSchemaVersion = 3;

// The ten tables in creation order.
const TableSchema& questionBankContentCacheSchema();
const TableSchema& questionBankAttemptOutboxSchema();
const TableSchema& questionBankPointClaimsSchema();
const TableSchema& tocTestProgressSchema();
const TableSchema& urtResultsSchema();
const TableSchema& testbankFlagsSchema();
const TableSchema& testbankWrongAnswersSchema();
const TableSchema& studentStreakCalendarSchema();
const TableSchema& diagnosticsOutboxSchema();
const TableSchema& essayAnswerDraftsSchema();
const std::vector<const TableSchema*>& allTableSchemas();
// The schema of `name` when it is one of the ten tables, else nullptr.
const TableSchema* findTableSchema(const QString& name);

// Quotes an identifier for SQL text. Only names of the fixed schema are ever quoted.
QString quoteIdentifier(const QString& name);

}  // namespace lumora
