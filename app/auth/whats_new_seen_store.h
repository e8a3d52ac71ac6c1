#pragma once

// Which students have seen which announcement of what is new, per user in the preferences
// store: a JSON object from user keys to arrays of announcement ids.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace lumora {

class PreferencesStore;

using WhatsNewSeenMap = std::map<QString, QStringList>;

// The e-mail address trimmed and lower-cased, or "anonymous" when that is empty.
QString whatsNewUserKey(const QString& email);

class WhatsNewSeenStore {
 public:
  static inline const QString kPreferenceKey = QStringLiteral("tavisko_lumora_whats_new_seen_v1");

  WhatsNewSeenStore(std::shared_ptr<PreferencesStore> preferences, QString announcementId);

  // The stored map: empty when the value is missing, empty or not a JSON object (entries that
  // are not arrays skipped, elements read as texts); none when it cannot be read or decoded.
  QCoro::Task<std::optional<WhatsNewSeenMap>> readWhatsNewSeenMap() const;
  // True when the map is unavailable, else whether the user's list holds the announcement.
  QCoro::Task<bool> hasSeenWhatsNew(const QString& email) const;
  // Adds the announcement to the user's list and writes the whole map back; any failure is
  // ignored (the announcement may then show again).
  QCoro::Task<void> markWhatsNewSeen(const QString& email) const;

  // The map's JSON text (keys in order, arrays of texts).
  static QString encode(const WhatsNewSeenMap& map);
  // The decoding rules above, for a stored text.
  static std::optional<WhatsNewSeenMap> decode(const QString& text);

 private:
  QCoro::Task<void> ensureLoaded() const;
  std::shared_ptr<PreferencesStore> preferences_;
  QString announcementId_;
};

}  // namespace lumora
