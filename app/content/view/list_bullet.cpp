/*
 * Draws list markers and horizontal rules. A ListBulletBox places its child to the right of a
 * leading column of indent, marker and gap, and puts marker and child on a common baseline. Its
 * performLayout stores the marker's position and height, which painting reads, so layout has to
 * come first. The marker is a text label or else a dot, whose line metrics come from a static
 * cache shared by the bullets.
 */
#include "app/content/view/list_bullet.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <vector>

#include "app/content/view/paragraph_box.h"

namespace velmark {

namespace {

struct DotEntry {
  SpanStyle style;
  double scale;
  DotMetrics metrics;
};

std::vector<DotEntry>& dotCache() {
  static std::vector<DotEntry> cache;
  return cache;
}

constexpr std::size_t kDotCacheLimit = 128;

}  // namespace

// Searches the cache in order, comparing the scale before the costlier style. A miss measures the
// pair and adds it.
DotMetrics dotMetricsFor(const SpanStyle& style, double textScale) {
  std::vector<DotEntry>& cache = dotCache();
  for (const DotEntry& e : cache) {
    if (e.scale == textScale && e.style == style) {
      return e.metrics;
    }
  }
  // Drops everything instead of evicting one entry: with 128 pairs stored, the next new pair
  // empties the cache and becomes its sole entry.
  if (cache.size() >= kDotCacheLimit) {
    cache.clear();
  }
  ParagraphBox x(BuildContext().withDefaultTextStyle(style), makeTextSpan(QStringLiteral("x")),
                 textScale);
  x.layout(BoxConstraints{});
  const DotMetrics m{x.baseline().value_or(0), x.size().height()};
  cache.push_back({style, textScale, m});
  return m;
}

int dotMetricsCacheSize() {
  return static_cast<int>(dotCache().size());
}

ListBulletBox::ListBulletBox(const BuildContext& context, BoxPtr child, double indent, double gap,
                             double size, std::optional<QRgb> color, SpanPtr label)
    : context_(context),
      child_(std::move(child)),
      indent_(indent),
      gap_(gap),
      color_(color),
      labelSpan_(std::move(label)) {
  const double f = context.defaultTextStyle().fontSize.value_or(14);
  // The font size cancels out, so the result is size times the text scale: 6 at a scale of 1.5
  // gives 9. A font size of 0 would divide by zero, so the size is then used unscaled.
  dotSize_ = f > 0 ? size * (f * context.textScale()) / f : size;
  dot_ = dotMetricsFor(context.defaultTextStyle(), context.textScale());
  if (child_) {
    adopt(*child_);
  }
}

ListBulletBox::~ListBulletBox() = default;

// Built and laid out on the first call, then reused, because the intrinsic widths need its width
// before this box has been laid out. Null means that the marker is a dot.
ParagraphBox* ListBulletBox::label() {
  if (!labelSpan_) {
    return nullptr;
  }
  if (!label_) {
    label_ = std::make_unique<ParagraphBox>(context_, labelSpan_, context_.textScale());
    label_->layout(BoxConstraints{});
  }
  return label_.get();
}

// With indent 8, a dot of 6 and a gap of 10 the content starts at 24.
double ListBulletBox::leadingWidth() {
  ParagraphBox* l = label();
  return indent_ + (l ? l->size().width() : dotSize_) + gap_;
}

QSizeF ListBulletBox::performLayout(const BoxConstraints& c) {
  if (!child_) {
    return c.constrain({0, 0});
  }
  const double lead = leadingWidth();
  child_->layout(c.deflate(QMarginsF(lead, 0, 0, 0)));
  const QSizeF cs = child_->size();
  // A child without a baseline is treated as if its bottom edge were the baseline.
  const double d = child_->baseline().value_or(cs.height());
  double a = dot_.baseline;
  // A dot borrows the line height of an "x", unless the dot itself is taller.
  double m = std::max(dot_.height, dotSize_);
  if (ParagraphBox* l = label()) {
    a = l->baseline().value_or(l->size().height());
    m = l->size().height();
  }
  // The deeper baseline wins and the other part moves down to meet it. A child of height 40 with
  // baseline 12, beside a marker of height 20 with baseline 15, gives b = 15: the child moves down
  // 3, the marker stays at 0 and the height is max(43, 20) = 43.
  const double b = std::max(d, a);
  const double height = std::max(cs.height() - d + b, m - a + b);
  child_->setOffset({lead, b - d});
  baseline_ = b;
  markerTop_ = b - a;
  markerHeight_ = m;
  return c.constrain({cs.width() + lead, height});
}

double ListBulletBox::computeMinIntrinsicWidth(double h) {
  return leadingWidth() + (child_ ? child_->minIntrinsicWidth(h) : 0);
}

double ListBulletBox::computeMaxIntrinsicWidth(double h) {
  return leadingWidth() + (child_ ? child_->maxIntrinsicWidth(h) : 0);
}

void ListBulletBox::paintSelf(PaintContext& context) {
  if (child_) {
    paintChild(*child_, context);
  }
  QPainter* p = context.painter;
  if (ParagraphBox* l = label()) {
    p->save();
    p->translate(indent_, markerTop_);
    // The exposed area is shifted the opposite way, because the label expects it in its own
    // coordinates.
    PaintContext inner{p, context.exposed.translated(-indent_, -markerTop_)};
    l->paint(inner);
    p->restore();
  } else if (dotSize_ > 0) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgba(color_.value_or(0xFF000000)));
    // The dot is centred on the marker's line height, not placed on the baseline. Indent 8, size 6
    // and a line of 20 at the top put its centre at (11, 10).
    p->drawEllipse(QPointF(indent_ + dotSize_ / 2, markerTop_ + markerHeight_ / 2), dotSize_ / 2,
                   dotSize_ / 2);
    p->restore();
  }
}

