/*
 * Connects a box tree to a Qt widget: it lays the root out at the widget's width, paints it, and
 * turns mouse, wheel, key and tooltip events into calls on the boxes under the pointer. Events
 * walk the hit path from the deepest box up until one accepts. Boxes remembered between events are
 * held as raw pointers with a liveness token, which is checked before use because the tree can
 * change in between. Text selection is kept as two points, anchor and focus, into a list of
 * selectable texts in document order. An accessibility interface exposes the same tree as plain
 * text with its formulas as children.
 */
#include "app/content/view/box_host.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/content/view/math_spans.h"
#include "math/render/math_accessibility.h"

namespace velmark {

namespace {

// The host's text for assistive technology: the tree's plain text. Its children are the
// formulas of the tree, each with the accessibility nodes of its sub-formulas.
class BoxHostAccessible : public QAccessibleWidget {
 public:
  explicit BoxHostAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
  ~BoxHostAccessible() override {
    // Registered interfaces belong to Qt's accessibility cache, so they must be deleted there by
    // id.
    for (const Formula& formula : formulas_)
      QAccessible::deleteAccessibleInterface(formula.id);
  }
  int childCount() const override { return standIn() ? 0 : static_cast<int>(refresh().size()); }
  QAccessibleInterface* child(int index) const override {
    if (standIn()) {
      return nullptr;
    }
    const auto& current = refresh();
    return index >= 0 && index < static_cast<int>(current.size()) ? current[index] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Searches the list from the last refresh without renewing it, so the result is -1 until
    // children have been asked for.
    const auto& current = current_;
    const auto it = std::find(current.begin(), current.end(), child);
    return it == current.end() ? -1 : static_cast<int>(it - current.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (standIn()) {
      return nullptr;
    }
    for (QAccessibleInterface* formula : refresh()) {
      if (formula->rect().contains(x, y))
        return formula;
    }
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    auto* host = static_cast<BoxHost*>(widget());
    if ((t == QAccessible::Name || t == QAccessible::Value) && host->root() != nullptr) {
      const QString own = QAccessibleWidget::text(t);
      if (!own.isEmpty()) {
        return own;
      }
      const std::optional<QString> label = host->standInSemanticsLabel();
      return label ? *label : host->root()->accessibleText();
    }
    return QAccessibleWidget::text(t);
  }

 private:
  bool standIn() const {
    return static_cast<BoxHost*>(widget())->standInSemanticsLabel().has_value();
  }

  struct Formula {
    MathViewBox* box;
    std::weak_ptr<const void> alive;
    QAccessible::Id id;
  };

  static void collect(Box* box, std::vector<MathViewBox*>& out) {
    if (auto* math = dynamic_cast<MathViewBox*>(box)) {
      if (math->semanticsNode() != nullptr)
        out.push_back(math);
      // The walk does not enter a formula box, with or without a semantics node, so nothing nested
      // in one is listed separately.
      return;
    }
    for (int i = 0; i < box->childCount(); ++i)
      collect(box->childAt(i), out);
  }

  // The interfaces of the formulas in the tree now; those of boxes that are gone are deleted.
  const std::vector<QAccessibleInterface*>& refresh() const {
    auto* host = static_cast<BoxHost*>(widget());
    std::vector<MathViewBox*> boxes;
    if (host->root() != nullptr)
      collect(host->root(), boxes);
    std::vector<Formula> kept;
    current_.clear();
    for (MathViewBox* box : boxes) {
      auto it = std::find_if(formulas_.begin(), formulas_.end(),
                             [&](const Formula& f) { return f.box == box && !f.alive.expired(); });
      if (it != formulas_.end()) {
        kept.push_back(*it);
        // Moving matches out leaves only vanished formulas in formulas_, which are deleted below.
        // Surviving formulas keep their interface and id across refreshes.
        formulas_.erase(it);
      } else {
        std::weak_ptr<const void> alive = box->liveness();
        // Assistive technology may hold the interface longer than the box lives, so each callback
        // checks the token before touching the box. Positions are computed on demand and follow
        // later layouts and window moves.
        auto origin = [host, box, alive] {
          return alive.expired() ? QPointF()
                                 : host->mapToGlobal(box->transformToRoot().map(QPointF(0, 0)));
        };
        auto* iface = new karvex::MathFormulaAccessible(
            const_cast<BoxHostAccessible*>(this),
            [box, alive]() -> const karvex::MathSemanticsNode* {
              return alive.expired() ? nullptr : box->semanticsNode();
            },
            origin,
            [box, alive, origin] {
              return alive.expired() ? QRect() : QRectF(origin(), box->size()).toAlignedRect();
            });
        kept.push_back({box, alive, QAccessible::registerAccessibleInterface(iface)});
      }
      current_.push_back(QAccessible::accessibleInterface(kept.back().id));
    }
    for (const Formula& gone : formulas_)
      QAccessible::deleteAccessibleInterface(gone.id);
    formulas_ = std::move(kept);
    return current_;
  }

  mutable std::vector<Formula> formulas_;
  mutable std::vector<QAccessibleInterface*> current_;
};

QAccessibleInterface* boxHostAccessibleFactory(const QString& className, QObject* object) {
  // Qt asks the factory about objects of other classes too; returning null leaves those to other
  // factories.
  if (className == QLatin1String("velmark::BoxHost") && object->isWidgetType()) {
    return new BoxHostAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

// Compared with the Manhattan distance from the press: 2 right and 2 down is 4 and still a tap, 3
// and 2 is 5 and a drag.
constexpr double kDragThreshold = 4;

}  // namespace

BoxHost::BoxHost(QWidget* parent) : QWidget(parent) {
  // The static initializer installs the factory once per process, however many hosts are created.
  static const bool installed = [] {
    QAccessible::installFactory(boxHostAccessibleFactory);
    return true;
  }();
  (void)installed;
  // Without tracking, Qt sends move events only while a button is down, and hovering would not
  // work.
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

BoxHost::~BoxHost() = default;

void BoxHost::setRoot(BoxPtr root) {
  // Everything that refers to boxes of the old tree is dropped before the assignment below
  // destroys that tree.
  hovered_.clear();
  captured_.reset();
  selectables_.clear();
  anchor_.reset();
  focus_.reset();
  root_ = std::move(root);
  if (root_) {
    root_->attach(this);
  }
  laidOutWidth_ = -1;
  unsetCursor();
  updateGeometry();
  update();
}

void BoxHost::setView(View view) {
  view_ = std::move(view);
  rebuild();
}

// Runs the stored view again with a fresh context. Without a view, a tree given directly to
// setRoot stays as it is.
void BoxHost::rebuild() {
  if (view_) {
    setRoot(view_(buildContext()));
  }
}

BuildContext BoxHost::buildContext() const {
  // Remembered so that event() can tell whether a screen change really altered the ratio this tree
  // was built for.
  builtPixelRatio_ = devicePixelRatioF();
  BuildContext c = BuildContext::of(this, textScale_);
  return c.withSelectionColor(palette().color(QPalette::Highlight).rgba());
}

void BoxHost::setTextScale(double scale) {
  if (scale != textScale_) {
    textScale_ = scale;
    textScaleChanged();
  }
}

void BoxHost::setSelectionEnabled(bool enabled) {
  selectionEnabled_ = enabled;
  // Copy and select-all arrive as key events, which need focus; a click can give it only while
  // selection is enabled.
  setFocusPolicy(enabled ? Qt::ClickFocus : Qt::NoFocus);
  if (!enabled) {
    clearSelection();
  }
}

// Callers use this freely before painting or hit testing: the root returns at once if it is clean
// and the width is unchanged. The width is fixed and the height left open, so the content decides
// how tall it gets.
void BoxHost::ensureLayout() {
  if (!root_) {
    return;
  }
  const double w = width();
  root_->layout({w, w, 0, kInfinity});
  laidOutWidth_ = w;
}

int BoxHost::heightForWidth(int width) const {
  if (!root_) {
    return 0;
  }
  const double w = width;
  // Rounded up so that a fraction is not cut off: a height of 100.2 asks for 101 pixels.
  return static_cast<int>(std::ceil(root_->dryLayout({w, w, 0, kInfinity}).height()));
}

QSize BoxHost::sizeHint() const {
  if (!root_) {
    return {0, 0};
  }
  // The cap keeps the value in range for int, since converting an infinite or huge double is
  // undefined.
  const int w = static_cast<int>(std::ceil(std::min(root_->maxIntrinsicWidth(kInfinity), 1.0e5)));
  return {w, heightForWidth(w)};
}

QSize BoxHost::minimumSizeHint() const {
  // Lets a parent layout shrink the host below its content's preferred size.
  return {0, 0};
}

// Only schedules work: the parent layout is told to ask for sizes again, and the tree itself is
// laid out at the next paint or hit test.
void BoxHost::boxNeedsLayout() {
  laidOutWidth_ = -1;
  updateGeometry();
  update();
}

void BoxHost::boxNeedsPaint() {
  update();
}

void BoxHost::paintEvent(QPaintEvent* event) {
  if (!root_) {
    return;
  }
  ensureLayout();
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  PaintContext context{&p, QRectF(event->rect())};
  root_->paint(context);
}

void BoxHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  laidOutWidth_ = -1;
}

// Entries hold raw box pointers without tokens, so a result is good only while the tree is
// unchanged; take a Tracked to keep a box longer.
HitTestResult BoxHost::hitTest(QPointF pos) {
  HitTestResult result;
  if (root_) {
    ensureLayout();
    root_->hitTest(result, pos);
  }
  return result;
}

void BoxHost::updateHover(QPointF pos) {
  const HitTestResult path = hitTest(pos);
  for (const Tracked& old : hovered_) {
    if (!old.valid()) {
      continue;
    }
    // Boxes still under the pointer get no exit, only another hover with the new position.
    const bool still = std::any_of(path.begin(), path.end(),
                                   [&](const HitTestEntry& e) { return e.box == old.box; });
    if (!still) {
      old.box->exit();
    }
  }
  hovered_.clear();
  for (const HitTestEntry& e : path) {
    hovered_.push_back({e.box, e.box->liveness()});
    e.box->hover(e.local);
  }
  // The hover handlers may rebuild parts of the tree: ask again for cursor and tooltip.
  std::optional<Qt::CursorShape> shape;
  for (const HitTestEntry& e : hitTest(pos)) {
    // The deepest box that names a cursor wins; otherwise the text cursor shows when selection is
    // enabled.
    if ((shape = e.box->cursorAt(e.local))) {
      break;
    }
  }
  if (shape) {
    setCursor(*shape);
  } else if (selectionEnabled_) {
    setCursor(Qt::IBeamCursor);
  } else {
    unsetCursor();
  }
}

void BoxHost::exitHover() {
  for (const Tracked& old : hovered_) {
    if (old.valid()) {
      old.box->exit();
    }
  }
  hovered_.clear();
  unsetCursor();
}

void BoxHost::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  if (event->buttons() & Qt::LeftButton) {
    if ((pos - pressPos_).manhattanLength() > kDragThreshold) {
      // Stays set until the next press, so returning to the starting point does not turn a drag
      // back into a tap.
      pressMoved_ = true;
    }
    if (captured_ && captured_->valid()) {
      // The capturing box receives every move, even outside its bounds, in its own coordinates.
      // Hover is not updated meanwhile.
      captured_->box->drag(captured_->box->transformToRoot().inverted().map(pos));
      return;
    }
    if (selecting_ && pressMoved_) {
      focus_ = selectionPointAt(selectables_, pos);
      applySelection();
      return;
    }
  }
  updateHover(pos);
}

void BoxHost::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPointF pos = event->position();
  pressPos_ = pos;
  pressMoved_ = false;
  captured_.reset();
  for (const HitTestEntry& e : hitTest(pos)) {
    // The first box to take the press captures the pointer, which keeps a selection from starting
    // under its drag.
    if (e.box->press(e.local)) {
      captured_ = Tracked{e.box, e.box->liveness()};
      return;
    }
  }
  if (selectionEnabled_) {
    setFocus(Qt::MouseFocusReason);
    selectables_ = collectSelectables();
    selecting_ = true;
    anchor_ = selectionPointAt(selectables_, pos);
    // Anchor and focus start equal, an empty range, so applying it clears whatever was selected
    // before.
    focus_ = anchor_;
    applySelection();
  }
}

void BoxHost::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const QPointF pos = event->position();
  if (captured_) {
    if (captured_->valid()) {
      captured_->box->release(captured_->box->transformToRoot().inverted().map(pos));
    }
    captured_.reset();
    // A captured press ends here and never becomes a tap.
    return;
  }
  selecting_ = false;
  if (pressMoved_) {
    return;
  }
  for (const HitTestEntry& e : hitTest(pos)) {
    // A box that returns true stops the tap from reaching its ancestors, even if it does nothing
    // with it, as IndicatorBox does.
    if (e.box->tap(e.local)) {
      break;
    }
  }
}

void BoxHost::leaveEvent(QEvent* event) {
  exitHover();
  QWidget::leaveEvent(event);
}

void BoxHost::wheelEvent(QWheelEvent* event) {
  for (const HitTestEntry& e : hitTest(event->position())) {
    if (e.box->wheel(e.local, event->angleDelta())) {
      event->accept();
      return;
    }
  }
  // An event no box wants is passed on, so an enclosing scroll area can use it.
  event->ignore();
}

void BoxHost::keyPressEvent(QKeyEvent* event) {
  if (selectionEnabled_ && event->matches(QKeySequence::Copy)) {
    copySelection();
    event->accept();
    return;
  }
  if (selectionEnabled_ && event->matches(QKeySequence::SelectAll)) {
    selectables_ = collectSelectables();
    if (!selectables_.empty()) {
      // Runs from the start of the first text to the end of the last: three texts, the last of
      // length 12, give {0, 0} to {2, 12}.
      anchor_ = SelectionPoint{0, 0};
      focus_ = SelectionPoint{static_cast<int>(selectables_.size()) - 1,
                              selectables_.back().text->selectableLength()};
      applySelection();
    }
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool BoxHost::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    for (const HitTestEntry& e : hitTest(help->pos())) {
      const QString tip = e.box->tooltipAt(e.local);
      if (!tip.isEmpty()) {
        QToolTip::showText(help->globalPos(), tip, this);
        return true;
      }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // The event also comes for moves between screens of equal ratio, where the built tree still
  // fits.
  if (event->type() == QEvent::ScreenChangeInternal && devicePixelRatioF() != builtPixelRatio_) {
    devicePixelRatioChanged();
  }
  return QWidget::event(event);
}

std::vector<BoxHost::Selectable> BoxHost::collectSelectables() const {
  std::vector<Selectable> out;
  if (!root_) {
    return out;
  }
  // Document order; a selectable's inline boxes are covered by its own text.
  std::vector<Box*> stack{root_.get()};
  while (!stack.empty()) {
    Box* b = stack.back();
    stack.pop_back();
    if (SelectableText* s = b->selectable()) {
      out.push_back({{b, b->liveness()}, s});
      continue;
    }
    // Pushed in reverse so that the first child is popped first, which gives document order.
    for (int i = b->childCount() - 1; i >= 0; --i) {
      stack.push_back(b->childAt(i));
    }
  }
  return out;
}

// Chooses the text by vertical position alone. With texts at 0..20 and 30..50, y 25 falls in the
// gap and gives the start of the second, and y 60 gives its end. The list must be in document
// order, as collectSelectables returns it.
BoxHost::SelectionPoint BoxHost::selectionPointAt(const std::vector<Selectable>& items,
                                                  QPointF pos) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].box.valid()) {
      continue;
    }
    Box* b = items[i].box.box;
    const QTransform t = b->transformToRoot();
    const QRectF r = t.mapRect(b->bounds());
    if (pos.y() >= r.bottom()) {
      continue;
    }
    if (pos.y() < r.top()) {
      return {static_cast<int>(i), 0};
    }
    return {static_cast<int>(i), items[i].text->selectionPositionAt(t.inverted().map(pos))};
  }
  if (items.empty()) {
    return {0, 0};
  }
  return {static_cast<int>(items.size()) - 1, items.back().text->selectableLength()};
}

