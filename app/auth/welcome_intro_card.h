#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

class QPainter;

namespace lumora {

class AnimatedValue;

// A lettered answer bubble: 24 by 24, corner radius 6, the letter centred in IBM Plex Mono.
struct IntroOptionBubble {
  static constexpr double kSide = 24;

  QString letter;
  QRgb fill;
  QRgb border;
  QRgb letterColor;

  void paint(QPainter& painter, QPointF topLeft) const;
};

// The welcome illustration: a practice-question card whose right answer, "Your confidence.",
// is checked. The full form adds a tag line and a title above the card and a closing line
// below it. The card rises into place once per appearance (420 ms), not again when the theme
// or the language changes; under reduced motion it is shown in place at once.
class WelcomeIntroCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEntranceMs = 420;

  explicit WelcomeIntroCard(bool compact, QWidget* parent = nullptr);

  bool compact() const { return compact_; }
  // The entrance's value t, 1 when complete.
  double entrance() const;
  bool entranceStarted() const { return entranceStarted_; }

  // Where the parts lie at a width (widget coordinates, already mirrored right to left).
  struct Layout {
    QRectF tag, title, card, backPlate, header, brandMark, chip, counter, rule, question, optionA,
        bubbleA, placeholder, optionB, bubbleB, answer, check, closingRule, closing;
    double height = 0;
  };
  Layout layoutFor(double width) const;
  bool arabic() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  bool compact_;
  bool entranceStarted_ = false;
  AnimatedValue* entrance_;
};

}  // namespace lumora
