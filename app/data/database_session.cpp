/*
 * Builds the SQL for the local tables, runs it on connection_ and notes in written_ which tables
 * were written. Statements built here carry values through ? placeholders, so their text holds
 * only names and fixed words. A set of columns is a bit mask in which bit i is column i of the
 * schema, and its values follow in ascending bit order. An insert takes two steps: insertStatement
 * supplies the statement, and finishInsert runs it once its values are bound.
 */
#include "app/data/database_session.h"

#include <stdexcept>

namespace lumora {

namespace {

// Rejects a misspelt column with an exception that names column and table, before any SQL runs.
const ColumnSchema& checkedColumn(const TableSchema& schema, const QString& column) {
  const int index = schema.columnIndex(column);
  if (index < 0) {
    throw std::invalid_argument("no such column " + column.toStdString() + " in " +
                                schema.name.toStdString());
  }
  return schema.columns[std::size_t(index)];
}

// Compares addresses, so the schema must be the static object itself; an equal copy throws.
std::uint64_t tableNumber(const TableSchema& schema) {
  const auto& all = allTableSchemas();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == &schema) {
      return i;
    }
  }
  throw std::invalid_argument("unknown table " + schema.name.toStdString());
}

QString columnRef(const TableHandleBase& table, const QString& column) {
  return table.alias().isEmpty() ? quoteIdentifier(column)
                                 : table.reference() + QLatin1Char('.') + quoteIdentifier(column);
}

// For the point claims table with present = 3 (bits 0 and 1) and OnConflict::update this gives
// INSERT INTO "question_bank_point_claims_table" ("point_key", "created_at") VALUES (?, ?) ON
// CONFLICT ("point_key") DO UPDATE SET "created_at" = "excluded"."created_at"; where "excluded" is
// SQLite's name for the row that could not be inserted.
QString insertSql(const TableSchema& schema, std::uint32_t present, OnConflict mode) {
  QString sql = QStringLiteral("INSERT ");
  if (mode == OnConflict::ignore) {
    sql += QStringLiteral("OR IGNORE ");
  } else if (mode == OnConflict::replace) {
    sql += QStringLiteral("OR REPLACE ");
  }
  sql += QStringLiteral("INTO ") + quoteIdentifier(schema.name);
  // SQLite has no form with an empty column list, and DEFAULT VALUES takes no ON CONFLICT clause,
  // hence the early return.
  if (present == 0) {
    return sql + QStringLiteral(" DEFAULT VALUES;");
  }
  QString names;
  QString marks;
  QString updates;
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    if (((present >> i) & 1U) == 0) {
      continue;
    }
    const QString name = quoteIdentifier(schema.columns[i].name);
    if (!names.isEmpty()) {
      names += QStringLiteral(", ");
      marks += QStringLiteral(", ");
    }
    names += name;
    marks += QLatin1Char('?');
    bool isKey = false;
    for (const QString& key : schema.primaryKey) {
      isKey = isKey || key == schema.columns[i].name;
    }
    if (!isKey) {
      if (!updates.isEmpty()) {
        updates += QStringLiteral(", ");
      }
      updates += name + QStringLiteral(" = \"excluded\".") + name;
    }
  }
  sql += QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
  if (mode == OnConflict::update) {
    QString keys;
    for (const QString& key : schema.primaryKey) {
      keys += (keys.isEmpty() ? QString() : QStringLiteral(", ")) + quoteIdentifier(key);
    }
    // When only key columns are given there is nothing to set, and UPDATE SET without an
    // assignment is a syntax error, so the conflict does nothing.
    sql +=
        QStringLiteral(" ON CONFLICT (") + keys + QStringLiteral(") DO ") +
        (updates.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + updates);
  }
  return sql + QLatin1Char(';');
}

}  // namespace

