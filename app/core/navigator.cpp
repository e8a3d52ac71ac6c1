/*
 * Finds a navigator by climbing an object's parents, accepting an object that is one or a pointer
 * that install left in a dynamic property.
 */
#include "app/core/navigator.h"

#include <QObject>
#include <QVariant>

namespace lumora {
namespace {

constexpr const char* kProperty = "lumoraNavigator";

}  // namespace

Navigator* Navigator::of(const QObject* object) {
  for (const QObject* o = object; o; o = o->parent()) {
    // Tested before the property, so an object that is itself a navigator wins over one installed
    // on it.
    if (auto* navigator = dynamic_cast<Navigator*>(const_cast<QObject*>(o))) {
      return navigator;
    }
    const QVariant installed = o->property(kProperty);
    if (installed.isValid()) {
      return reinterpret_cast<Navigator*>(installed.value<quintptr>());
    }
  }
  return nullptr;
}

void Navigator::install(QObject* host, Navigator* navigator) {
  // Setting an invalid QVariant removes the dynamic property, so a later search climbs past this
  // host.
  host->setProperty(kProperty, navigator
                                   ? QVariant::fromValue(reinterpret_cast<quintptr>(navigator))
                                   : QVariant());
}

}  // namespace lumora
