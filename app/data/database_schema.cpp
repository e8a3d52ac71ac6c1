/*
 * Describes the local tables as data and turns a description into its CREATE TABLE text. Each
 * schema function builds one static object on its first call and returns that same object from
 * then on, so the address identifies the table. allTableSchemas collects these addresses, and
 * findTableSchema searches them by name. The position of a column matters as well:
 * database_session.cpp uses it as the bit number in its column masks.
 */
#include "app/data/database_schema.h"

namespace lumora {

namespace {

// Builds a NOT NULL column without auto-increment; a table that needs otherwise changes the flag
// afterwards. The default is SQL text, so a string default carries its own quotes: "'pending'"
// ends up as DEFAULT 'pending'. `required` is not written into the CREATE statement.
ColumnSchema col(const char* name, const char* field, SqlType type, bool required,
                 const char* defaultSql = "") {
  return ColumnSchema{QString::fromLatin1(name),
                      QString::fromLatin1(field),
                      type,
                      false,
                      QString::fromLatin1(defaultSql),
                      required,
                      false};
}

// Leaves the field name empty and marks the column as required, with no default.
ColumnSchema plain(const char* name, SqlType type) {
  return col(name, "", type, true);
}

QString typeName(SqlType type) {
  switch (type) {
    case SqlType::text:
      return QStringLiteral("TEXT");
    case SqlType::integer:
      return QStringLiteral("INTEGER");
    case SqlType::real:
      return QStringLiteral("REAL");
  }
  // Reached only by a value outside the enumerators. The switch has no default branch, so
  // compilers can warn when a new SqlType is not handled.
  return {};
}

TableSchema table(const char* name, std::vector<ColumnSchema> columns,
                  std::vector<QString> primaryKey) {
  return TableSchema{QString::fromLatin1(name), std::move(columns), std::move(primaryKey)};
}

constexpr SqlType kText = SqlType::text;
constexpr SqlType kInteger = SqlType::integer;
constexpr SqlType kReal = SqlType::real;

}  // namespace

// The comparison is exact, including case, so "Content_Id" is not found where "content_id" is. A
// linear search is enough, as the tables here have at most eight columns.
int TableSchema::columnIndex(const QString& column) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == column) {
      return int(i);
    }
  }
  return -1;
}

// For the point claims table this gives CREATE TABLE IF NOT EXISTS
// "question_bank_point_claims_table" ("point_key" TEXT NOT NULL, "created_at" INTEGER NOT NULL,
// PRIMARY KEY ("point_key")); and a table that already exists is left as it is, so a column added
// to a schema does not reach existing files through this statement.
QString TableSchema::createStatement() const {
  QString sql =
      QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(name) + QStringLiteral(" (");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnSchema& c = columns[i];
    if (i > 0) {
      sql += QStringLiteral(", ");
    }
    sql += quoteIdentifier(c.name) + QLatin1Char(' ') + typeName(c.type);
    sql += c.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    if (!c.defaultSql.isEmpty()) {
      sql += QStringLiteral(" DEFAULT ") + c.defaultSql;
    }
    // SQLite accepts AUTOINCREMENT only as part of an INTEGER PRIMARY KEY on the column itself, so
    // this key cannot go into the table-level clause below.
    if (c.autoIncrementKey) {
      sql += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    }
  }
  // Only the first column is checked, so an auto-increment key must come first. Its PRIMARY KEY is
  // already written by the loop, and SQLite rejects a table with two of them.
  const bool keyOnColumn = !columns.empty() && columns.front().autoIncrementKey;
  if (!keyOnColumn) {
    sql += QStringLiteral(", PRIMARY KEY (");
    for (std::size_t i = 0; i < primaryKey.size(); ++i) {
      if (i > 0) {
        sql += QStringLiteral(", ");
      }
      sql += quoteIdentifier(primaryKey[i]);
    }
    sql += QLatin1Char(')');
  }
  sql += QStringLiteral(");");
  return sql;
}

