#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/data/local_tables.h"
#include "app/data/sql_connection.h"
#include "app/data/sql_value.h"

namespace lumora {

enum class SqlOp {
  equals,
  notEquals,
  less,
  lessOrEqual,
  greater,
  greaterOrEqual,
  isNull,
  isNotNull,
  beginsWith
};

struct SqlCondition {
  QString column;
  SqlOp op;
  SqlValue value;
};

// Conditions joined by AND; columns must be columns of the statement's table, values are bound.
struct SqlWhere {
  std::vector<SqlCondition> conditions;

  SqlWhere& equals(QString column, SqlValue v) { return add(std::move(column), SqlOp::equals, v); }
  SqlWhere& notEquals(QString column, SqlValue v) {
    return add(std::move(column), SqlOp::notEquals, v);
  }
  SqlWhere& less(QString column, SqlValue v) { return add(std::move(column), SqlOp::less, v); }
  SqlWhere& lessOrEqual(QString column, SqlValue v) {
    return add(std::move(column), SqlOp::lessOrEqual, v);
  }
  SqlWhere& greater(QString column, SqlValue v) {
    return add(std::move(column), SqlOp::greater, v);
  }
  SqlWhere& greaterOrEqual(QString column, SqlValue v) {
    return add(std::move(column), SqlOp::greaterOrEqual, v);
  }
  SqlWhere& isNull(QString column) { return add(std::move(column), SqlOp::isNull, {}); }
  SqlWhere& isNotNull(QString column) { return add(std::move(column), SqlOp::isNotNull, {}); }
  // The text column begins with the given text (compared exactly, no pattern characters).
  SqlWhere& beginsWith(QString column, QString prefix) {
    return add(std::move(column), SqlOp::beginsWith, SqlValue(std::move(prefix)));
  }

 private:
  SqlWhere& add(QString column, SqlOp op, SqlValue v) {
    conditions.push_back({std::move(column), op, std::move(v)});
    return *this;
  }
};

struct SqlOrder {
  QString column;
  bool descending = false;
};

enum class OnConflict {
  abort,    // a plain insert: an existing key fails the statement
  ignore,   // insert or ignore
  replace,  // insert or replace the whole row
  update,   // insert, or update the present columns of the existing row
};

// Generated SQL texts of the hot statements, kept by the worker for the connection's life.
struct StatementTexts {
  struct Insert {
    QString sql;
    SqlStatement* statement = nullptr;  // valid while the connection's cache generation holds
    std::uint64_t generation = 0;
  };
  std::unordered_map<std::uint64_t, Insert> inserts;
};

// The typed statements over one open connection. Runs on the database's worker; records the
// tables it changed so that watched queries can be run again.
class DatabaseSession {
 public:
  DatabaseSession(SqlConnection& connection, StatementTexts& texts)
      : connection_(connection), texts_(texts) {}

  // Inserts a validated partial row; gives the new row id, or nothing when it was ignored.
  template <class Table>
  std::optional<std::int64_t> insert(const TableHandle<Table>& table,
                                     const typename Table::Companion& row,
                                     OnConflict mode = OnConflict::abort) {
    return insertMap(table, table.validated(row, true), mode);
  }

  template <class Table>
  std::vector<typename Table::Data> select(const TableHandle<Table>& table,
                                           const SqlWhere& where = {},
                                           const std::vector<SqlOrder>& order = {},
                                           std::optional<std::int64_t> limit = std::nullopt) {
    std::vector<SqlValue> params;
    SqlStatement& statement = prepareSelect(table, where, order, limit, params);
    std::vector<typename Table::Data> rows;
    const QString prefix = table.alias().isEmpty() ? QString() : table.alias() + QLatin1Char('.');
    struct Reset {
      SqlStatement& s;
      ~Reset() { s.reset(); }
    } reset{statement};
    while (statement.step()) {
      rows.push_back(rowFromValues<typename Table::Data>(
          [&](std::size_t i) { return statement.column(int(i)); }, prefix));
    }
    return rows;
  }

  template <class Table>
  std::optional<typename Table::Data> selectOne(const TableHandle<Table>& table,
                                                const SqlWhere& where) {
    auto rows = select(table, where, {}, 1);
    if (rows.empty()) {
      return std::nullopt;
    }
    return std::move(rows.front());
  }

  // Writes the present fields of `row` to the rows that match; gives the number changed.
  template <class Table>
  std::int64_t update(const TableHandle<Table>& table, const typename Table::Companion& row,
                      const SqlWhere& where) {
    return updateMap(table, table.validated(row, false), where);
  }

  std::int64_t remove(const TableHandleBase& table, const SqlWhere& where);
  std::int64_t count(const TableHandleBase& table, const SqlWhere& where = {});

  // Any other statement. Values travel as bound parameters; `writes` names the tables the
  // statement changes.
  std::vector<SqlRow> query(const QString& sql, const std::vector<SqlValue>& params = {});
  std::int64_t execute(const QString& sql, const std::vector<SqlValue>& params,
                       std::initializer_list<const TableHandleBase*> writes);

  // Runs `work` in one transaction: all of it lands, or none.
  void transaction(const std::function<void()>& work) { connection_.transaction(work); }

  SqlConnection& connection() { return connection_; }
  const std::set<QString>& writtenTables() const { return written_; }

 private:
  std::optional<std::int64_t> insertMap(const TableHandleBase& table, const ColumnMap& map,
                                        OnConflict mode);
  std::int64_t updateMap(const TableHandleBase& table, const ColumnMap& map, const SqlWhere& where);
  SqlStatement& prepareSelect(const TableHandleBase& table, const SqlWhere& where,
                              const std::vector<SqlOrder>& order, std::optional<std::int64_t> limit,
                              std::vector<SqlValue>& params);

  SqlConnection& connection_;
  StatementTexts& texts_;
  std::set<QString> written_;
};

// The WHERE clause of `where` for `table` (empty when there are no conditions), appending the
// bound values to `params`. Throws std::invalid_argument for a column the table lacks.
QString whereClause(const TableHandleBase& table, const SqlWhere& where,
                    std::vector<SqlValue>& params);

}  // namespace lumora
