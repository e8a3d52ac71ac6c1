#include "app/questions/lists/test_locations.h"

#include "app/core/route_location.h"

namespace lumora {
namespace {

QString playerLocation(const QString& id, const QString& title, const QString& subject, bool urt) {
  QString location =
      QStringLiteral("/tolmi/tests/") + encodeUriComponent(id) + QStringLiteral("?title=") +
      encodeUriComponent(title) + QStringLiteral("&subject=") + encodeUriComponent(subject) +
      QStringLiteral("&isUrt=") + (urt ? QStringLiteral("true") : QStringLiteral("false"));
  if (urt) {
    location += QStringLiteral("&mode=split_passage");
  }
  return location;
}

}  // namespace

QString practiceTestLocation(const TestListItem& item) {
  return playerLocation(item.id, item.title, item.subject, item.splitKey == QLatin1String("urt"));
}

QString practiceSetLocation(const QString& setId, const QString& title, const QString& subject) {
  return playerLocation(setId, title, subject, false);
}

}  // namespace lumora
