#pragma once

#include <QTimer>
#include <QWidget>

namespace lumora {

class AnimatedValue;
class BrandLockup;
class LoadingSplash;

struct StudyTip {
  const char* kindEn;
  const char* kindAr;
  const char* categoryEn;
  const char* categoryAr;
  const char* bodyEn;
  const char* bodyAr;
};

// The six tips, in order.
const StudyTip* studyTips();
inline constexpr int kStudyTipCount = 6;

// The waiting card of the sign-in screens: the brand lockup (optional), the loading splash,
// the message and a box that shows one study tip, the next every 4.5 seconds.
class LoadingTipsCard : public QWidget {
  Q_OBJECT
 public:
  LoadingTipsCard(const QString& message, bool compact, bool showLockup, double loaderSize,
                  QWidget* parent = nullptr);

  int tipIndex() const { return tipIndex_; }
  bool arabic() const;
  // The texts of the tip shown: kind, category, body.
  QStringList shownTip() const;
  QTimer* tipTimer() { return &timer_; }
  BrandLockup* lockup() const { return lockup_; }
  LoadingSplash* loader() const { return loader_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  struct Layout {
    QRectF lockup, loader, message, box;
  };
  Layout layoutFor(double width) const;
  double tipHeight(int index, double width) const;
  void paintTip(QPainter& p, const QRectF& box, int index, double t, bool entering) const;
  void advance();

  QString message_;
  bool compact_;
  bool showLockup_;
  double loaderSize_;
  int tipIndex_ = 0;
  int previousTip_ = -1;
  bool started_ = false;
  QTimer timer_;
  AnimatedValue* switch_;
  BrandLockup* lockup_ = nullptr;
  LoadingSplash* loader_;
};

}  // namespace lumora
