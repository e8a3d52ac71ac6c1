#pragma once

// The gate shown instead of a reading-passage test to a student outside grade 12 STEM: an app
// bar with a back button and a centred card that explains why; both buttons run the back
// action. The texts are the same in both interface languages.

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace lumora {

class AppButton;

class UrtUnavailableView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kCardMaxWidth = 440;
  static constexpr double kPadding = 24;
  static constexpr double kAppBarHeight = 56;

  explicit UrtUnavailableView(std::function<void()> onBack, QWidget* parent = nullptr);

  QAbstractButton* appBarBackButton() const { return appBarBack_; }
  AppButton* backToMcqsButton() const { return backButton_; }
  // The card's rectangle at the current size.
  QRectF cardRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  struct Layout {
    QRectF card, icon, tag, title, text, button;
  };
  Layout layoutFor(double width, double height) const;
  void place();

  std::function<void()> onBack_;
  QAbstractButton* appBarBack_;
  AppButton* backButton_;
};

}  // namespace lumora
