#include "app/dashboard/settings_controller.h"

#include <algorithm>
#include <vector>

namespace lumora {

namespace {

class ControllerDisplaySettings : public DisplaySettings {
 public:
  explicit ControllerDisplaySettings(std::shared_ptr<SettingsController> controller)
      : controller_(std::move(controller)) {}

  AppThemeMode themeMode() const override { return controller_->state().themeMode; }
  QString locale() const override { return controller_->state().locale; }
  void updateThemeMode(AppThemeMode mode) override { controller_->updateThemeMode(mode); }
  void updateLocale(const QString& locale) override { controller_->updateLocale(locale); }
  QCoro::Task<void> setLocale(QString locale) override {
    return controller_->store()->setLocale(std::move(locale));
  }
  QCoro::Task<void> markWelcomeSeen() override { return controller_->store()->markWelcomeSeen(); }

  ListenerId addListener(std::function<void()> callback) override {
    const ListenerId id = ++nextId_;
    Pair pair{id, controller_->addListener(callback), controller_->store()->addListener(callback)};
    pairs_.push_back(pair);
    return id;
  }
  void removeListener(ListenerId id) override {
    std::erase_if(pairs_, [&](const Pair& p) {
      if (p.id != id) {
        return false;
      }
      controller_->removeListener(p.controller);
      controller_->store()->removeListener(p.store);
      return true;
    });
  }

 private:
  struct Pair {
    ListenerId id, controller, store;
  };
  std::shared_ptr<SettingsController> controller_;
  std::vector<Pair> pairs_;
  ListenerId nextId_ = 0;
};

}  // namespace

SettingsController::SettingsController(std::shared_ptr<AppSettingsStore> store)
    : AppNotifier<SettingsState>(SettingsState{store->themeMode(), store->locale()}),
      store_(std::move(store)) {}

void SettingsController::applyLoadedSettings(const AppSettingsStore& store) {
  SettingsState next = state();
  next.themeMode = store.themeMode();
  next.locale = store.locale();
  publishState(std::move(next));
}

void SettingsController::updateThemeMode(AppThemeMode mode) {
  if (mode == state().themeMode) {
    return;
  }
  SettingsState next = state();
  next.themeMode = mode;
  publishState(std::move(next));
  auto saving = store_->setThemeMode(mode);
  Q_UNUSED(saving);
}

void SettingsController::updateLocale(const QString& locale) {
  SettingsState next = state();
  next.locale = locale;
  publishState(std::move(next));
  auto saving = store_->setLocale(locale);
  Q_UNUSED(saving);
}

std::shared_ptr<DisplaySettings> makeDisplaySettings(
    std::shared_ptr<SettingsController> controller) {
  return std::make_shared<ControllerDisplaySettings>(std::move(controller));
}

}  // namespace lumora
