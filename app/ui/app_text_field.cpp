/*
 * Wraps a line edit in a themed box with a label that floats up when the field has focus or text,
 * plus a helper or error message below. The inner edit owns the text and the focus, while this
 * widget paints everything around it. Focus and text changes set the target of one animated value
 * between 0 and 1, and each step of it moves the edit and repaints the label. The height
 * calculation, the edit's placement and the painting share the same box measures, so a change to
 * those must suit all three.
 */
#include "app/ui/app_text_field.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {
constexpr double kBelowGap = 4;
constexpr double kFloatScale = 0.8;
constexpr double kIconSize = 19;
constexpr double kIconGap = 10;
}  // namespace

QString AppTextField::text() const {
  return edit_->text();
}

void AppTextField::setText(const QString& text) {
  edit_->setText(text);
}

AppTextField::AppTextField(const QString& label, QWidget* parent)
    : QWidget(parent),
      label_(label),
      edit_(new QLineEdit(this)),
      float_(new AnimatedValue(0, this)) {
  edit_->setFrame(false);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  // Focus changes go to the inner edit, not to this widget, so they are observed through a filter.
  edit_->installEventFilter(this);
  edit_->setAccessibleName(label);
  QPalette transparent = edit_->palette();
  // The edit must not paint its own background, or it would cover the box fill drawn by this
  // widget.
  transparent.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(transparent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusProxy(edit_);
  // The label's target is updated before the signal goes out. setText() also comes through here
  // when it changes the text.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
    syncFloat();
    emit textChanged(t);
  });
  connect(edit_, &QLineEdit::returnPressed, this, &AppTextField::submitted);
  connect(float_, &AnimatedValue::valueChanged, this, [this] {
    layoutEdit();
    update();
  });
}

void AppTextField::setHelperText(const QString& text) {
  helper_ = text;
  // The message adds to the field's height, so the layout has to ask for the size again.
  updateGeometry();
  update();
}

void AppTextField::setErrorText(const QString& text) {
  // A non-empty error replaces the helper text and turns the box to its error look. Clearing it
  // brings the helper back.
  error_ = text;
  updateGeometry();
  update();
}

void AppTextField::setObscured(bool obscured) {
  edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

void AppTextField::setLeadingIcon(std::optional<Icon> icon) {
  leadingIcon_ = icon;
  layoutEdit();
  update();
}

void AppTextField::setTrailing(QWidget* widget) {
  // Setting the same widget again must stop here, as the next step would delete it and then use
  // it.
  if (trailing_ == widget) {
    return;
  }
  delete trailing_;
  trailing_ = widget;
  if (widget) {
    // The field takes ownership. Reparenting hides a widget, so it has to be shown again. Passing
    // null just removes the old one.
    widget->setParent(this);
    widget->show();
  }
  layoutEdit();
}

double AppTextField::labelFloat() const {
  return float_->value();
}

namespace {
// Reserves the upper half of the floated label's line, the part above the box edge. A size of 16
// with a height factor of 1.5 gives 16 * 0.8 * 1.5 / 2 = 9.6, rounded up to 10.
double topInset(const AppTheme& t) {
  return std::ceil(t.textTheme.bodyLarge.size * kFloatScale * t.textTheme.bodyLarge.height / 2);
}
}  // namespace

double AppTextField::boxHeight() const {
  const AppTheme& t = appThemeOf(this);
  // The extra 6 makes room for the text's shift of up to 3 in layoutEdit(). A centred line has
  // padding + 3 on both sides, and when fully shifted it has padding + 6 above and the plain
  // padding below.
  return 2 * t.components.input.contentPaddingV + kit::lineHeight(t.textTheme.bodyLarge) + 6;
}

double AppTextField::boxTop() const {
  return label_.isEmpty() ? 0.0 : topInset(appThemeOf(this));
}

int AppTextField::heightForWidth(int width) const {
  const AppTheme& t = appThemeOf(this);
  double h = boxTop() + boxHeight();
  // The same choice as in paintEvent(), so the space reserved belongs to the message that is
  // drawn.
  const QString& below = error_.isEmpty() ? helper_ : error_;
  if (!below.isEmpty()) {
    h += kBelowGap + kit::wrappedHeight(t.textTheme.bodySmall, below, width - 28);
  }
  return static_cast<int>(std::ceil(h));
}

QSize AppTextField::sizeHint() const {
  return QSize(280, heightForWidth(280));
}

void AppTextField::syncFloat() {
  const bool floated = edit_->hasFocus() || !edit_->text().isEmpty();
  const double target = floated ? 1.0 : 0.0;
  // Compares with the target, not the current value, so that typing further characters does not
  // restart an animation already under way.
  if (float_->target() != target) {
    float_->animateTo(target, durations::kFieldFocus * 1000, curves::kEaseOutCubic);
  }
}

void AppTextField::layoutEdit() {
  const AppTheme& t = appThemeOf(this);
  const double pad = t.components.input.contentPadding;
  const double h = boxHeight();
  const double line = kit::lineHeight(t.textTheme.bodyLarge);
  // The text sits a little lower while the label floats above it.
  const double lift = label_.isEmpty() ? 0.0 : 3 * float_->value();
  const double y = boxTop() + (h - line) / 2 + lift;
  // Positions are worked out left to right and mirrored at the end, so start and end mean the
  // leading and trailing sides.
  const double start = pad + (leadingIcon_ ? kIconSize + kIconGap : 0);
  double end = pad;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (trailing_) {
    const QSize hint = trailing_->sizeHint();
    const QRectF r(width() - pad / 2 - hint.width(), boxTop() + (h - hint.height()) / 2,
                   hint.width(), hint.height());
    trailing_->setGeometry(kit::mirrored(r, width(), rtl).toRect());
    // Half the padding, the widget and a gap of 4. With a padding of 14, a widget 24 wide and a
    // field 280 wide, the widget starts at 249 and the edit ends at 280 - 35 = 245.
    end = pad / 2 + hint.width() + 4;
  }
  // The max keeps the width from going negative when the field is narrower than its icon, trailing
  // widget and paddings.
  edit_->setGeometry(
      kit::mirrored(QRectF(start, y, std::max(0.0, width() - start - end), line), width(), rtl)
          .toRect());
  edit_->setFont(t.textTheme.bodyLarge.font());
}

void AppTextField::resizeEvent(QResizeEvent*) {
  layoutEdit();
}

void AppTextField::changeEvent(QEvent* event) {
  // These changes can alter the theme's measures or the side the icon sits on, so the edit is
  // placed again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::LayoutDirectionChange) {
    layoutEdit();
  }
  QWidget::changeEvent(event);
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event) {
  // Qt moves the focus before it sends these events, so hasFocus() in syncFloat() already gives
  // the new state. The repaint is needed even if the label stays put, because the outline and icon
  // colours depend on focus.
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    syncFloat();
    update();
  }
  // The event is passed on, so the edit still handles its own focus.
  return QWidget::eventFilter(watched, event);
}