// Appends its values to params in placeholder order, so values for earlier placeholders must
// already be there. Conditions are joined by AND; with none the result is empty and the statement
// covers the whole table.
QString whereClause(const TableHandleBase& table, const SqlWhere& where,
                    std::vector<SqlValue>& params) {
  QString sql;
  for (const SqlCondition& c : where.conditions) {
    checkedColumn(table.schema(), c.column);
    sql += sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
    const QString ref = columnRef(table, c.column);
    switch (c.op) {
      case SqlOp::equals:
        sql += ref + QStringLiteral(" = ?");
        break;
      case SqlOp::notEquals:
        sql += ref + QStringLiteral(" <> ?");
        break;
      case SqlOp::less:
        sql += ref + QStringLiteral(" < ?");
        break;
      case SqlOp::lessOrEqual:
        sql += ref + QStringLiteral(" <= ?");
        break;
      case SqlOp::greater:
        sql += ref + QStringLiteral(" > ?");
        break;
      case SqlOp::greaterOrEqual:
        sql += ref + QStringLiteral(" >= ?");
        break;
      case SqlOp::isNull:
        sql += ref + QStringLiteral(" IS NULL");
        // IS NULL has no placeholder, so this skips the push after the switch; an extra value
        // would shift the later ones.
        continue;
      case SqlOp::isNotNull:
        sql += ref + QStringLiteral(" IS NOT NULL");
        continue;
      case SqlOp::beginsWith:
        // The prefix is bound twice, here and after the switch. For "ab" the test is
        // substr(column, 1, 2) = 'ab'; unlike with LIKE, % and _ have no special meaning.
        sql += QStringLiteral("substr(") + ref + QStringLiteral(", 1, length(?)) = ?");
        params.push_back(c.value);
        break;
    }
    params.push_back(c.value);
  }
  return sql;
}

SqlStatement& DatabaseSession::insertStatement(const TableSchema& schema, std::uint32_t present,
                                               OnConflict mode) {
  StatementTexts::Insert* cached = texts_.last;
  // Repeated inserts of the same shape skip the map lookup.
  if (cached == nullptr || texts_.lastSchema != &schema || texts_.lastPresent != present ||
      texts_.lastMode != mode) {
    // The mask fills the low 32 bits, the mode starts at bit 32 and the table number at bit 40.
    // Table 2 with mask 3 gives 2 * 2^40 + mode * 2^32 + 3, so a mode must stay below 256 to keep
    // keys distinct.
    const std::uint64_t key = (tableNumber(schema) << 40) | (std::uint64_t(mode) << 32) | present;
    auto it = texts_.inserts.find(key);
    if (it == texts_.inserts.end()) {
      it = texts_.inserts.emplace(key, StatementTexts::Insert{insertSql(schema, present, mode)})
               .first;
    }
    // Entries of the map keep their address.
    cached = &it->second;
    texts_.last = cached;
    texts_.lastSchema = &schema;
    texts_.lastPresent = present;
    texts_.lastMode = mode;
  }
  // The statement pointer is reused only within one cache generation of the connection; after that
  // the kept text is prepared again.
  if (cached->statement == nullptr || cached->generation != connection_.cacheGeneration()) {
    cached->statement = &connection_.prepare(cached->sql);
    cached->generation = connection_.cacheGeneration();
  }
  return *cached->statement;
}

std::optional<std::int64_t> DatabaseSession::finishInsert(SqlStatement& statement,
                                                          const TableSchema& schema) {
  statement.run();
  // Nothing changed means that a conflict was ignored. SQLite's last row id would then belong to
  // an earlier insert, so none is returned.
  if (connection_.changes() == 0) {
    return std::nullopt;
  }
  markWritten(schema);
  return connection_.lastInsertRowId();
}

void DatabaseSession::markWritten(const TableSchema& schema) {
  // Saves a set insertion for runs of inserts into one table. Whatever empties written_ must reset
  // lastWritten_ too, or the next insert into that table goes unrecorded.
  if (lastWritten_ != &schema) {
    written_.insert(schema.name);
    lastWritten_ = &schema;
  }
}

