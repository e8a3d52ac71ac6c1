/*
 * Turns links, inline code and citations into spans, and draws the citation badge. A link takes
 * two steps: its label spans are made under the config from linkLabelConfig, then linkSpanOf wraps
 * them with the tap, the hover style and the url. buildLinkSpan runs both steps; a caller that
 * builds the label itself has to keep that order. A citation becomes an embedded view that creates
 * a CitationBadgeBox, whose shape is held as one number, corner_, that setShape animates and
 * painting reads.
 */
#include "app/content/view/link_spans.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/content/view/containers.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/span_style.h"
#include "app/ui/app_theme.h"
#include "app/ui/motion.h"

namespace velmark {

// Colour and underline replace those of the surrounding style, while other fields such as size and
// weight carry over. The linkLabel scope also tells the node renderer not to open a second link or
// autolink text inside the label.
MarkdownRenderConfig linkLabelConfig(const BuildContext& context,
                                     const MarkdownRenderConfig& config) {
  const MarkdownTheme theme = markdownThemeOf(context);
  SpanStyle labelStyle = config.style.value_or(SpanStyle{});
  labelStyle.color = theme.linkColor;
  labelStyle.decoration = TextDecoration::underline;
  labelStyle.decorationColor = theme.linkColor;
  return config.copyWith(labelStyle, std::nullopt, MarkdownScope::linkLabel);
}

std::shared_ptr<LinkSpan> linkSpanOf(const BuildContext& context,
                                     const MarkdownRenderConfig& config, const QString& label,
                                     const QString& url, SpanList children) {
  const MarkdownTheme theme = markdownThemeOf(context);
  auto span = std::make_shared<LinkSpan>();
  span->linkTheme = {theme.linkColor, theme.linkHoverColor, TextDecoration::underline};
  span->children = std::move(children);
  // The tap is set only when the config has a handler. The closure owns copies of config, url and
  // label, so it can run long after this call's arguments are gone.
  if (config.hasLinkTap()) {
    span->onTap = std::make_shared<const std::function<void()>>(
        [config, url, label] { config.tapLink(url, label); });
  }
  span->hoverStyle.color = theme.linkHoverColor;
  span->hoverStyle.decorationColor = theme.linkHoverColor;
  span->url = url;
  return span;
}

std::shared_ptr<LinkSpan> buildLinkSpan(const BuildContext& context,
                                        const MarkdownRenderConfig& config, const QString& label,
                                        const QString& url, const LabelBuilder& labelBuilder) {
  const MarkdownRenderConfig labelConfig = linkLabelConfig(context, config);
  // Without a builder the label is one plain text span in the link's label style.
  SpanList children =
      labelBuilder ? labelBuilder(labelConfig) : SpanList{makeTextSpan(label, labelConfig.style)};
  // The outer config goes on here, not labelConfig, so the tap closure carries the surrounding
  // style and scope.
  return linkSpanOf(context, config, label, url, std::move(children));
}

SpanStyle codeSpanStyle(const MarkdownCodeTheme& theme, const std::optional<SpanStyle>& base) {
  SpanStyle s = base.value_or(SpanStyle{});
  // The theme's family comes first, then its fallbacks; families of the base style are replaced,
  // not kept behind them.
  QStringList families{theme.familyPath()};
  if (theme.fontFamilyFallback) {
    families += *theme.fontFamilyFallback;
  }
  s.families = families;
  // The factor needs a base size to act on: 16 with a factor of 0.9 gives 14.4. A base without a
  // size stays without one.
  if (s.fontSize && theme.fontSizeFactor) {
    s.fontSize = *s.fontSize * *theme.fontSizeFactor;
  }
  s.color = theme.textColor;
  return s;
}

std::shared_ptr<CodeSpan> buildCodeSpan(const BuildContext& context, const QString& code,
                                        const MarkdownRenderConfig& config) {
  const MarkdownCodeTheme theme =
      resolveCodeTheme(markdownThemeOf(context).codeTheme, context.theme().colorScheme);
  auto span = std::make_shared<CodeSpan>();
  span->theme = theme;
  span->style = codeSpanStyle(theme, config.style);
  span->text = code;
  return span;
}

SpanPtr buildCitationSpan(const BuildContext& context, const QString& label,
                          const MarkdownRenderConfig& config,
                          const std::optional<QString>& target) {
  MarkdownCitationTheme theme{context.theme().colorScheme.onInverseSurface};
  std::function<void()> onTap;
  // With no target or no tap handler onTap stays empty, and the badge then takes no hits and shows
  // no hand cursor.
  if (target && config.hasLinkTap()) {
    onTap = [config, url = *target, label] { config.tapLink(url, label); };
  }
  View badge = [label, theme, onTap](const BuildContext& c) -> BoxPtr {
    return std::make_unique<PaddingBox>(
        theme.padding,
        std::make_unique<CitationBadgeBox>(c, label, theme.color, theme.size, theme.shape, onTap));
  };
  return embeddedViewSpan(std::move(badge), PlaceholderAlignment::middle);
}

CitationBadgeBox::CitationBadgeBox(const BuildContext& context, QString label, QRgb fill,
                                   double side, BadgeShape shape, std::function<void()> onTap)
    : label_(std::move(label)),
      fill_(fill),
      side_(side),
      onTap_(std::move(onTap)),
      corner_(shape == BadgeShape::circle ? 1.0 : 0.0) {
  // The surface's content takes the medium body style.
  const SpanStyle body = SpanStyle::fromAppStyle(context.theme().textTheme.bodyMedium);
  font_ = fontOfStyle(body, 1.0);
  textColor_ = body.color.value_or(0xFF000000);
}

// Defined here because the header only forward-declares QVariantAnimation, and unique_ptr needs
// the complete type to delete it.
CitationBadgeBox::~CitationBadgeBox() = default;

QSizeF CitationBadgeBox::performLayout(const BoxConstraints& c) {
  return c.constrain({side_, side_});
}

// Takes the tighter of the two fits and never enlarges. With a side of 20, a label 25 wide and 16
// high gives min(1, 0.8, 1.25) = 0.8. An empty label has no width, so it returns 1 before the
// division.
double CitationBadgeBox::labelScale() const {
  const QFontMetricsF fm(font_);
  const double w = fm.horizontalAdvance(label_);
  const double h = fm.height();
  if (w <= 0 || h <= 0) {
    return 1.0;
  }
  return std::min({1.0, side_ / w, side_ / h});
}

void CitationBadgeBox::setShape(BadgeShape shape) {
  const double target = shape == BadgeShape::circle ? 1.0 : 0.0;
  if (lumora::MotionWatch::reduced()) {
    corner_ = target;
    markNeedsPaint();
    return;
  }
  // Replacing the animation destroys a running one. The new one starts from the present corner_,
  // so a change made halfway continues without a jump.
  animation_ = std::make_unique<QVariantAnimation>();
  animation_->setStartValue(corner_);
  animation_->setEndValue(target);
  animation_->setDuration(200);
  QObject::connect(animation_.get(), &QVariantAnimation::valueChanged, [this](const QVariant& v) {
    corner_ = v.toDouble();
    markNeedsPaint();
  });
  animation_->start();
}

void CitationBadgeBox::paintSelf(PaintContext& context) {
  QPainter* p = context.painter;
  const QRectF r = bounds();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(Qt::NoPen);
  p->setBrush(QColor::fromRgba(fill_));
  // A 20 by 20 badge gets radius 10 at corner_ 1, a full circle, and radius 5 halfway through the
  // change.
  const double radius = corner_ * std::min(r.width(), r.height()) / 2;
  p->drawRoundedRect(r, radius, radius);
  const double scale = labelScale();
  const QFontMetricsF fm(font_);
  const double w = fm.horizontalAdvance(label_);
  // The origin moves to the centre before scaling, so the label shrinks around the middle of the
  // badge.
  p->translate(r.center());
  p->scale(scale, scale);
  p->setFont(font_);
  p->setPen(QColor::fromRgba(textColor_));
  // drawText takes the baseline, not the top. With ascent 12 and descent 4 the baseline lies 4
  // below the centre, and the text then reaches from -8 to 8.
  p->drawText(QPointF(-w / 2, (fm.ascent() - fm.descent()) / 2), label_);
  p->restore();
}

// Repeats paintSelf's geometry in box coordinates, with the scale already applied to rectangle and
// font size, so the two must change together.
std::vector<PaintedLabel> CitationBadgeBox::paintedLabels() const {
  const double scale = labelScale();
  const QFontMetricsF fm(font_);
  const QSizeF text(fm.horizontalAdvance(label_) * scale, fm.height() * scale);
  const QPointF centre = bounds().center();
  return {{label_, QRectF(centre - QPointF(text.width() / 2, text.height() / 2), text),
           fontPixelSize(font_) * scale, font_.weight(), textColor_}};
}

bool CitationBadgeBox::tap(QPointF) {
  if (!onTap_) {
    return false;
  }
  // Runs a copy, so the function object stays alive even if the action leads to this box being
  // destroyed; no member is read afterwards.
  const auto action = onTap_;
  action();
  return true;
}

std::optional<Qt::CursorShape> CitationBadgeBox::cursorAt(QPointF) const {
  if (tappable()) {
    return Qt::PointingHandCursor;
  }
  return std::nullopt;
}

}  // namespace velmark