// A press on the padding, icon or label lands here and not on the edit, so the focus is handed
// over.
void AppTextField::mousePressEvent(QMouseEvent*) {
  edit_->setFocus(Qt::MouseFocusReason);
}

void AppTextField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const InputTheme& in = t.components.input;
  const bool focused = edit_->hasFocus();
  const bool failed = !error_.isEmpty();
  // An error takes precedence over the normal look, and focus picks the variant within each.
  const BorderSide side =
      failed ? (focused ? in.focusedError : in.error) : (focused ? in.focused : in.enabled);
  const QRectF box(0, boxTop(), width(), boxHeight());
  kit::fillRounded(p, box, in.radius, kit::rgba(in.fill), kit::rgba(side.color), side.width);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (leadingIcon_) {
    const QRectF iconRect = kit::mirrored(
        QRectF(in.contentPadding, box.top() + (box.height() - kIconSize) / 2, kIconSize, kIconSize),
        width(), rtl);
    kit::drawIcon(p, iconRect, *leadingIcon_, kIconSize,
                  kit::rgba(focused ? pal.accent : in.iconColor.value_or(pal.textSecondary)));
  }
  // The helper or error text under the box.
  const auto drawBelow = [&] {
    const QString& below = failed ? error_ : helper_;
    if (below.isEmpty()) {
      return;
    }
    const QRectF r(in.contentPadding, box.bottom() + kBelowGap, width() - 2 * in.contentPadding,
                   height() - box.bottom() - kBelowGap);
    // The message reads in the UI language, also under a left-to-right box.
    p.save();
    p.setLayoutDirection(t.arabic ? Qt::RightToLeft : Qt::LeftToRight);
    kit::drawWrapped(p, r, t.textTheme.bodySmall, below, Qt::AlignLeading | Qt::AlignTop,
                     kit::rgba(failed ? pal.danger : pal.textSecondary));
    p.restore();
  };
  if (label_.isEmpty()) {
    drawBelow();
    return;
  }

  // Label: resting, vertically centred in body size; floated, smaller, over the top edge.
  const double f = float_->value();
  // The size factor runs from 1 at rest over 0.9 halfway to 0.8 when floated.
  TextStyle labelStyle =
      t.textTheme.bodyLarge.withSize(t.textTheme.bodyLarge.size * (1 - (1 - kFloatScale) * f));
  labelStyle.letterSpacing = 0.0;
  const QColor labelColour =
      kit::rgba(failed ? pal.danger : (focused ? pal.focusRing : pal.textSecondary));
  const double restY = box.top() + (box.height() - kit::lineHeight(labelStyle)) / 2;
  // Centres the floated label on the top edge of the box, so half of it lies in the space boxTop()
  // left free.
  const double floatY = box.top() - kit::lineHeight(labelStyle) / 2;
  const double y = restY + (floatY - restY) * f;
  // The extra 8 is a margin of 4 on each side of the text. It widens the gap in the outline, while
  // the text itself still starts at the content padding.
  const double labelW = kit::textWidth(labelStyle, label_) + 8;
  const QRectF labelRect = kit::mirrored(
      QRectF(in.contentPadding - 4, y, labelW, kit::lineHeight(labelStyle)), width(), rtl);
  // This must come after the box and before the label, since it paints over the outline and the
  // label goes on top. Its opacity follows the float value, so the gap fades in with the movement.
  if (f > 0) {
    // The floated label cuts a gap into the outline.
    p.save();
    p.setOpacity(f);
    p.fillRect(QRectF(labelRect.left(), box.top() - 0.5, labelRect.width(), side.width + 1),
               kit::rgba(in.fill));
    p.restore();
  }
  kit::drawText(p, labelRect.adjusted(4, 0, -4, 0), labelStyle, label_,
                Qt::AlignLeading | Qt::AlignVCenter, labelColour);

  drawBelow();
}

}  // namespace lumora
