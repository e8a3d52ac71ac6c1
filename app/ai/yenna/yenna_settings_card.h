#pragma once

// The study companion's card of the settings screen: the switch that shows or hides the
// companion, the proactive nudges switch and the key buttons, rebuilt on every change of the
// controller.

#include <QAbstractButton>
#include <QWidget>

#include <memory>

#include "app/core/listener_list.h"

class QLabel;

namespace lumora {
class FlatButton;
class ProviderScope;
class YennaController;
}  // namespace lumora

namespace lumora::yenna {

// An on/off switch: a rounded track with a round thumb.
class YennaSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit YennaSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(46, 28); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

class YennaSettingsCard : public QWidget {
  Q_OBJECT
 public:
  explicit YennaSettingsCard(std::shared_ptr<YennaController> controller,
                             QWidget* parent = nullptr);
  ~YennaSettingsCard() override;

  YennaSwitch* enabledSwitch() const { return enabled_; }
  QWidget* proactiveRow() const { return proactiveRow_; }
  YennaSwitch* proactiveSwitch() const { return proactive_; }
  QLabel* titleText() const { return title_; }
  QLabel* statusText() const { return status_; }
  FlatButton* keyButton() const { return keyButton_; }
  FlatButton* removeButton() const { return remove_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  // The text colours of the theme in force (the card is made before it joins the window).
  void restyle();

  std::shared_ptr<YennaController> controller_;
  ListenerId listener_ = 0;
  YennaSwitch* enabled_;
  QLabel* title_;
  QLabel* status_;
  QLabel* proactiveTitle_;
  QLabel* proactiveText_;
  QWidget* proactiveRow_;
  YennaSwitch* proactive_;
  FlatButton* keyButton_;
  FlatButton* remove_;
};

// The card over the scope's companion controller, for the settings screen.
QWidget* makeYennaSettingsCard(ProviderScope& scope, QWidget* parent = nullptr);

}  // namespace lumora::yenna
