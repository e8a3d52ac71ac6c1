// A standalone widget that shows one formula through the math view and its render box. It
// is its own selection container: press and drag select atoms, a double click selects the
// formula, Ctrl+A selects all and Ctrl+C copies the selection as TeX. Its accessible
// interface speaks the formula and has one child per sub-formula node.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "math/render/math_render_box.h"
#include "math/render/math_semantics.h"
#include "math/render/math_view.h"

namespace karvex {

// What the widget shows for a formula the parser rejected.
struct MathErrorText {
  QString source;
  QString message;
};

class MathFormulaWidget : public QWidget, public MathRenderHost, public MathSelectionRegistrar {
  Q_OBJECT

 public:
  explicit MathFormulaWidget(QWidget* parent = nullptr);
  ~MathFormulaWidget() override;

  void setSource(const QString& source);
  QString source() const { return QString::fromStdU16String(view_.source); }
  // Pixels per em before the text scale; 14 when unset.
  void setFontSize(std::optional<double> size);
  void setTextScale(double scale);
  // The formula's colour; the palette's text colour when unset.
  void setColor(std::optional<QColor> color);
  void setPlatformSettings(const MathPlatformSettings* settings);

  // The render box, or null while the error view shows.
  MathRenderBox* renderBox() const { return box_.get(); }
  const std::optional<MathErrorText>& errorText() const { return error_; }
  const MathViewState& viewState() const { return state_; }

  void selectAll();
  void clearSelection();
  QString selectedText() const;
  void copySelection() const;

  // The formula's own accessibility node, assembled again after a change; null when the
  // formula has nothing to speak (or the error view shows).
  const MathSemanticsNode* semanticsNode();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // MathRenderHost
  void mathBoxNeedsLayout() override;
  void mathBoxNeedsPaint() override;
  void mathBoxSemanticsChanged() override;
  // MathSelectionRegistrar
  void addSelectable(MathRenderBox& box) override;
  void removeSelectable(MathRenderBox& box) override;
  bool hasSelectable() const { return selectable_ != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  MathBuildContext buildContext() const;
  void rebuild();
  void layoutBox();
  void sendSelectionEvent(MathSelectionEventType type, QPointF position);

  MathView view_;
  MathViewState state_;
  bool inserted_ = false;
  double textScale_ = 1;
  std::optional<QColor> color_;
  const MathPlatformSettings* platform_ = nullptr;
  std::unique_ptr<MathRenderBox> box_;
  MathRenderBox* selectable_ = nullptr;
  std::optional<MathErrorText> error_;
  MathSemanticsHolder semantics_;
};

}  // namespace karvex
