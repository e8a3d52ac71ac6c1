/*
 * Passes the Qt application's state changes on to listeners as the exam player's lifecycle states.
 * Each listen call makes one signal connection, stored under the id it returns, and unlisten or
 * destroying the source cuts that connection. Listeners hear changes only, so registering does not
 * report the current state.
 */
#include "app/questions/exams/app_lifecycle.h"

#include <QGuiApplication>
#include <QObject>
#include <QPointer>

namespace lumora {
namespace {

class QtLifecycleSource : public AppLifecycleSource {
 public:
  ~QtLifecycleSource() override {
    // The connections belong to the application object, not to this source, so without this loop
    // listeners would still be called after the source is gone.
    for (auto& [id, connection] : connections_) {
      QObject::disconnect(connection);
    }
  }
  int listen(std::function<void(AppLifecycleState)> listener) override {
    const int id = ++next_;
    // Without a QGuiApplication the cast gives null: the caller still gets an id, but no
    // connection is stored and unlisten finds nothing to cut.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app) {
      connections_[id] =
          QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                           [listener = std::move(listener)](Qt::ApplicationState state) {
                             switch (state) {
                               case Qt::ApplicationActive:
                                 listener(AppLifecycleState::resumed);
                                 break;
                               case Qt::ApplicationInactive:
                                 listener(AppLifecycleState::inactive);
                                 break;
                               case Qt::ApplicationSuspended:
                                 listener(AppLifecycleState::paused);
                                 break;
                               case Qt::ApplicationHidden:
                                 listener(AppLifecycleState::hidden);
                                 break;
                             }
                           });
    }
    return id;
  }
  void unlisten(int id) override {
    auto it = connections_.find(id);
    if (it != connections_.end()) {
      QObject::disconnect(it->second);
      connections_.erase(it);
    }
  }

 private:
  std::map<int, QMetaObject::Connection> connections_;
  int next_ = 0;
};

}  // namespace

std::shared_ptr<AppLifecycleSource> makeQtLifecycleSource() {
  return std::make_shared<QtLifecycleSource>();
}

}  // namespace lumora
