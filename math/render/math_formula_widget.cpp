/*
 * Shows one formula or, when it cannot be built, its source and an error message. A setter stores
 * its input and runs rebuild, which builds view_ through state_, leaves either box_ or error_ set,
 * lays the box out and asks Qt for new geometry and a repaint. The render box calls back through
 * the host methods when its layout, look or semantics change, and addSelectable names the box that
 * receives selection events. Layout and semantics changes invalidate the accessibility nodes,
 * which the accessible interface fetches again at its next query.
 */
#include "math/render/math_formula_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtDebug>
#include <cmath>
#include <exception>

#include "math/render/math_accessibility.h"

namespace karvex {

namespace {

constexpr QRgb kErrorColor = 0xFFCC0000;

// The first diagnostic of error severity gives the message; milder ones before it are passed over.
// With no error among them the message stays empty.
MathErrorText errorTextOf(const MathParseResult& result) {
  MathErrorText text;
  text.source = QString::fromStdU16String(result.source.givenText);
  for (const MathDiagnostic& d : result.diagnostics) {
    if (d.severity == Severity::error) {
      text.message = QString::fromStdU16String(d.message);
      break;
    }
  }
  return text;
}

// The widget as an equation: the spoken formula, one child per top-level node.
class MathFormulaWidgetAccessible : public QAccessibleWidget {
 public:
  explicit MathFormulaWidgetAccessible(MathFormulaWidget* widget)
      : QAccessibleWidget(widget, QAccessible::Equation), nodes_(this, [widget] {
          // Handed over as a function, so the origin can be read anew after the widget has moved
          // on the screen.
          return QPointF(widget->mapToGlobal(widget->contentsRect().topLeft()));
        }) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      if (const MathSemanticsNode* own = refresh())
        return own->label();
      if (const auto& error = formula()->errorText())
        return error->source;
    }
    return QAccessibleWidget::text(t);
  }
  int childCount() const override {
    refresh();
    return nodes_.childCount(nullptr);
  }
  QAccessibleInterface* child(int index) const override {
    refresh();
    return nodes_.child(nullptr, index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return nodes_.indexOfChild(nullptr, child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    refresh();
    return nodes_.childAt(nullptr, x, y);
  }

 private:
  MathFormulaWidget* formula() const { return static_cast<MathFormulaWidget*>(widget()); }
  const MathSemanticsNode* refresh() const {
    const MathSemanticsNode* own = formula()->semanticsNode();
    // A null node, as in the error view, gives an empty list, so children of an earlier formula do
    // not linger.
    nodes_.setNodes(own ? own->children() : std::vector<MathSemanticsNodePtr>{});
    return own;
  }

  mutable MathAccessibleNodes nodes_;
};

QAccessibleInterface* formulaAccessibleFactory(const QString& className, QObject* object) {
  // Qt offers the class names of the object's meta-object chain, namespace included, so a subclass
  // is served too. The name match is what makes the downcast valid.
  if (className == QLatin1String("karvex::MathFormulaWidget") && object->isWidgetType()) {
    return new MathFormulaWidgetAccessible(static_cast<MathFormulaWidget*>(object));
  }
  return nullptr;
}

}  // namespace

MathFormulaWidget::MathFormulaWidget(QWidget* parent) : QWidget(parent) {
  // The static's initialiser runs once per process, so further widgets do not install the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(formulaAccessibleFactory);
    return true;
  }();
  (void)installed;
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  // rebuild unpacks this value with any_cast<MathErrorText>. A builder that returns another type
  // gets the bare source shown without a message.
  view_.errorBuilder = [](const MathBuildContext&, const MathParseResult& result) {
    return std::any(errorTextOf(result));
  };
  rebuild();
}

// semantics_, error_ and selectable_ are declared after box_ and so are destroyed before it.
// Disposing here lets the box call back while they still exist.
MathFormulaWidget::~MathFormulaWidget() {
  if (box_)
    box_->dispose();
}