QString quoteIdentifier(const QString& name) {
  QString quoted = name;
  // An embedded quote is doubled, as SQL demands: a"b becomes "a""b".
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The key is the pair of columns, so the same content_id may appear once under each content_type.
const TableSchema& questionBankContentCacheSchema() {
  static const TableSchema schema = table("question_bank_content_cache_table",
                                          {
                                              col("content_type", "contentType", kText, true),
                                              col("content_id", "contentId", kText, true),
                                              col("ciphertext", "ciphertext", kText, true),
                                              col("content_hash", "contentHash", kText, true),
                                              col("fetched_at", "fetchedAt", kInteger, true),
                                          },
                                          {"content_type", "content_id"});
  return schema;
}

// An insert that gives just rpc, payload_json and created_at gets status 'pending', 0 points and
// an empty JSON array. With AUTOINCREMENT, SQLite does not hand out the id of a deleted row again.
const TableSchema& questionBankAttemptOutboxSchema() {
  static const TableSchema schema = [] {
    TableSchema s = table("question_bank_attempt_outbox_table",
                          {
                              col("id", "id", kInteger, false),
                              col("rpc", "rpc", kText, true),
                              col("payload_json", "payloadJson", kText, true),
                              col("created_at", "createdAt", kInteger, true),
                              col("status", "status", kText, false, "'pending'"),
                              col("estimated_points", "estimatedPoints", kInteger, false, "0"),
                              col("point_keys_json", "pointKeysJson", kText, false, "'[]'"),
                          },
                          {"id"});
    // Index 0 is the id column. The lambda allows this change before the schema becomes const.
    s.columns[0].autoIncrementKey = true;
    return s;
  }();
  return schema;
}

// With point_key as the whole key, a second insert of the same key conflicts; under
// OnConflict::ignore the first row stays and finishInsert returns nullopt.
const TableSchema& questionBankPointClaimsSchema() {
  static const TableSchema schema = table("question_bank_point_claims_table",
                                          {
                                              col("point_key", "pointKey", kText, true),
                                              col("created_at", "createdAt", kInteger, true),
                                          },
                                          {"point_key"});
  return schema;
}

// A row given only test_id and updated_at starts with zero counts, score 0.0 and an empty JSON
// object.
const TableSchema& tocTestProgressSchema() {
  static const TableSchema schema =
      table("toc_test_progress_table",
            {
                col("test_id", "testId", kText, true),
                col("last_question_index", "lastQuestionIndex", kInteger, false, "0"),
                col("answered_count", "answeredCount", kInteger, false, "0"),
                col("correct_count", "correctCount", kInteger, false, "0"),
                col("score_percent", "scorePercent", kReal, false, "0.0"),
                col("answers_json", "answersJson", kText, false, "'{}'"),
                col("updated_at", "updatedAt", kInteger, true),
            },
            {"test_id"});
  return schema;
}

// The key is id and not urt_id, so one urt_id can have many rows.
const TableSchema& urtResultsSchema() {
  static const TableSchema schema = table("urt_results_table",
                                          {
                                              plain("id", kText),
                                              plain("urt_id", kText),
                                              plain("subject_slug", kText),
                                              plain("answered_count", kInteger),
                                              plain("correct_count", kInteger),
                                              plain("score_percent", kReal),
                                              plain("answers_json", kText),
                                              plain("completed_at", kInteger),
                                          },
                                          {"id"});
  return schema;
}

// question_id alone is the key, so a question has at most one row here, whatever its test_id or
// content_type.
const TableSchema& testbankFlagsSchema() {
  static const TableSchema schema =
      table("testbank_flags_table",
            {
                col("question_id", "questionId", kText, true),
                col("content_type", "contentType", kText, true),
                col("subject_slug", "subjectSlug", kText, true),
                col("test_id", "testId", kText, true),
                col("question_snapshot_json", "questionSnapshotJson", kText, true),
                col("created_at", "createdAt", kInteger, true),
            },
            {"question_id"});
  return schema;
}

const TableSchema& testbankWrongAnswersSchema() {
  static const TableSchema schema = [] {
    TableSchema s = table("testbank_wrong_answers_table",
                          {
                              col("question_id", "questionId", kText, true),
                              col("content_type", "contentType", kText, true),
                              col("subject_slug", "subjectSlug", kText, true),
                              col("test_id", "testId", kText, true),
                              col("selected_choice_id", "selectedChoiceId", kText, false),
                              col("question_snapshot_json", "questionSnapshotJson", kText, true),
                              col("updated_at", "updatedAt", kInteger, true),
                          },
                          {"question_id"});
    // Index 4 is selected_choice_id; inserting a column before it means changing this number. The
    // column is neither required nor given a default, so an insert without it stores NULL.
    s.columns[4].nullable = true;
    return s;
  }();
  return schema;
}

// One row per date_iso; an insert that gives just the date starts both numbers at 0.
const TableSchema& studentStreakCalendarSchema() {
  static const TableSchema schema =
      table("student_streak_calendar_table",
            {
                col("date_iso", "dateIso", kText, true),
                col("completed", "completed", kInteger, false, "0"),
                col("points_earned", "pointsEarned", kInteger, false, "0"),
            },
            {"date_iso"});
  return schema;
}

const TableSchema& diagnosticsOutboxSchema() {
  static const TableSchema schema = table("diagnostics_outbox_table",
                                          {
                                              plain("id", kText),
                                              plain("payload_json", kText),
                                              plain("created_at", kInteger),
                                          },
                                          {"id"});
  return schema;
}

// SQLite treats a sole INTEGER primary key as the rowid. An insert without question_id therefore
// succeeds, although the column is NOT NULL and has no default: SQLite picks the number.
const TableSchema& essayAnswerDraftsSchema() {
  static const TableSchema schema = table("essay_answer_drafts_table",
                                          {
                                              col("question_id", "questionId", kInteger, false),
                                              col("essay_id", "essayId", kInteger, true),
                                              col("answer_text", "answerText", kText, false, "''"),
                                              col("updated_at", "updatedAt", kInteger, true),
                                          },
                                          {"question_id"});
  return schema;
}

// A schema missing from this list is not found by findTableSchema, and building an insert for it
// throws in tableNumber. The position in the list is also the table's number in the key of the
// insert cache.
const std::vector<const TableSchema*>& allTableSchemas() {
  static const std::vector<const TableSchema*> all = {
      &questionBankContentCacheSchema(),
      &questionBankAttemptOutboxSchema(),
      &questionBankPointClaimsSchema(),
      &tocTestProgressSchema(),
      &urtResultsSchema(),
      &testbankFlagsSchema(),
      &testbankWrongAnswersSchema(),
      &studentStreakCalendarSchema(),
      &diagnosticsOutboxSchema(),
      &essayAnswerDraftsSchema(),
  };
  return all;
}

// The result points to a static schema, so callers need not free it, and its address can be
// compared with those of the schema functions.
const TableSchema* findTableSchema(const QString& name) {
  for (const TableSchema* schema : allTableSchemas()) {
    if (schema->name == name) {
      return schema;
    }
  }
  return nullptr;
}

}  // namespace lumora
