// The widget that hosts a box tree: height for width, hover, cursors, tooltips, taps,
// wheel, accessibility, and selection with copying when its owner turns it on.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/content/view/box.h"
#include "app/content/view/build_context.h"

namespace velmark {

class BoxHost : public QWidget, public BoxOwner {
  Q_OBJECT
 public:
  explicit BoxHost(QWidget* parent = nullptr);
  ~BoxHost() override;

  // Shows a built tree.
  void setRoot(BoxPtr root);
  Box* root() const { return root_.get(); }
  // Shows a view, built with this widget's context (and again by rebuild()).
  void setView(View view);
  void rebuild();
  // The context views are built with: the theme in force here, the text scale, the
  // selection colour of the palette, the pixel ratio of this widget's screen.
  BuildContext buildContext() const;

  void setTextScale(double scale);
  double textScale() const { return textScale_; }

  void setSelectionEnabled(bool enabled);
  bool selectionEnabled() const { return selectionEnabled_; }
  QString selectedText() const;
  void clearSelection();
  // Selects from one point to another (widget coordinates), as a drag would.
  void selectBetween(QPointF from, QPointF to);
  void copySelection() const;

  // Lays the tree out at the current width.
  void ensureLayout();
  // A label whose node stands in for the tree's own accessibility (its text and children);
  // none: the tree speaks for itself.
  virtual std::optional<QString> standInSemanticsLabel() { return std::nullopt; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // BoxOwner
  void boxNeedsLayout() override;
  void boxNeedsPaint() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  // The text scale changed; by default the view is built again.
  virtual void textScaleChanged() { rebuild(); }
  // The widget moved to a screen of another pixel ratio; by default the view is built again.
  virtual void devicePixelRatioChanged() { rebuild(); }

 private:
  struct Tracked {
    Box* box;
    std::weak_ptr<const void> alive;
    bool valid() const { return !alive.expired(); }
  };
  struct Selectable {
    Tracked box;
    SelectableText* text;
  };
  struct SelectionPoint {
    int index;
    int position;
  };

  HitTestResult hitTest(QPointF pos);
  void updateHover(QPointF pos);
  void exitHover();
  std::vector<Selectable> collectSelectables() const;
  SelectionPoint selectionPointAt(const std::vector<Selectable>& items, QPointF pos) const;
  void applySelection();

  BoxPtr root_;
  View view_;
  double textScale_ = 1.0;
  bool selectionEnabled_ = false;
  std::vector<Tracked> hovered_;
  std::optional<Tracked> captured_;
  QPointF pressPos_;
  bool pressMoved_ = false;
  bool selecting_ = false;
  std::vector<Selectable> selectables_;
  std::optional<SelectionPoint> anchor_;
  std::optional<SelectionPoint> focus_;
  double laidOutWidth_ = -1;
  mutable double builtPixelRatio_ = 0;
};

}  // namespace velmark