void MathFormulaWidget::setSource(const QString& source) {
  // Copied before the change, because state_.update takes the old view as well as the new one.
  const MathView old = view_;
  view_.source = source.toStdU16String();
  if (inserted_)
    state_.update(old, view_);
  rebuild();
}

void MathFormulaWidget::setFontSize(std::optional<double> size) {
  view_.textStyle.fontSize = size;
  rebuild();
}

void MathFormulaWidget::setTextScale(double scale) {
  textScale_ = scale;
  rebuild();
}

void MathFormulaWidget::setColor(std::optional<QColor> color) {
  color_ = color;
  rebuild();
}

// Just the pointer is kept and passed on at each rebuild, so the settings must outlive their use
// here.
void MathFormulaWidget::setPlatformSettings(const MathPlatformSettings* settings) {
  platform_ = settings;
  rebuild();
}

MathBuildContext MathFormulaWidget::buildContext() const {
  MathBuildContext context;
  context.defaultTextStyle.color = color_.value_or(palette().color(QPalette::WindowText));
  context.textScale = textScale_;
  context.direction = layoutDirection();
  context.devicePixelRatio = devicePixelRatioF();
  context.registrar = const_cast<MathFormulaWidget*>(this);
  context.platform = platform_;
  return context;
}

void MathFormulaWidget::rebuild() {
  const MathBuildContext context = buildContext();
  // The state is inserted once, by the constructor's rebuild; later calls report changed
  // dependencies instead. Either step comes before build.
  if (!inserted_) {
    state_.insert(view_, context);
    inserted_ = true;
  } else {
    state_.dependenciesChanged(context);
  }
  MathViewBuild built;
  try {
    built = state_.build(view_, context);
  } catch (const std::exception& e) {
    qWarning().noquote() << "formula cannot be laid out:" << e.what();
    // Wrapped like the errorBuilder's result, so a layout that throws ends in the same error
    // branch below as a rejected formula.
    built = std::any(MathErrorText{source(), QString::fromUtf8(e.what())});
  }
  if (const auto* leaf = std::get_if<MathRenderLeaf>(&built)) {
    error_.reset();
    // An existing box is updated in place, so a pointer from renderBox holds across rebuilds until
    // an error view takes over.
    if (box_) {
      leaf->updateRenderBox(*box_, context);
    } else {
      box_ = leaf->createRenderBox(context);
      box_->attach(*this);
    }
  } else {
    if (box_) {
      box_->dispose();
      box_.reset();
    }
    const auto& any = std::get<std::any>(built);
    const auto* text = std::any_cast<MathErrorText>(&any);
    error_ = text ? *text : MathErrorText{source(), {}};
  }
  layoutBox();
  updateGeometry();
  update();
}

void MathFormulaWidget::layoutBox() {
  semantics_.invalidate();
  if (box_) {
    const QRect area = contentsRect();
    // Margins wider than the widget make contentsRect negative: width 10 with margins 8 and 8
    // gives -6, which is clamped to 0.
    box_->layout(MathConstraints::loose(std::max(0, area.width()), std::max(0, area.height())));
  }
}

QSize MathFormulaWidget::sizeHint() const {
  const QMargins m = contentsMargins();
  const QSize margins(m.left() + m.right(), m.top() + m.bottom());
  // Rounded up so that a fraction is not cut off: an intrinsic width of 40.2 asks for 41 pixels.
  if (box_)
    return QSize(static_cast<int>(std::ceil(box_->intrinsicWidth())),
                 static_cast<int>(std::ceil(box_->intrinsicHeight()))) +
           margins;
  if (error_) {
    const QFontMetrics metrics(font());
    return QSize(std::max(metrics.horizontalAdvance(error_->source),
                          metrics.horizontalAdvance(error_->message)),
                 metrics.height() * 2) +
           margins;
  }
  return margins;
}