// A text label is read before the content; a dot adds nothing.
QString ListBulletBox::accessibleText() const {
  QString text = child_ ? child_->accessibleText() : QString();
  if (labelSpan_) {
    text = spanPlainText(*labelSpan_) + u' ' + text;
  }
  return text;
}

View listBullet(View child, double indent, double gap, double size, std::optional<QRgb> color,
                SpanPtr label) {
  // Captures by value, so the view can be built after the call returns and more than once.
  return [=](const BuildContext& context) -> BoxPtr {
    return std::make_unique<ListBulletBox>(context, child ? child(context) : nullptr, indent, gap,
                                           size, color, label);
  };
}

HorizontalRuleBox::HorizontalRuleBox(QRgb color, double thickness, QMarginsF margin)
    : color_(color), thickness_(thickness), margin_(margin) {
  // Read once at construction; with no screen an unbounded rule falls back to width 0.
  const QScreen* screen = QGuiApplication::primaryScreen();
  fallbackWidth_ = screen ? screen->size().width() : 0;
}

QSizeF HorizontalRuleBox::performLayout(const BoxConstraints& c) {
  const double w = c.hasBoundedWidth() ? c.maxWidth : fallbackWidth_;
  // Margins of 8 above and below a bar of 1 ask for a height of 17, which the constraints may
  // still change.
  return c.constrain({w, margin_.top() + margin_.bottom() + thickness_});
}

double HorizontalRuleBox::computeMinIntrinsicHeight(double) {
  return margin_.top() + margin_.bottom() + thickness_;
}

double HorizontalRuleBox::computeMaxIntrinsicHeight(double) {
  return margin_.top() + margin_.bottom() + thickness_;
}

void HorizontalRuleBox::paintSelf(PaintContext& context) {
  const double w = size().width() - margin_.left() - margin_.right();
  // Margins that use up the whole width leave nothing to fill.
  if (w <= 0 || thickness_ <= 0) {
    return;
  }
  context.painter->fillRect(QRectF(margin_.left(), margin_.top(), w, thickness_),
                            QColor::fromRgba(color_));
}

View horizontalRule(QRgb color, double thickness, QMarginsF margin) {
  return [=](const BuildContext&) -> BoxPtr {
    return std::make_unique<HorizontalRuleBox>(color, thickness, margin);
  };
}

}  // namespace velmark
