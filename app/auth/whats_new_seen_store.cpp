/*
 * Keeps, for each user, the ids of announcements already seen, as one JSON text under a single
 * preference key. Both the check and the marking start from the same read, which loads the
 * preferences if needed and then decodes the text. Marking is a read, change and write of the
 * whole map, so the lists of other users travel through it too. An absent result means the map
 * could not be obtained, which callers must keep apart from an empty map.
 */
#include "app/auth/whats_new_seen_store.h"

#include <nlohmann/json.hpp>

#include "app/core/log.h"
#include "app/core/preferences_store.h"

namespace lumora {

QString whatsNewUserKey(const QString& email) {
  const QString key = email.trimmed().toLower();
  return key.isEmpty() ? QStringLiteral("anonymous") : key;
}

WhatsNewSeenStore::WhatsNewSeenStore(std::shared_ptr<PreferencesStore> preferences,
                                     QString announcementId)
    : preferences_(std::move(preferences)), announcementId_(std::move(announcementId)) {}

QString WhatsNewSeenStore::encode(const WhatsNewSeenMap& map) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // The map iterates in key order and ordered_json keeps insertion order, so equal maps give equal
  // text.
  for (const auto& [user, ids] : map) {
    auto array = nlohmann::ordered_json::array();
    for (const QString& id : ids) {
      array.push_back(id.toStdString());
    }
    object[user.toStdString()] = std::move(array);
  }
  return QString::fromStdString(object.dump());
}

std::optional<WhatsNewSeenMap> WhatsNewSeenStore::decode(const QString& text) {
  WhatsNewSeenMap map;
  if (text.isEmpty()) {
    return map;
  }
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  const nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (parsed.is_discarded()) {
    return std::nullopt;
  }
  // Well-formed JSON of another shape, such as [1], counts as nothing seen, while malformed text
  // counts as unavailable.
  if (!parsed.is_object()) {
    return map;
  }
  for (const auto& [user, ids] : parsed.items()) {
    if (!ids.is_array()) {
      continue;
    }
    QStringList list;
    for (const auto& id : ids) {
      // Elements are read as texts, whatever JSON value they hold.
      list.append(QString::fromStdString(id.is_string() ? id.get<std::string>() : id.dump()));
    }
    map[QString::fromStdString(user)] = list;
  }
  return map;
}

// Dereferences the store without a check, so callers must rule out a null one first, as
// readWhatsNewSeenMap does.
QCoro::Task<void> WhatsNewSeenStore::ensureLoaded() const {
  if (!preferences_->loaded()) {
    co_await preferences_->load();
  }
}

QCoro::Task<std::optional<WhatsNewSeenMap>> WhatsNewSeenStore::readWhatsNewSeenMap() const {
  if (!preferences_) {
    co_return std::nullopt;
  }
  try {
    co_await ensureLoaded();
  } catch (...) {
    co_return std::nullopt;
  }
  if (!preferences_->contains(kPreferenceKey)) {
    co_return WhatsNewSeenMap{};
  }
  const std::optional<QString> text = preferences_->getString(kPreferenceKey);
  if (!text) {
    co_return std::nullopt;  // a value of another kind cannot be decoded
  }
  co_return decode(*text);
}

QCoro::Task<bool> WhatsNewSeenStore::hasSeenWhatsNew(const QString& email) const {
  const std::optional<WhatsNewSeenMap> map = co_await readWhatsNewSeenMap();
  if (!map) {
    co_return true;
  }
  const auto it = map->find(whatsNewUserKey(email));
  co_return it != map->end() && it->second.contains(announcementId_);
}

QCoro::Task<void> WhatsNewSeenStore::markWhatsNewSeen(const QString& email) const {
  try {
    WhatsNewSeenMap map = (co_await readWhatsNewSeenMap()).value_or(WhatsNewSeenMap{});
    // Creates an empty list for a new user. The reference points into the map, so the append below
    // is part of what encode writes.
    QStringList& ids = map[whatsNewUserKey(email)];
    if (!ids.contains(announcementId_)) {
      ids.append(announcementId_);
    }
    if (preferences_) {
      co_await preferences_->setString(kPreferenceKey, encode(map));
    }
  } catch (const std::exception& e) {
    logLine(QStringLiteral("markWhatsNewSeen failed: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    logLine(QStringLiteral("markWhatsNewSeen failed."));
  }
}

}  // namespace lumora
