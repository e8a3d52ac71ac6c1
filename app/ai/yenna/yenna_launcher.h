#pragma once

// What the study companion shows beside the app outside its chat panel: the companion's glyph,
// the launcher tab at the window's end edge, the speech bubble of a nudge, and the overlay that
// places both and follows the controller.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/ai/yenna/yenna_chat_panel.h"
#include "app/ai/yenna/yenna_state.h"
#include "app/core/app_notifier.h"
#include "app/ui/animated_views.h"
#include "app/ui/app_fonts.h"
#include "app/ui/overlays.h"

namespace lumora {
class AnimatedValue;
class Clock;
class CompanionCues;
class ModalOverlay;
class YennaController;
}  // namespace lumora

namespace lumora::yenna {

// The companion's mark, 32 by 32, in the theme's colours.
class YennaGlyph : public QWidget {
  Q_OBJECT
 public:
  explicit YennaGlyph(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The launcher: a raised tab against the end edge, its start corners rounded, the glyph
// bouncing when a new nudge arrives and a glow while one shows; it shrinks while pressed.
class YennaLauncherButton : public lumora::YennaLauncherButton {
  Q_OBJECT
 public:
  static constexpr int kTabWidth = 52;
  static constexpr int kTabHeight = 56;
  static constexpr int kGlowRoom = 14;
  static constexpr int kPressMs = 140;

  explicit YennaLauncherButton(Inputs inputs, QWidget* parent = nullptr);

  // The tab inside the widget (the rest is room for the glow and the dot).
  QRectF tabRect() const;
  double pressScale() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AnimatedValue* press_;
};

// A nudge's speech bubble: the kind's icon, the text (six lines at most), the invitation to
// chat and a close button; a tap elsewhere accepts it. Its tail points at the launcher.
class YennaNudgeBubble : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTailWidth = 7;
  static constexpr int kTailHeight = 14;
  static constexpr int kMaxLines = 6;

  struct Inputs {
    YennaNudge nudge;
    QRgb accent = 0xFF1B4DFF;
    int maxWidth = 252;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    std::function<void()> onAccept;
    std::function<void()> onDismiss;
  };

  explicit YennaNudgeBubble(Inputs inputs, QWidget* parent = nullptr);

  const Inputs& inputs() const { return inputs_; }
  QAbstractButton* closeButton() const { return close_; }
  // The card without the tail.
  QRectF cardRect() const;
  // Lines the text takes at the bubble's width (at most six).
  int textLines() const;
  bool textElided() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRectF textRect() const;
  Inputs inputs_;
  QAbstractButton* close_;
  bool pressed_ = false;
};

// The icon of a nudge kind.
Icon nudgeKindIcon(YennaNudgeKind kind);

// The bubble's width for the available width: 84 less, kept between 160 and 252.
int nudgeBubbleWidth(int availableWidth);

// The launcher and the nudge bubble in one row at the end edge, its top at 42 % of the height.
// Absent while the companion is off; the bubble only while a nudge shows and the panel is
// closed. Mouse input reaches only the launcher and the bubble.
class YennaCompanionOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBubbleMs = 220;

  YennaCompanionOverlay(YennaPanelServices services, QWidget* parent = nullptr);
  ~YennaCompanionOverlay() override;

  YennaLauncherButton* launcher() const { return launcher_; }
  YennaNudgeBubble* bubble() const { return bubble_; }
  // The open panel's layer, if any.
  ModalOverlay* panelLayer() const { return panel_; }
  // Runs `openYennaPanel` unless the panel is open already.
  ModalOverlay* openPanel(bool fromNudge);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void follow();
  void place();
  void dropBubble();

  YennaPanelServices services_;
  ListenerId listener_ = 0;
  YennaLauncherButton* launcher_;
  QPointer<YennaNudgeBubble> bubble_;
  QPointer<ModalOverlay> panel_;
  std::optional<QString> soundedNudge_;
  std::shared_ptr<bool> panelMark_ = std::make_shared<bool>(false);
};

}  // namespace lumora::yenna
