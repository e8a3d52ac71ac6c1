#pragma once

// The popup that announces what is new: three animated slides beside (or above) a card that
// lists the new features, with a way to the essays and a way out.

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/auth/whats_new_announcement.h"
#include "app/ui/indicators.h"

class QScrollArea;

namespace lumora {

class AnimatedValue;
class Clock;
class ModalOverlay;
class MotionController;

// Builds the call-to-action of the card from its label and tap action (the essays' button;
// the card cannot build it itself).
using WhatsNewCtaFactory =
    std::function<QWidget*(const QString& label, std::function<void()> onTap)>;

struct WhatsNewPopupOptions {
  std::shared_ptr<Clock> clock;  // the system clock when none
  WhatsNewCtaFactory cta;        // a filled kit button when none
};

class WhatsNewSlideCanvas;
class WhatsNewSlideCaption;
class WhatsNewSlideDot;

// One slide at a time: the illustration, its title and subtitle, and three dots. The slides
// advance every 4.2 s, pause while the pointer is over them, follow a swipe and a dot tap.
class WhatsNewSlides : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlideMs = 4200;
  static constexpr int kAmbientMs = 12000;
  static constexpr int kCaptionMs = 260;
  static constexpr int kDotMs = 220;
  static constexpr double kSwipeSpeed = 150;  // logical pixels per second
  static constexpr double kReducedAmbient = 0.25;

  WhatsNewSlides(std::vector<WhatsNewSlide> slides, bool compact, std::shared_ptr<Clock> clock,
                 QWidget* parent = nullptr);
  ~WhatsNewSlides() override;

  const std::vector<WhatsNewSlide>& slides() const { return slides_; }
  bool compact() const { return compact_; }
  int currentIndex() const { return index_; }
  std::optional<WhatsNewSlideKind> previousKind() const { return previous_; }
  // Shows the slide at `index` wrapped into 0 .. 2.
  void showWhatsNewSlide(int index);
  bool paused() const { return paused_; }
  // The illustration of this frame.
  WhatsNewSlidePainter painter() const;
  // The slide timer's progress, 1 under reduced motion.
  double slideProgress() const;
  MotionController* slideTimer() const { return timer_; }
  MotionController* ambient() const { return ambient_; }
  QWidget* canvas() const;
  // Outer corners the backdrop rounds (the popup's).
  void setCorners(CornerRadii corners);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  struct Sample {
    quint64 at;
    double x;
  };
  void syncMotion();
  void onTimerDone();
  void place();
  double captionHeight(double width) const;
  std::vector<WhatsNewSlide> slides_;
  bool compact_;
  std::shared_ptr<Clock> clock_;
  int index_ = 0;
  std::optional<WhatsNewSlideKind> previous_;
  std::int64_t changedAt_;
  bool paused_ = false;
  MotionController* timer_;
  MotionController* ambient_;
  WhatsNewSlideCanvas* canvas_;
  WhatsNewSlideCaption* caption_;
  std::vector<WhatsNewSlideDot*> dots_;
  CornerRadii corners_;
  std::vector<Sample> drag_;
};

// A feature of the list: its icon tile, title and body in a muted box.
class WhatsNewFeatureRow : public QWidget {
  Q_OBJECT
 public:
  explicit WhatsNewFeatureRow(WhatsNewFeature feature, QWidget* parent = nullptr);
  const WhatsNewFeature& feature() const { return feature_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  WhatsNewFeature feature_;
};

// The scrollable card: the "WHAT'S NEW" pill, the title and body, the features and the actions.
class WhatsNewCard : public QWidget {
  Q_OBJECT
 public:
  WhatsNewCard(const WhatsNewAnnouncement& announcement, bool compact, std::function<void()> close,
               std::function<void()> explore, const WhatsNewCtaFactory& cta,
               QWidget* parent = nullptr);
  bool compact() const { return compact_; }
  // The content's height at a width (without scrolling).
  int contentHeight(int width) const;
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  bool compact_;
  QScrollArea* scroll_;
  QWidget* content_;
};

// The popup over the whole window: the barrier, and the box with the slides, the card and the
// close button. Wide from 680 pixels.
class WhatsNewPopup : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideFrom = 680;

  WhatsNewPopup(const WhatsNewAnnouncement& announcement, std::function<void()> close,
                std::function<void()> explore, WhatsNewPopupOptions options,
                QWidget* parent = nullptr);

  bool wide() const { return wide_; }
  // The box in the popup's coordinates.
  QRect box() const { return box_; }
  WhatsNewSlides* slides() const { return slides_; }
  WhatsNewCard* card() const { return card_; }
  QAbstractButton* closeButton() const { return closeButton_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void rebuild();
  void place();
  const WhatsNewAnnouncement& announcement_;
  std::function<void()> close_;
  std::function<void()> explore_;
  WhatsNewPopupOptions options_;
  bool wide_ = false;
  bool built_ = false;
  QRect box_;
  QPointer<WhatsNewSlides> slides_;
  QPointer<WhatsNewCard> card_;
  QPointer<QAbstractButton> closeButton_;
  QWidget* outline_ = nullptr;
};

// Opens the popup over the window of `context` and completes when it closes, by any way. Its
// explore action closes it first, then runs `explore`.
QCoro::Task<void> showWhatsNewPopup(QWidget* context, std::function<void()> explore,
                                    WhatsNewPopupOptions options = {});
// The open popup's overlay over `context`'s window, if any.
ModalOverlay* openWhatsNewOverlay(const QWidget* context);

}  // namespace lumora
