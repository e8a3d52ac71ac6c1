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
  // The entry of the last insert, for runs of inserts of one shape.
  const TableSchema* lastSchema = nullptr;
  std::uint32_t lastPresent = 0;
  OnConflict lastMode = OnConflict::abort;
  Insert* last = nullptr;
};

namespace detail {

// Partial-row fields as statement parameters.
inline std::size_t textUnitsOf(const QString& v) {
  return std::size_t(v.size());
}
inline std::size_t textUnitsOf(const std::optional<QString>& v) {
  return v ? std::size_t(v->size()) : 0;
}
inline std::size_t textUnitsOf(std::int64_t) {
  return 0;
}
inline std::size_t textUnitsOf(double) {
  return 0;
}
inline bool isNullField(const std::optional<QString>& v) {
  return !v;
}
template <class T>
bool isNullField(const T&) {
  return false;
}
inline void bindField(SqlStatement& s, int index, const QString& v) {
  s.bindText(index, v);
}
inline void bindField(SqlStatement& s, int index, std::int64_t v) {
  s.bindInteger(index, v);
}
inline void bindField(SqlStatement& s, int index, double v) {
  s.bindReal(index, v);
}
inline void bindField(SqlStatement& s, int index, const std::optional<QString>& v) {
  if (v) {
    s.bindText(index, *v);
  } else {
    s.bindNull(index);
  }
}

// One field of the current result row, read straight from the statement. Anything the field
// type does not take goes through readField, which gives the same value or the mapping error.
template <class T>
T columnField(const SqlStatement& s, int index, const QString& prefix, const QString& column) {
  const int kind = s.columnType(index);
  if constexpr (std::is_same_v<T, QString>) {
    if (kind == SqlStatement::textColumn || kind == SqlStatement::blobColumn) {
      return s.columnText(index);
    }
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (kind == SqlStatement::integerColumn) {
      return s.columnInteger(index);
    }
  } else if constexpr (std::is_same_v<T, double>) {
    if (kind == SqlStatement::realColumn) {
      return s.columnReal(index);
    }
    if (kind == SqlStatement::integerColumn) {
      return double(s.columnInteger(index));
    }
  } else {
    if (kind == SqlStatement::nullColumn) {
      return std::nullopt;
    }
    if (kind == SqlStatement::textColumn || kind == SqlStatement::blobColumn) {
      return s.columnText(index);
    }
  }
  return readField<T>(s.column(index), prefix, column);
}

// The row type from the current result row, its columns in table order.
template <class Data>
Data rowFromStatement(const SqlStatement& s, const QString& prefix) {
  const TableSchema& schema = Data::Table::schema();
  Data row;
  int i = 0;
  std::apply(
      [&](auto&... f) {
        ((f = columnField<std::remove_cvref_t<decltype(f)>>(s, i, prefix,
                                                            schema.columns[std::size_t(i)].name),
          ++i),
         ...);
      },
      row.fieldsMutable());
  return row;
}

}  // namespace detail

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
    const TableSchema& schema = table.schema();
    const std::size_t columns = schema.columns.size();
    std::uint32_t present = 0;
    std::size_t textUnits = 0;
    bool valid = true;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (i < columns) {
                  if (f.present()) {
                    present |= std::uint32_t(1) << i;
                    textUnits += detail::textUnitsOf(f.value());
                    valid =
                        valid && !(detail::isNullField(f.value()) && !schema.columns[i].nullable);
                  } else {
                    valid = valid && !schema.columns[i].required;
                  }
                }
                ++i;
              }(),
              ...);
        },
        row.fields());
    if (!valid) {
      table.validated(row, true);  // throws, naming every failed field
    }
    SqlStatement& statement = insertStatement(schema, present, mode);
    statement.beginBinding(textUnits);
    int index = 0;
    i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (i < columns && f.present()) {
                  detail::bindField(statement, ++index, f.value());
                }
                ++i;
              }(),
              ...);
        },
        row.fields());
    return finishInsert(statement, schema);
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
    // One allocation for a result of the size this statement gave before.
    rows.reserve(statement.lastRowCount());
    while (statement.step()) {
      rows.push_back(detail::rowFromStatement<typename Table::Data>(statement, prefix));
    }
    statement.setLastRowCount(rows.size());
    if (rows.capacity() > 2 * rows.size() + 16) {
      rows.shrink_to_fit();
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
  // The cached insert statement of `schema` for the present columns, reset and ready to bind.
  SqlStatement& insertStatement(const TableSchema& schema, std::uint32_t present, OnConflict mode);
  // Runs a bound insert; the new row id, or nothing when no row was written.
  std::optional<std::int64_t> finishInsert(SqlStatement& statement, const TableSchema& schema);
  void markWritten(const TableSchema& schema);
  std::int64_t updateMap(const TableHandleBase& table, const ColumnMap& map, const SqlWhere& where);
  SqlStatement& prepareSelect(const TableHandleBase& table, const SqlWhere& where,
                              const std::vector<SqlOrder>& order, std::optional<std::int64_t> limit,
                              std::vector<SqlValue>& params);

  SqlConnection& connection_;
  StatementTexts& texts_;
  std::set<QString> written_;
  const TableSchema* lastWritten_ = nullptr;  // its name is in written_
};

// The WHERE clause of `where` for `table` (empty when there are no conditions), appending the
// bound values to `params`. Throws std::invalid_argument for a column the table lacks.
QString whereClause(const TableHandleBase& table, const SqlWhere& where,
                    std::vector<SqlValue>& params);

}  // namespace lumora