// Width 0 lets a layout squeeze the widget below the formula's width, where the box's paint clips;
// the height is kept in full.
QSize MathFormulaWidget::minimumSizeHint() const {
  return QSize(0, sizeHint().height());
}

void MathFormulaWidget::mathBoxNeedsLayout() {
  layoutBox();
  updateGeometry();
  update();
}

void MathFormulaWidget::mathBoxNeedsPaint() {
  update();
}

void MathFormulaWidget::mathBoxSemanticsChanged() {
  semantics_.invalidate();
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

const MathSemanticsNode* MathFormulaWidget::semanticsNode() {
  return semantics_.node(box_.get());
}

void MathFormulaWidget::addSelectable(MathRenderBox& box) {
  selectable_ = &box;
}

void MathFormulaWidget::removeSelectable(MathRenderBox& box) {
  // The comparison keeps a box that leaves late from clearing the registration of one added after
  // it.
  if (selectable_ == &box)
    selectable_ = nullptr;
}

void MathFormulaWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (box_) {
    if (!box_->hasSize())
      layoutBox();
    box_->paint(painter, contentsRect().topLeft());
    return;
  }
  if (!error_)
    return;
  const QFontMetrics metrics(font());
  const QPointF at = contentsRect().topLeft();
  painter.setPen(QColor::fromRgba(kErrorColor));
  // drawText takes the baseline, hence the ascent: with ascent 12 and height 15 the two baselines
  // lie 12 and 27 below the contents' top.
  painter.drawText(at + QPointF(0, metrics.ascent()), error_->source);
  QColor faint = palette().color(QPalette::WindowText);
  faint.setAlphaF(0.6f);
  painter.setPen(faint);
  painter.drawText(at + QPointF(0, metrics.height() + metrics.ascent()), error_->message);
}

void MathFormulaWidget::resizeEvent(QResizeEvent*) {
  layoutBox();
}

void MathFormulaWidget::sendSelectionEvent(MathSelectionEventType type, QPointF position) {
  if (!selectable_)
    return;
  MathSelectionEvent event;
  event.type = type;
  // Made relative to the corner from which paintEvent draws the box.
  event.globalPosition = position - QPointF(contentsRect().topLeft());
  selectable_->handleSelectionEvent(event);
  update();
}

void MathFormulaWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  // The old selection goes first, then both edges are set at the press point. Dragging moves the
  // end edge alone, so the start stays where the press was.
  sendSelectionEvent(MathSelectionEventType::clear, {});
  sendSelectionEvent(MathSelectionEventType::startEdgeUpdate, event->position());
  sendSelectionEvent(MathSelectionEventType::endEdgeUpdate, event->position());
}

void MathFormulaWidget::mouseMoveEvent(QMouseEvent* event) {
  // For move events button() is NoButton; the held buttons are in buttons().
  if (event->buttons() & Qt::LeftButton)
    sendSelectionEvent(MathSelectionEventType::endEdgeUpdate, event->position());
}

void MathFormulaWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    sendSelectionEvent(MathSelectionEventType::selectWord, event->position());
}

void MathFormulaWidget::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MathFormulaWidget::changeEvent(QEvent* event) {
  // Both feed buildContext: the palette gives the colour when color_ is unset, and the direction
  // is passed on to the layout.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
    rebuild();
  QWidget::changeEvent(event);
}

void MathFormulaWidget::selectAll() {
  sendSelectionEvent(MathSelectionEventType::selectAll, {});
}

void MathFormulaWidget::clearSelection() {
  sendSelectionEvent(MathSelectionEventType::clear, {});
}

QString MathFormulaWidget::selectedText() const {
  if (!selectable_)
    return {};
  const auto content = selectable_->selectedContent();
  return content ? QString::fromStdU16String(*content) : QString();
}

void MathFormulaWidget::copySelection() const {
  const QString text = selectedText();
  // Copying with nothing selected leaves the clipboard's contents as they were.
  if (!text.isEmpty())
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace karvex
