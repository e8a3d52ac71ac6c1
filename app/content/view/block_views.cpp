/*
 * Builds the views and spans for list items, quotes and alerts, along with the small boxes that
 * paint their indicators, bars and icons. Quote and alert builders read colours from the context
 * at once, then capture them in a lambda that creates new boxes whenever it is called with a build
 * context. List item views pass through `scaleScopeFor` with the top-level flag, while quotes and
 * alerts are wrapped by `blockViewSpan` so that they can stand among other spans.
 */
#include "app/content/view/block_views.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_text.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/list_bullet.h"
#include "app/content/view/paragraph_box.h"
#include "app/content/view/rich_text_builder.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

namespace velmark {

// IndicatorBox

IndicatorBox::IndicatorBox(Kind kind, bool on, QPalette palette)
    : kind_(kind), on_(on), palette_(std::move(palette)) {}

// Asks the application's current style at each layout, so a `QApplication` must exist. The width
// serves for both sides, and a style that reports less than 12, even 0, still gets a 12 px square.
double IndicatorBox::side() const {
  const QStyle* style = QApplication::style();
  const int w = style->pixelMetric(kind_ == Kind::checkbox ? QStyle::PM_IndicatorWidth
                                                           : QStyle::PM_ExclusiveIndicatorWidth);
  return std::max(12, w);
}

QSizeF IndicatorBox::performLayout(const BoxConstraints& c) {
  return c.constrain({side(), side()});
}

// No widget is passed to the style, so the state and colours it gets come from this option. The
// indicator is drawn as enabled whether it is on or off.
void IndicatorBox::paintSelf(PaintContext& context) {
  QStyleOptionButton option;
  option.rect = bounds().toAlignedRect();
  option.state = QStyle::State_Enabled | (on_ ? QStyle::State_On : QStyle::State_Off);
  option.palette = palette_;
  QApplication::style()->drawPrimitive(
      kind_ == Kind::checkbox ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton,
      &option, context.painter);
}

namespace {

// The theme's palette for the platform style's indicators: the box in the surface colour,
// the mark in the text colour, the frame (which the style darkens from the window colour)
// in the outline colour.
QPalette indicatorPalette(const BuildContext& context) {
  const lumora::ColorScheme& scheme = context.theme().colorScheme;
  QPalette palette = context.theme().qpalette();
  // A palette keeps separate colours per group, so all three are set to give the same look
  // whichever group the style reads.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, QColor::fromRgba(scheme.surface));
    palette.setColor(group, QPalette::Text, QColor::fromRgba(scheme.onSurface));
    // Lightened by a factor of 1.4 in advance, against the darkening that the style applies to the
    // frame.
    palette.setColor(group, QPalette::Window, QColor::fromRgba(scheme.outline).lighter(140));
  }
  return palette;
}

}  // namespace

// The lambda copies the child view and the flags, because it can run after this function has
// returned. The indicator takes its palette from the context of the build, not from the time of
// this call.
View checkItemView(IndicatorBox::Kind kind, bool on, View child, bool topLevel) {
  View view = [=](const BuildContext& context) -> BoxPtr {
    // The indicator sits in a one-span rich text, on the middle of the line.
    View indicator = [kind, on](const BuildContext& c) -> BoxPtr {
      return std::make_unique<PaddingBox>(
          QMarginsF(5, 0, 5, 0), std::make_unique<IndicatorBox>(kind, on, indicatorPalette(c)));
    };
    auto marker = std::make_shared<EmbeddedSpan>();
    marker->child = indicator;
    marker->alignment = PlaceholderAlignment::middle;
    auto row = std::make_unique<CheckItemBox>(kind, on);
    row->addChild(buildRichTextView(context, makeTextSpan({}, std::nullopt, {marker})));
    row->addChild(child(context), 1, false);
    return row;
  };
  return scaleScopeFor(std::move(view), topLevel);
}

