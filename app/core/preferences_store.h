#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <optional>

#include "app/core/app_exception.h"

namespace lumora {

class PreferencesException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("PreferencesException"); }
};

// Key-value preferences in one JSON file. Reads come from memory after load(); every change
// rewrites the file atomically on a background thread, in the order the changes were made.
// A file that cannot be parsed is kept aside with a ".corrupt" suffix and the store starts empty.
class PreferencesStore {
 public:
  explicit PreferencesStore(QString filePath);
  ~PreferencesStore();

  QCoro::Task<void> load();
  bool loaded() const { return loaded_; }

  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;
  bool contains(const QString& key) const;

  QCoro::Task<void> setBool(const QString& key, bool value);
  QCoro::Task<void> setInt(const QString& key, qint64 value);
  QCoro::Task<void> setString(const QString& key, const QString& value);
  QCoro::Task<void> setStringList(const QString& key, const QStringList& value);
  QCoro::Task<void> remove(const QStringList& keys);

  const QString& filePath() const { return filePath_; }

 private:
  QCoro::Task<void> set(const QString& key, nlohmann::ordered_json value);
  QCoro::Task<void> persist();
  const nlohmann::ordered_json* find(const QString& key) const;

  QString filePath_;
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
  bool loaded_ = false;
  QThreadPool writer_;  // one thread: writes land in order
};

}  // namespace lumora
