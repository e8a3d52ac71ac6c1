/*
 * Turns parsed HTML elements into spans: a block-level table goes to the table renderer, an svg
 * element becomes a drawing, and other elements give their children or, without children, their
 * source text. For a drawing, the attributes and inner source are joined back into one SVG
 * document, normalised through a small cache and passed to svgFromBytes. The box size comes from
 * the attributes alone, so it is the same while the element is open, when it fails and when it is
 * drawn. Normalising and drawing wait until the view is built with a context.
 */
#include "app/content/view/html_elements.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmath>
#include <list>
#include <unordered_map>

#include "app/content/html_tag_table.h"
#include "app/content/view/image_placeholders.h"
#include "app/content/view/images.h"
#include "app/content/view/markdown_node_renderer.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/svg_normalizer.h"
#include "app/content/view/table_rendering.h"
#include "app/ui/app_theme.h"

namespace velmark {

namespace {

QString qs(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

std::optional<HtmlTagKind> kindOf(const MdHtmlElement& element) {
  const std::optional<HtmlTagStyle> style = HtmlTagTable::instance().lookup(element.name);
  return style ? std::optional(style->kind) : std::nullopt;
}

// Width or height: a trailing "px" dropped, used when above 0 and finite.
std::optional<double> svgLength(const HtmlAttributes& attributes, const std::u16string& name) {
  const auto it = attributes.find(name);
  if (it == attributes.end()) {
    return std::nullopt;
  }
  QString text = qs(it->second).trimmed();
  if (text.endsWith(QLatin1String("px"))) {
    text.chop(2);
  }
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value) || value <= 0) {
    return std::nullopt;
  }
  return value;
}

QString escapedValue(QString value) {
  // The ampersand goes first: done later, it would escape the entities written by the other two
  // lines, turning a quote into "&amp;quot;".
  value.replace(u'&', QLatin1String("&amp;"));
  value.replace(u'"', QLatin1String("&quot;"));
  value.replace(u'<', QLatin1String("&lt;"));
  return value;
}

// SVG attribute names are case-sensitive, but the element's names are matched in lower case. These
// three get their capitals back; other names pass unchanged.
QString svgAttributeName(const std::u16string& name) {
  if (name == u"viewbox") {
    return QStringLiteral("viewBox");
  }
  if (name == u"preserveaspectratio") {
    return QStringLiteral("preserveAspectRatio");
  }
  if (name == u"baseprofile") {
    return QStringLiteral("baseProfile");
  }
  return qs(name);
}

// An empty box that takes the space it is given.
class FillBox : public Box {
 protected:
  // Height 0 is only a wish: constrain() raises it to the minimum, so under the tight constraints
  // SvgBox gives, this box fills the whole area.
  QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({c.maxWidth, 0}); }
};

}  // namespace

// The width is cut to the space and the height follows: 300 x 150 with 200 available gives 200 x
// 100. The last constrain() may still change the ratio when the height is limited.
QSizeF SvgBox::sizeFor(const BoxConstraints& c) const {
  const double w = std::max(0.0, std::min(size_.width(), c.maxWidth));
  const double h = size_.width() > 0 ? w * size_.height() / size_.width() : 0;
  return c.constrain({w, h});
}

QSizeF SvgBox::performLayout(const BoxConstraints& c) {
  const QSizeF size = sizeFor(c);
  if (child_) {
    // Tight constraints leave the child no choice of size, so a tile, a drawing and an empty box
    // take the same place.
    child_->layout(BoxConstraints::tight(size));
  }
  return size;
}

QSizeF SvgBox::computeDryLayout(const BoxConstraints& c) {
  return sizeFor(c);
}

double SvgBox::computeMinIntrinsicHeight(double width) {
  return sizeFor(BoxConstraints::looseWidth(width)).height();
}

double SvgBox::computeMaxIntrinsicHeight(double width) {
  return sizeFor(BoxConstraints::looseWidth(width)).height();
}

// Two given lengths win over the view box. With one length the view box supplies the ratio: "0 0
// 24 12" and width 48 give height 12 * 48 / 24 = 24.
QSizeF svgIntrinsicSize(const HtmlAttributes& attributes) {
  const std::optional<double> width = svgLength(attributes, u"width");
  const std::optional<double> height = svgLength(attributes, u"height");
  std::optional<QSizeF> viewBox;
  if (const auto it = attributes.find(u"viewbox"); it != attributes.end()) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList pieces = qs(it->second).split(separators);
    if (pieces.size() == 4) {
      bool okW = false;
      bool okH = false;
      const double w = pieces[2].toDouble(&okW);
      const double h = pieces[3].toDouble(&okH);
      // Only positive sides are accepted, so the divisions below never have a zero divisor.
      if (okW && okH && w > 0 && h > 0) {
        viewBox = QSizeF(w, h);
      }
    }
  }
  if (width && height) {
    return {*width, *height};
  }
  if (!viewBox) {
    // 300 x 150 is the CSS default for replaced elements. Each side falls back on its own: width
    // 100 alone gives 100 x 150.
    return {width.value_or(300), height.value_or(150)};
  }
  if (!width && !height) {
    return *viewBox;
  }
  if (height) {
    return {viewBox->width() * *height / viewBox->height(), *height};
  }
  return {*width, viewBox->height() * *width / viewBox->width()};
}