View unorderedListItem(const BuildContext& context, const MarkdownRenderConfig& config, View child,
                       bool topLevel) {
  // A size in `config` wins over the context's default; the same order holds for the colour below.
  const std::optional<double> size = (config.style && config.style->fontSize)
                                         ? config.style->fontSize
                                         : context.defaultTextStyle().fontSize;
  const std::optional<QRgb> color = (config.style && config.style->color)
                                        ? config.style->color
                                        : context.defaultTextStyle().color;
  // The size passed on follows the text: 20 gives 6, and with no size set anywhere the fallback of
  // 14 gives 4.2.
  return scaleScopeFor(listBullet(std::move(child), 7, 10, 0.3 * size.value_or(14), color),
                       topLevel);
}

View orderedListItem(const BuildContext& context, const MarkdownRenderConfig& config,
                     const QString& marker, View child, bool topLevel) {
  SpanStyle style = config.style.value_or(SpanStyle{});
  // Set before the style is resolved over the default one, so this weight replaces any weight from
  // `config` and from the context.
  style.fontWeight = 100;
  SpanPtr label = makeTextSpan(marker, style.resolvedOver(context.defaultTextStyle()));
  return scaleScopeFor(listBullet(std::move(child), 6, 6, 0, std::nullopt, std::move(label)),
                       topLevel);
}

// Quotes and alerts

QuoteBarBox::QuoteBarBox(QRgb color, double width, BoxPtr child)
    : SingleChildBox(std::move(child)), color_(color), width_(width) {}

// The bar covers the full height and is painted before the child, so the child lies on top where
// the two meet.
void QuoteBarBox::paintSelf(PaintContext& context) {
  context.painter->fillRect(QRectF(0, 0, width_, size().height()), QColor::fromRgba(color_));
  SingleChildBox::paintSelf(context);
}

// Yields the prefix followed by the type's name. The name is read by pointer and length, so it
// needs no terminating zero.
QString alertTypeText(MarkdownAlertType type) {
  return QStringLiteral("MarkdownAlertType.") +
         QString::fromLatin1(alertTypeName(type).data(),
                             static_cast<qsizetype>(alertTypeName(type).size()));
}

namespace {

// Fixed look of one alert type. `icon` is a character in an icon font, `round` picks which of the
// two icon fonts supplies it, and the two colours are the accents for dark and light themes.
struct AlertKind {
  const char* title;
  char16_t icon;
  bool round;
  QRgb dark;
  QRgb light;
};

// note, tip, important, warning, caution
constexpr AlertKind kAlertKinds[] = {
    {"Note", 0xe88e, false, 0xFF4493F8, 0xFF0969DA},
    {"Tip", 0xe90f, false, 0xFF3FB950, 0xFF1A7F37},
    {"Important", 0xe87f, false, 0xFFAB7DF8, 0xFF8250DF},
    {"Warning", 0xf083, true, 0xFFD29922, 0xFF9A6700},
    {"Caution", 0xe160, false, 0xFFF85149, 0xFFCF222E},
};

// Replaces the alpha of `c` instead of scaling it, so the old alpha is lost. `opacity` must lie
// between 0 and 1: 0.12 becomes 31 and 0.08 becomes 20.
QRgb withOpacity(QRgb c, double opacity) {
  return qRgba(qRed(c), qGreen(c), qBlue(c), static_cast<int>(std::lround(255.0 * opacity)));
}

}  // namespace

// Font and pen are restored afterwards so that they don't leak into boxes painted later with the
// same painter.
void IconBox::paintSelf(PaintContext& context) {
  QPainter* p = context.painter;
  p->save();
  p->setFont(font_);
  p->setPen(QColor::fromRgba(color_));
  p->drawText(bounds(), Qt::AlignCenter, QString(QChar(icon_)));
  p->restore();
}

double alertIconSize(double fontSize) {
  return 1.15 * fontSize;
}

QFont alertIconFont(const MarkdownAlertTheme& theme, double size) {
  return theme.roundIcon ? lumora::roundIconFont(size) : lumora::iconFont(size, true);
}

MarkdownAlertTheme alertThemeOf(const BuildContext& context, MarkdownAlertType type) {
  // The enum value is the row number, with no range check: the table must keep the enum's order
  // and gain a row for each new type.
  const AlertKind& k = kAlertKinds[static_cast<int>(type)];
  const bool dark = context.theme().colorScheme.brightness == lumora::Brightness::dark;
  // Fields not assigned below, such as `showIcon`, `headerGap`, `barWidth` and `radius`, keep the
  // defaults of the type.
  MarkdownAlertTheme t;
  t.accentColor = dark ? k.dark : k.light;
  t.backgroundColor = withOpacity(t.accentColor, dark ? 0.12 : 0.08);
  t.icon = k.icon;
  t.roundIcon = k.round;
  t.title = QString::fromLatin1(k.title);
  return t;
}