std::int64_t DatabaseSession::updateMap(const TableHandleBase& table, const ColumnMap& map,
                                        const SqlWhere& where) {
  // Without columns the SET list would be empty, which is not valid SQL.
  if (map.present == 0) {
    return 0;
  }
  const TableSchema& schema = table.schema();
  QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(schema.name) + QStringLiteral(" SET ");
  bool first = true;
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    if ((map.present >> i) & 1U) {
      sql += (first ? QString() : QStringLiteral(", ")) + quoteIdentifier(schema.columns[i].name) +
             QStringLiteral(" = ?");
      first = false;
    }
  }
  // The SET placeholders come first in the text, so the map's values lead and whereClause appends
  // its own.
  std::vector<SqlValue> params = map.values;
  // The statement names the table without AS, so the conditions need a handle without an alias.
  const TableHandleBase plain(schema, table.database());
  sql += whereClause(plain, where, params) + QLatin1Char(';');
  const std::int64_t changed = connection_.execute(sql, params);
  if (changed > 0) {
    written_.insert(schema.name);
  }
  return changed;
}

// An empty `where` deletes all rows of the table.
std::int64_t DatabaseSession::remove(const TableHandleBase& table, const SqlWhere& where) {
  std::vector<SqlValue> params;
  const TableHandleBase plain(table.schema(), table.database());
  const QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table.name()) +
                      whereClause(plain, where, params) + QLatin1Char(';');
  const std::int64_t changed = connection_.execute(sql, params);
  if (changed > 0) {
    written_.insert(table.name());
  }
  return changed;
}

std::int64_t DatabaseSession::count(const TableHandleBase& table, const SqlWhere& where) {
  std::vector<SqlValue> params;
  QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + quoteIdentifier(table.name());
  if (!table.alias().isEmpty()) {
    sql += QStringLiteral(" AS ") + table.reference();
  }
  sql += whereClause(table, where, params) + QLatin1Char(';');
  // COUNT(*) yields one row even when nothing matches, so there is a value to read.
  return connection_.queryValue(sql, params).integer();
}

// Result columns follow schema order, so result column i is schema column i. The statement comes
// back bound but not yet run.
SqlStatement& DatabaseSession::prepareSelect(const TableHandleBase& table, const SqlWhere& where,
                                             const std::vector<SqlOrder>& order,
                                             std::optional<std::int64_t> limit,
                                             std::vector<SqlValue>& params) {
  const TableSchema& schema = table.schema();
  QString sql = QStringLiteral("SELECT ");
  for (std::size_t i = 0; i < schema.columns.size(); ++i) {
    if (i > 0) {
      sql += QStringLiteral(", ");
    }
    sql += columnRef(table, schema.columns[i].name);
    if (!table.alias().isEmpty()) {
      // The label gives each column of an aliased table its own result name.
      sql += QStringLiteral(" AS ") + quoteIdentifier(table.label(schema.columns[i].name));
    }
  }
  sql += QStringLiteral(" FROM ") + quoteIdentifier(schema.name);
  if (!table.alias().isEmpty()) {
    sql += QStringLiteral(" AS ") + table.reference();
  }
  sql += whereClause(table, where, params);
  for (std::size_t i = 0; i < order.size(); ++i) {
    checkedColumn(schema, order[i].column);
    sql += (i == 0 ? QStringLiteral(" ORDER BY ") : QStringLiteral(", ")) +
           columnRef(table, order[i].column) +
           (order[i].descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
  }
  // LIMIT stands last in the text, so its value is pushed last. As a placeholder it keeps the text
  // the same for limits 10 and 20; SQLite takes a negative limit as no limit.
  if (limit) {
    sql += QStringLiteral(" LIMIT ?");
    params.push_back(SqlValue(*limit));
  }
  sql += QLatin1Char(';');
  SqlStatement& statement = connection_.prepare(sql);
  statement.bindAll(params);
  return statement;
}

std::vector<SqlRow> DatabaseSession::query(const QString& sql,
                                           const std::vector<SqlValue>& params) {
  return connection_.query(sql, params);
}

std::int64_t DatabaseSession::execute(const QString& sql, const std::vector<SqlValue>& params,
                                      std::initializer_list<const TableHandleBase*> writes) {
  const std::int64_t changed = connection_.execute(sql, params);
  // The tables are not derived from the SQL, so the caller lists them, and they are recorded even
  // when no row changed.
  for (const TableHandleBase* table : writes) {
    written_.insert(table->name());
  }
  return changed;
}

}  // namespace lumora