QString svgDocumentText(const HtmlAttributes& attributes, const QString& innerSource) {
  QString out = QStringLiteral("<svg");
  // Inside HTML an svg element needs no namespace, but as an XML document of its own it does.
  if (attributes.count(u"xmlns") == 0) {
    out += QStringLiteral(" xmlns=\"http://www.w3.org/2000/svg\"");
  }
  for (const auto& [name, value] : attributes) {
    out += u' ' + svgAttributeName(name) + QStringLiteral("=\"") + escapedValue(qs(value)) + u'"';
  }
  // The inner source is markup already, so it goes in unescaped, unlike the attribute values.
  out += u'>' + innerSource + QStringLiteral("</svg>");
  return out;
}

QString normalizedSvgText(const QString& text) {
  struct Entry {
    QString text;
    QString normalized;
  };
  static auto* entries = new std::list<Entry>;  // kept to the end of the process
  // Splicing and removing other entries leave list iterators valid, so the index can hold them
  // while the list order records use, oldest first.
  static auto* index = new std::unordered_map<QString, std::list<Entry>::iterator>;
  if (const auto it = index->find(text); it != index->end()) {
    entries->splice(entries->end(), *entries, it->second);
    return entries->back().normalized;
  }
  const QByteArray bytes = text.toUtf8();
  const QByteArray normalized = normalizeSvgBytes(bytes);
  // The same data pointer means the normaliser returned its input as it was. The given text is
  // then reused without decoding it again.
  const QString result =
      normalized.constData() == bytes.constData() ? text : QString::fromUtf8(normalized);
  entries->push_back({text, result});
  (*index)[text] = std::prev(entries->end());
  while (entries->size() > 32) {
    // The index entry goes first, because its key is read from the list entry removed next.
    index->erase(entries->front().text);
    entries->pop_front();
  }
  return result;
}

View inlineSvgBox(const HtmlAttributes& attributes, bool closed, QRgb currentColor, View errorView,
                  const QString& innerSource) {
  const QSizeF size = svgIntrinsicSize(attributes);
  std::optional<QString> label;
  if (const auto it = attributes.find(u"aria-label"); it != attributes.end()) {
    label = qs(it->second);
  }
  // The source of an open element is still incomplete, so it is not parsed; only its space is held
  // for the later drawing.
  if (!closed) {
    return [size](const BuildContext&) -> BoxPtr {
      return std::make_unique<SvgBox>(size, std::make_unique<FillBox>());
    };
  }
  const View error = errorView ? errorView : imageErrorPlaceholder();
  // The limit counts the UTF-16 units of the inner source, without the attributes. The error tile
  // keeps the drawing's size.
  if (innerSource.size() > kMaxInlineSvgSource) {
    return [size, error](const BuildContext& c) -> BoxPtr {
      return std::make_unique<SvgBox>(size, error(c));
    };
  }
  const QString text = svgDocumentText(attributes, innerSource);
  return [size, error, text, currentColor, label](const BuildContext& c) -> BoxPtr {
    // This runs at each build of the view, and the cache spares unchanged text the normalising. No
    // width or height is passed on, since SvgBox already fixes the size.
    const QByteArray bytes = normalizedSvgText(text).toUtf8();
    return std::make_unique<SvgBox>(
        size, svgFromBytes(bytes, error, std::nullopt, std::nullopt, currentColor, label)(c));
  };
}

namespace {

View svgViewOf(const BuildContext& context, const MdHtmlNode& node,
               const MarkdownRenderConfig& config) {
  // This colour stands for currentColor in the drawing, so it follows the text around it: the
  // configured style, then the context's default, then opaque black.
  const QRgb color = (config.style && config.style->color)
                         ? *config.style->color
                         : context.defaultTextStyle().color.value_or(0xFF000000);
  return inlineSvgBox(node.element.attributes, node.closed, color, imageErrorPlaceholder(),
                      qs(node.element.source));
}

}  // namespace

SpanList renderHtmlBlock(const BuildContext& context, const MdHtmlNode& node,
                         const MarkdownRenderConfig& config) {
  const std::optional<HtmlTagKind> kind = kindOf(node.element);
  if (kind == HtmlTagKind::table) {
    return renderHtmlTable(context, node, config);
  }
  if (kind == HtmlTagKind::svg) {
    return {blockRowSpan(svgViewOf(context, node, config))};
  }
  if (!node.element.children.empty()) {
    return renderBlockNodes(context, node.element.children, config);
  }
  // An element with neither children nor source adds no span at all, not an empty one.
  if (node.element.source.empty()) {
    return {};
  }
  return {makeTextSpan(qs(node.element.source), config.style)};
}

SpanPtr renderHtmlInline(const BuildContext& context, const MdHtmlNode& node,
                         const MarkdownRenderConfig& config) {
  if (kindOf(node.element) == HtmlTagKind::svg) {
    return embeddedViewSpan(svgViewOf(context, node, config), PlaceholderAlignment::middle);
  }
  if (node.element.children.empty()) {
    return makeTextSpan(qs(node.element.source), config.style);
  }
  // The parent span has no text of its own; it carries the style and holds the children. A table
  // met inline also comes this way.
  return makeTextSpan({}, config.style, renderInlineNodes(context, node.element.children, config));
}

}  // namespace velmark