SpanPtr buildQuoteSpan(const BuildContext& context, const MarkdownRenderConfig& config,
                       const ContentBuilder& content) {
  // The content view is made once, here; its boxes are made later, when the quote itself is built.
  const View inner = content(config);
  const QRgb bar = context.theme().colorScheme.onSurfaceVariant;
  View quote = [inner, bar](const BuildContext& c) -> BoxPtr {
    auto row = std::make_unique<RowBox>(CrossAlignment::start);
    // The 8 px of left padding sit inside the bar box and exceed the 3 px bar, which keeps the
    // text clear of it.
    row->addChild(std::make_unique<QuoteBarBox>(
                      bar, 3.0, std::make_unique<PaddingBox>(QMarginsF(8, 0, 0, 0), inner(c))),
                  1, false);
    return std::make_unique<PaddingBox>(QMarginsF(0, 2, 0, 2), std::move(row));
  };
  return blockViewSpan(std::move(quote));
}

SpanPtr buildAlertSpan(const BuildContext& context, const MarkdownRenderConfig& config,
                       const ContentBuilder& content, MarkdownAlertType type) {
  const View inner = content(config);
  const MarkdownAlertTheme theme = alertThemeOf(context, type);
  // Only weight and colour are overridden, so the header keeps the other settings of the
  // surrounding text.
  SpanStyle header = config.style.value_or(SpanStyle{});
  header.fontWeight = 600;
  header.color = theme.accentColor;
  const double s =
      header.fontSize ? *header.fontSize : context.defaultTextStyle().fontSize.value_or(14);
  SpanList headerSpans;
  if (theme.showIcon) {
    // Icon and gap scale with the text: at size 20 the icon is 23 and the gap 8. Without a title
    // the gap is 0, as nothing follows the icon.
    const double icon = alertIconSize(s);
    const double gap = theme.title.isEmpty() ? 0 : 0.4 * s;
    headerSpans.push_back(embeddedViewSpan(
        [=](const BuildContext&) -> BoxPtr {
          return std::make_unique<PaddingBox>(
              QMarginsF(0, 0, gap, 0),
              std::make_unique<IconBox>(alertIconFont(theme, icon), theme.icon, icon,
                                        theme.accentColor));
        },
        PlaceholderAlignment::middle));
  }
  if (!theme.title.isEmpty()) {
    headerSpans.push_back(makeTextSpan(theme.title));
  }
  // The title span has no style of its own; the header style is set on this parent span.
  const SpanPtr headerSpan = makeTextSpan({}, header, std::move(headerSpans));
  // Copied out so that the lambda captures one flag and not the whole `config`.
  const bool topLevel = config.topLevelBlock;
  View alert = [=](const BuildContext& c) -> BoxPtr {
    auto column = std::make_unique<ColumnBox>(std::vector<BoxPtr>{}, CrossAlignment::start);
    column->addChild(buildRichTextView(c, headerSpan, false, topLevel));
    column->addChild(std::make_unique<SizedBox>(0, theme.headerGap));
    column->addChild(inner(c));
    // The wrapping order matters. The bar goes around the padding, so it runs along the full
    // height of the alert; the background goes around the bar; the clip goes around both, so the
    // rounded corners cut them alike. The last padding is outside the clip and leaves space above
    // and below the alert.
    BoxPtr box = std::make_unique<PaddingBox>(QMarginsF(12, 8, 12, 8), std::move(column));
    box = std::make_unique<QuoteBarBox>(theme.accentColor, theme.barWidth, std::move(box));
    box = std::make_unique<DecoratedBox>(BoxDecoration{theme.backgroundColor, 0, 0, 0},
                                         std::move(box));
    box = std::make_unique<ClipBox>(theme.radius, std::move(box));
    return std::make_unique<PaddingBox>(QMarginsF(0, 4, 0, 4), std::move(box));
  };
  return blockViewSpan(std::move(alert));
}

}  // namespace velmark
