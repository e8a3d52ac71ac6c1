#pragma once

// What the student sees of the updater outside the settings: the banner of the main shell
// (an available release, the running download, a package ready to install) and the dialog of
// a downloaded package. English only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/listener_list.h"
#include "app/dashboard/update/update_controller.h"

class QAbstractButton;

namespace lumora {

class AnimatedValue;
class ModalOverlay;

// A thin bar: the fraction, or a running segment while it is unknown.
class ThinProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit ThinProgressBar(QWidget* parent = nullptr);
  void setValue(std::optional<double> fraction);
  std::optional<double> value() const { return value_; }
  QSize sizeHint() const override { return QSize(120, 4); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent*) override;

 private:
  std::optional<double> value_;
  int phase_ = 0;
  int timer_ = 0;
};

class UpdateBanner : public QWidget {
  Q_OBJECT
 public:
  enum class Form { none, available, downloading, ready };
  static constexpr int kResizeMs = 200;

  // `minimised` reads the shell's flag, `minimise` sets it.
  UpdateBanner(std::shared_ptr<UpdateController> controller, std::function<bool()> minimised,
               std::function<void()> minimise, QWidget* parent = nullptr);
  ~UpdateBanner() override;

  Form form() const { return form_; }
  // Rebuilds from the controller's state and the minimised flag.
  void refresh();
  QAbstractButton* button(const QString& name) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 signals:
  void heightChanged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void rebuild();
  // Shows a new progress report in the download form on screen; false when it is not whole.
  bool updateDownloadInPlace(const UpdateDownloading& d);
  int naturalHeight() const;

  std::shared_ptr<UpdateController> controller_;
  std::function<bool()> minimised_;
  std::function<void()> minimise_;
  ListenerId listener_ = 0;
  Form form_ = Form::none;
  QWidget* content_ = nullptr;
  AnimatedValue* height_;
};

class UpdateReadyDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 460;
  UpdateReadyDialog(UpdateManifest manifest, QString packagePath,
                    std::shared_ptr<UpdateController> controller, QWidget* parent = nullptr);
  QAbstractButton* laterButton() const { return later_; }
  QAbstractButton* installButton() const { return install_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 private:
  QAbstractButton* later_;
  QAbstractButton* install_;
};

ModalOverlay* showUpdateReadyDialog(QWidget* host, const UpdateManifest& manifest,
                                    const QString& packagePath,
                                    std::shared_ptr<UpdateController> controller);

}  // namespace lumora
