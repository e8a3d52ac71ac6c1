#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"

namespace lumora {

class AnimatedValue;

// A modal layer over its parent: a barrier that takes every input and, when dismissible,
// closes the layer on a tap or Escape; the content is centred (dialog) or pinned to the bottom
// edge (bottom sheet). Fades in; with reduced motion it appears at once.
class ModalOverlay : public QWidget {
  Q_OBJECT
 public:
  // fill: the whole host. fullSheet: pinned to the bottom edge at the content's height for the
  // width, up to the whole height.
  enum class Placement { centre, bottomSheet, fullSheet, fill };

  // How the layer looks and moves; the defaults are the kit's dialog.
  struct Style {
    Placement placement = Placement::centre;
    QRgb barrier = 0xFF000000;
    double barrierOpacity = 0.54;
    // The barrier's accessibility label (none: unlabelled).
    QString barrierLabel;
    int enterMs = durations::kSheet;
    int exitMs = durations::kPageOut;
    CubicCurve enterCurve = curves::kEmphasized;
    CubicCurve exitCurve = curves::kEmphasizedExit;
    // The presence drives the barrier linearly and, when set, the content's frame too.
    std::function<MotionEffect::Frame(double presence)> contentFrame;
  };

  ModalOverlay(QWidget* host, QWidget* content, Placement placement = Placement::centre,
               bool dismissible = true);
  ModalOverlay(QWidget* host, QWidget* content, Style style, bool dismissible = true);
  // The kit's dialog style at a placement.
  static Style styleFor(Placement placement);

  QWidget* content() const { return content_; }
  double presence() const;
  // Starts the exit; the overlay deletes itself when it is over.
  void dismiss();
  bool closing() const { return closing_; }
  // Whether a tap outside or Escape closes the layer (a dialog busy with its work says no).
  void setDismissible(bool dismissible) { dismissible_ = dismissible; }
  bool dismissible() const { return dismissible_; }
  // Places the content again (after its size changed).
  void relayout() { place(); }

 signals:
  void dismissed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  QPointer<QWidget> content_;
  Placement placement_;
  Style style_;
  bool dismissible_;
  bool closing_ = false;
  AnimatedValue* presence_;
};

// Opens `content` as a bottom sheet over `host`: rounded top corners, the surface colour.
ModalOverlay* showBottomSheet(QWidget* host, QWidget* content, bool dismissible = true);

// A floating message at the bottom of its host: radius 8, the theme's snack-bar colours; it
// hides itself after `durationMs`.
class SnackBar : public QWidget {
  Q_OBJECT
 public:
  static SnackBar* show(QWidget* host, const QString& message, int durationMs = 4000);
  // With its own background and white text.
  static SnackBar* show(QWidget* host, const QString& message, QColor background,
                        int durationMs = 4000);
  const QString& message() const { return message_; }
  std::optional<QColor> background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SnackBar(QWidget* host, const QString& message);
  void place();
  QString message_;
  std::optional<QColor> background_;
};

}  // namespace lumora
