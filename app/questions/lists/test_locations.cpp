/*
 * Builds the router locations that open a test in the player; the exported functions go through
 * one helper, so path and query keep one shape.
 */
#include "app/questions/lists/test_locations.h"

#include "app/core/route_location.h"

namespace lumora {
namespace {

// Parts are encoded before joining: id "a/b", title "Unit 1", subject "math" give
// "/tolmi/tests/a%2Fb?title=Unit%201&subject=math&isUrt=false".
QString playerLocation(const QString& id, const QString& title, const QString& subject, bool urt) {
  return QStringLiteral("/tolmi/tests/") + encodeUriComponent(id) + QStringLiteral("?title=") +
         encodeUriComponent(title) + QStringLiteral("&subject=") + encodeUriComponent(subject) +
         QStringLiteral("&isUrt=") + (urt ? QStringLiteral("true") : QStringLiteral("false"));
}

bool isPassage(const TestListItem& item) {
  return item.splitKey == QLatin1String("urt");
}

}  // namespace

QString practiceTestLocation(const TestListItem& item) {
  return playerLocation(item.id, item.title, item.subject, isPassage(item));
}

QString mcqBrowserTestLocation(const TestListItem& item) {
  QString location = practiceTestLocation(item);
  // "&" fits because the location already has a query.
  if (isPassage(item)) {
    location += QStringLiteral("&mode=split_passage");
  }
  return location;
}

QString practiceSetLocation(const QString& setId, const QString& title, const QString& subject) {
  return playerLocation(setId, title, subject, false);
}

}  // namespace lumora