void BoxHost::applySelection() {
  if (!anchor_ || !focus_) {
    return;
  }
  SelectionPoint a = *anchor_;
  SelectionPoint b = *focus_;
  // Sorts copies, so the anchor stays put when dragging backwards. Anchor {2, 5} and focus {0, 3}
  // select text 0 from 3 to its end, all of text 1, and text 2 up to 5.
  if (b.index < a.index || (b.index == a.index && b.position < a.position)) {
    std::swap(a, b);
  }
  for (std::size_t i = 0; i < selectables_.size(); ++i) {
    const Selectable& s = selectables_[i];
    if (!s.box.valid()) {
      continue;
    }
    const int index = static_cast<int>(i);
    const int length = s.text->selectableLength();
    if (index < a.index || index > b.index) {
      // Texts outside the range are cleared explicitly, since a shrinking selection may have left
      // them marked.
      s.text->setSelectionRange(0, 0);
    } else {
      const int from = index == a.index ? a.position : 0;
      const int to = index == b.index ? b.position : length;
      s.text->setSelectionRange(from, to);
    }
  }
  update();
}

QString BoxHost::selectedText() const {
  if (!anchor_ || !focus_) {
    return {};
  }
  SelectionPoint a = *anchor_;
  SelectionPoint b = *focus_;
  if (b.index < a.index || (b.index == a.index && b.position < a.position)) {
    std::swap(a, b);
  }
  QStringList parts;
  for (int i = a.index; i <= b.index && i < static_cast<int>(selectables_.size()); ++i) {
    const Selectable& s = selectables_[static_cast<std::size_t>(i)];
    if (!s.box.valid()) {
      continue;
    }
    const int from = i == a.index ? a.position : 0;
    const int to = i == b.index ? b.position : s.text->selectableLength();
    // Empty ranges add no part, so a selection that ends at the start of a text gains no trailing
    // line break.
    if (to > from) {
      parts << s.text->selectedText(from, to);
    }
  }
  return parts.join(u'\n');
}

void BoxHost::clearSelection() {
  for (const Selectable& s : selectables_) {
    if (s.box.valid()) {
      s.text->setSelectionRange(0, 0);
    }
  }
  anchor_.reset();
  focus_.reset();
  update();
}

void BoxHost::selectBetween(QPointF from, QPointF to) {
  // Positions depend on the layout, and a caller may come before the first paint.
  ensureLayout();
  selectables_ = collectSelectables();
  anchor_ = selectionPointAt(selectables_, from);
  focus_ = selectionPointAt(selectables_, to);
  applySelection();
}

void BoxHost::copySelection() const {
  const QString text = selectedText();
  // With nothing selected, the clipboard keeps its present content.
  if (!text.isEmpty()) {
    QApplication::clipboard()->setText(text);
  }
}

}  // namespace velmark
