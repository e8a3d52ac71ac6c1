/*
 * Turns parsed markdown nodes into spans. renderBlockNode switches on the kind of a node and
 * passes paragraphs and inline kinds to renderInlineNodes, which walks nested styling with a stack
 * of frames instead of recursion. leafSpan handles nodes that open no frame and falls back to
 * renderBlockNode for block kinds. Config flows downwards: containers derive style and scope for
 * their children, and the scope decides about autolinks and nested links. Many blocks come back as
 * a BlockSpan that pairs the content spans with the view showing them.
 */
#include "app/content/view/markdown_node_renderer.h"

#include <optional>

#include "app/content/bare_address_scanner.h"
#include "app/content/view/block_views.h"
#include "app/content/view/code_block_view.h"
#include "app/content/view/html_elements.h"
#include "app/content/view/images.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/list_bullet.h"
#include "app/content/view/math_spans.h"
#include "app/content/view/paragraph_box.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/table_rendering.h"
#include "app/ui/app_theme.h"

namespace velmark {

namespace {

// Passes the length explicitly because a view need not end in a null character. The QString owns
// its copy, so it may outlive the node's text.
QString qs(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Lets renderList decide which children can join an item's opening run of text. Html is missing on
// purpose, as it can be inline or block; the caller looks at its isBlock flag.
bool isInlineKind(MdNodeKind k) {
  switch (k) {
    case MdNodeKind::lineBreak:
    case MdNodeKind::footnoteRef:
    case MdNodeKind::citation:
    case MdNodeKind::image:
    case MdNodeKind::link:
    case MdNodeKind::inlineMath:
    case MdNodeKind::codeSpan:
    case MdNodeKind::highlight:
    case MdNodeKind::subscript:
    case MdNodeKind::superscript:
    case MdNodeKind::underline:
    case MdNodeKind::strike:
    case MdNodeKind::italic:
    case MdNodeKind::bold:
    case MdNodeKind::text:
      return true;
    default:
      return false;
  }
}

SpanStyle baseOf(const MarkdownRenderConfig& config) {
  return config.style.value_or(SpanStyle{});
}

SpanPtr inlineBox(View view, PlaceholderAlignment alignment = PlaceholderAlignment::baseline) {
  auto span = std::make_shared<EmbeddedSpan>();
  span->child = std::move(view);
  span->alignment = alignment;
  return span;
}

SpanPtr footnoteReference(const BuildContext& context, const MdFootnoteRefNode& ref,
                          const MarkdownRenderConfig& config) {
  SpanStyle style = baseOf(config);
  // Three quarters of the surrounding size: 16 gives 12, and a style without a size counts as 14
  // and gives 10.5.
  style.fontSize = 0.75 * style.fontSize.value_or(14);
  style.color = context.theme().colorScheme.primary;
  const SpanPtr number = makeTextSpan(QString::number(ref.number), style);
  // The number is embedded as a small paragraph because a plain text span could not be aligned to
  // the top of the line. The lambda shares the span and takes the text scale from the context it
  // is built in.
  return embeddedViewSpan(
      [number](const BuildContext& c) -> BoxPtr {
        return std::make_unique<ParagraphBox>(c, number, c.textScale());
      },
      PlaceholderAlignment::top, false);
}

// Returns exactly one span for a node that openContainer declined. The linkTap argument is the tap
// of the enclosing link, if there is one.
SpanPtr leafSpan(const BuildContext& context, const MdNodePtr& node,
                 const MarkdownRenderConfig& config, const TapCallback& linkTap) {
  switch (node->kind) {
    case MdNodeKind::lineBreak:
      return makeTextSpan(QStringLiteral("\n"), config.style);
    case MdNodeKind::text:
      // Autolinking can split one text node into several spans, so they are grouped under a parent
      // with no text of its own.
      return makeTextSpan({}, config.style,
                          renderTextSpans(context, nodeAs<MdTextNode>(*node).text(), config));
    case MdNodeKind::codeSpan:
      return buildCodeSpan(context, qs(nodeAs<MdCodeSpanNode>(*node).code), config);
    case MdNodeKind::inlineMath:
      return buildInlineMathSpan(
          config, [](View view) { return inlineBox(std::move(view)); },
          qs(nodeAs<MdInlineMathNode>(*node).tex));
    case MdNodeKind::image: {
      const auto& image = nodeAs<MdImageNode>(*node);
      // The tap reaches the image only inside a link label; elsewhere the image gets null.
      return buildImageSpan(context, config, qs(image.source), image.width, image.height,
                            config.scope == MarkdownScope::linkLabel ? linkTap : nullptr);
    }
    case MdNodeKind::footnoteRef:
      return footnoteReference(context, nodeAs<MdFootnoteRefNode>(*node), config);
    case MdNodeKind::citation: {
      const auto& c = nodeAs<MdCitationNode>(*node);
      std::optional<QString> target;
      if (c.target) {
        target = qs(*c.target);
      }
      return buildCitationSpan(context, qs(c.label), config, target);
    }
    case MdNodeKind::html:
      return renderHtmlInline(context, nodeAs<MdHtmlNode>(*node), config);
    default: {
      // A block kind among inline nodes can give any number of spans, but one has to be returned.
      // A single span passes through unchanged; none or several are grouped under an unstyled
      // parent.
      SpanList spans = renderBlockNode(context, *node, config);
      if (spans.size() == 1) {
        return spans.front();
      }
      return makeTextSpan({}, std::nullopt, std::move(spans));
    }
  }
}

// One open container of the inline walk. nodes points into the node tree, which must outlive the
// walk, and next is the index of the child to visit next. finish turns the collected out spans
// into the container's one span; the root frame has none, because its list is returned as it is.
struct InlineFrame {
  const MdNodeList* nodes;
  std::size_t next = 0;
  MarkdownRenderConfig config;
  TapCallback linkTap;
  SpanList out;
  std::function<SpanPtr(SpanList&&)> finish;
};

// Gives the child list of a styling node or link, and null for other kinds, which the inline walk
// then treats as leaves. The cast relies on the seven styling kinds sharing MdStyleNode, so a kind
// added here must derive from it too.
const MdNodeList* styleChildren(const MarkdownNode& node) {
  switch (node.kind) {
    case MdNodeKind::highlight:
    case MdNodeKind::subscript:
    case MdNodeKind::superscript:
    case MdNodeKind::underline:
    case MdNodeKind::strike:
    case MdNodeKind::italic:
    case MdNodeKind::bold:
      return &static_cast<const MdStyleNode&>(node).children;
    case MdNodeKind::link:
      return &nodeAs<MdLinkNode>(node).children;
    default:
      return nullptr;
  }
}

// The frame of a node whose children render under a derived config, or none for a leaf.
std::optional<InlineFrame> openContainer(const BuildContext& context, const MarkdownNode& node,
                                         const MarkdownRenderConfig& config,
                                         const TapCallback& linkTap) {
  const MdNodeList* children = styleChildren(node);
  if (children == nullptr) {
    return std::nullopt;
  }
  // The wrapping span keeps the parent's style, since the derived style already reaches the
  // children through the frame's config. It is captured by value because the closure runs after
  // this function has returned.
  const std::optional<SpanStyle> own = config.style;
  auto plainParent = [own](SpanList&& out) -> SpanPtr {
    return makeTextSpan({}, own, std::move(out));
  };
  if (node.kind == MdNodeKind::link) {
    const auto& link = nodeAs<MdLinkNode>(node);
    if (config.scope == MarkdownScope::linkLabel) {
      // A link inside a link label is text: the enclosing link wins.
      return InlineFrame{children, 0, config, linkTap, {}, plainParent};
    }
    // The label is flattened to plain text because the tap handler receives it as a string along
    // with the url.
    const QString label = qs(linkPlainText(link.children));
    const QString url = qs(link.destination);
    // This tap travels down the frames for images in the label. The link span itself gets its own
    // tap from linkSpanOf, so both end in the same tapLink call.
    TapCallback tap;
    if (config.hasLinkTap()) {
      tap = std::make_shared<const std::function<void()>>(
          [config, url, label] { config.tapLink(url, label); });
    }
    // The children render under the label config, while the finishing step takes the outer config,
    // just as in buildLinkSpan.
    return InlineFrame{children,
                       0,
                       linkLabelConfig(context, config),
                       tap,
                       {},
                       [context, config, label, url](SpanList&& out) -> SpanPtr {
                         return linkSpanOf(context, config, label, url, std::move(out));
                       }};
  }
  SpanStyle style = baseOf(config);
  switch (node.kind) {
    case MdNodeKind::underline:
      style.decoration = TextDecoration::underline;
      // The line follows the text colour of the derived style. When that style has no colour, this
      // also clears a decoration colour taken over from an outer style.
      style.decorationColor = style.color;
      break;
    case MdNodeKind::strike:
      style.decoration = TextDecoration::lineThrough;
      style.decorationColor = style.color;
      break;
    case MdNodeKind::italic:
      style.italic = true;
      break;
    case MdNodeKind::bold:
      style.fontWeight = 700;
      break;
    case MdNodeKind::highlight:
      style.color = context.theme().colorScheme.onTertiaryContainer;
      style.backgroundColor = context.theme().colorScheme.tertiaryContainer;
      break;
    case MdNodeKind::subscript:
    case MdNodeKind::superscript: {
      // Nesting multiplies: a superscript inside a superscript at size 16 goes to 12 and then to
      // 9.
      style.fontSize = 0.75 * style.fontSize.value_or(14);
      const PlaceholderAlignment alignment = node.kind == MdNodeKind::superscript
                                                 ? PlaceholderAlignment::top
                                                 : PlaceholderAlignment::bottom;
      // Raised and lowered text becomes a view of its own, because its vertical placement comes
      // from the alignment of an embedded span. The children keep the outer linkTap, so an image
      // in a superscript within a link stays tappable.
      return InlineFrame{children,
                         0,
                         config.copyWith(style),
                         linkTap,
                         {},
                         [style, alignment](SpanList&& out) -> SpanPtr {
                           return embeddedViewSpan(
                               richTextView(makeTextSpan({}, style, std::move(out))), alignment,
                               false);
                         }};
    }
    default:
      break;
  }
  return InlineFrame{children, 0, config.copyWith(style), linkTap, {}, plainParent};
}

}  // namespace

// Depth-first walk over an explicit stack, so deep nesting of styles and links does not use up the
// call stack. For bold(text, italic(text)) the frames are root, bold and italic; italic finishes
// first and adds its span to bold's out, then bold adds its own to the root's.
SpanList renderInlineNodes(const BuildContext& context, const MdNodeList& nodes,
                           const MarkdownRenderConfig& config, TapCallback linkTap) {
  std::vector<InlineFrame> stack;
  stack.push_back({&nodes, 0, config, std::move(linkTap), {}, nullptr});
  stack.back().out.reserve(nodes.size());
  while (true) {
    // The reference becomes invalid when the stack grows or shrinks, so the branches that push or
    // pop continue the loop without touching f again.
    InlineFrame& f = stack.back();
    if (f.next == f.nodes->size()) {
      if (stack.size() == 1) {
        return std::move(f.out);
      }
      // The span has to be made before the pop, because finish and out live in the frame being
      // removed.
      SpanPtr span = f.finish(std::move(f.out));
      stack.pop_back();
      stack.back().out.push_back(std::move(span));
      continue;
    }
    // Advances the index before a push, so the frame resumes at the following sibling once the
    // child has finished.
    const MdNodePtr& node = (*f.nodes)[f.next++];
    if (!node) {
      continue;
    }
    std::optional<InlineFrame> child = openContainer(context, *node, f.config, f.linkTap);
    if (child) {
      stack.push_back(std::move(*child));
      continue;
    }
    f.out.push_back(leafSpan(context, node, f.config, f.linkTap));
  }
}

SpanPtr renderInlineNode(const BuildContext& context, const MdNodePtr& node,
                         const MarkdownRenderConfig& config, TapCallback linkTap) {
  SpanList one = renderInlineNodes(context, MdNodeList{node}, config, std::move(linkTap));
  // The list is empty only when the node is null; any other node gives a single span, so taking
  // the front loses nothing. The caller gets an empty text span instead of null.
  return one.empty() ? makeTextSpan({}) : one.front();
}

// Collects text in document order with the same kind of explicit stack. The result serves as the
// label passed to a link's tap handler, so nodes that show no text of their own are represented by
// alt text, TeX source or a number.
std::u16string linkPlainText(const MdNodeList& nodes) {
  std::u16string out;
  std::vector<std::pair<const MdNodeList*, std::size_t>> stack{{&nodes, 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index == list->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the switch, because pushing a child list can reallocate the stack
    // and invalidate list and index. The node reference stays valid, as it points into the tree.
    const MarkdownNode& n = *(*list)[index++];
    switch (n.kind) {
      case MdNodeKind::html: {
        const auto& h = nodeAs<MdHtmlNode>(n);
        // An element without children contributes its source text; with children, their text is
        // used instead.
        if (h.element.children.empty()) {
          out += h.element.source;
        } else {
          stack.push_back({&h.element.children, 0});
        }
        break;
      }
      case MdNodeKind::footnoteRef: {
        const std::string number = std::to_string(nodeAs<MdFootnoteRefNode>(n).number);
        // Digits are ASCII, so copying them char by char into UTF-16 is correct.
        out.append(number.begin(), number.end());
        break;
      }
      case MdNodeKind::citation:
        out += nodeAs<MdCitationNode>(n).label;
        break;
      case MdNodeKind::image:
        out += nodeAs<MdImageNode>(n).alt;
        break;
      case MdNodeKind::inlineMath:
        out += nodeAs<MdInlineMathNode>(n).tex;
        break;
      case MdNodeKind::codeSpan:
        out += nodeAs<MdCodeSpanNode>(n).code;
        break;
      case MdNodeKind::text:
        out += nodeAs<MdTextNode>(n).text();
        break;
      // Styling nodes and links are entered through their children. Other kinds, such as a line
      // break, add nothing.
      default:
        if (const MdNodeList* children = styleChildren(n)) {
          stack.push_back({children, 0});
        }
        break;
    }
  }
  return out;
}

// Splits plain text into text and link spans. Empty text gives an empty list, not an empty span.
SpanList renderTextSpans(const BuildContext& context, std::u16string_view text,
                         const MarkdownRenderConfig& config) {
  if (text.empty()) {
    return {};
  }
  // Other scopes are left out, above all linkLabel: a link span built inside a link's label would
  // nest two links.
  const bool autolinks = config.scope == MarkdownScope::content ||
                         config.scope == MarkdownScope::tableCell ||
                         config.scope == MarkdownScope::heading;
  // Text without a trigger stays one span and skips the scan.
  if (!autolinks || !hasAutolinkTrigger(text)) {
    return {makeTextSpan(qs(text), config.style)};
  }
  SpanList out;
  for (const TextSegment& segment : scanTextForAutolinks(text)) {
    if (segment.href) {
      // The segment's own text becomes the label and href the target, so the two may differ. No
      // label builder is passed, which keeps the label from coming back through this function.
      out.push_back(buildLinkSpan(context, config, qs(segment.text), qs(*segment.href)));
    } else if (!segment.text.empty()) {
      out.push_back(makeTextSpan(qs(segment.text), config.style));
    }
  }
  return out;
}

// Wraps a block view in a row so that it can stand in a run of spans. The bare view is kept in
// span->view beside the builder in span->child, and the row is created when that builder is
// called.
SpanPtr blockRowSpan(View view) {
  auto span = std::make_shared<ComponentMatchSpan>();
  span->view = view;
  span->alignment = PlaceholderAlignment::baseline;
  span->alphabeticBaseline = true;
  span->child = [view](const BuildContext& c) -> BoxPtr {
    auto row = std::make_unique<RowBox>(CrossAlignment::center);
    row->addChild(view(c), 1, false);
    return row;
  };
  return span;
}

// Renders content under the heading's style and scope. The content is a callback because its spans
// depend on a config that is worked out here; it is called once, before the function returns.
View renderHeading(const BuildContext& context, const MarkdownRenderConfig& config,
                   const std::function<SpanList(const MarkdownRenderConfig&)>& content, int level) {
  const MarkdownTheme theme = markdownThemeOf(context);
  const MarkdownRenderConfig heading =
      config.copyWith(theme.headingStyle(level), std::nullopt, MarkdownScope::heading);
  SpanList spans = content(heading);
  // A level-one heading gets a rule below it. The newline moves the rule onto its own line, and
  // the size and height of 0 are there so that the break adds no text height.
  if (level == 1) {
    SpanStyle none;
    none.fontSize = 0;
    none.height = 0;
    spans.push_back(makeTextSpan(QStringLiteral("\n "), none));
    spans.push_back(embeddedViewSpan(
        horizontalRule(theme.ruleColor.value_or(context.theme().colorScheme.outline),
                       theme.ruleThickness, theme.rulePadding),
        PlaceholderAlignment::bottom));
  }
  return richTextView(makeTextSpan({}, std::nullopt, std::move(spans)), false,
                      config.topLevelBlock);
}

namespace {

// Pairs a block's view with the spans its content was rendered to, so that the content can be
// reached without building the view.
std::shared_ptr<BlockSpan> blockSpan(SpanList content, SpanPtr view) {
  auto span = std::make_shared<BlockSpan>();
  span->contentSpans = std::move(content);
  span->children = {std::move(view)};
  return span;
}

}  // namespace

SpanList renderBlockNode(const BuildContext& context, const MarkdownNode& node,
                         const MarkdownRenderConfig& config) {
  const MarkdownTheme theme = markdownThemeOf(context);
  switch (node.kind) {
    case MdNodeKind::rule:
      return {
          blockRowSpan(horizontalRule(theme.ruleColor.value_or(context.theme().colorScheme.outline),
                                      theme.ruleThickness, theme.rulePadding))};
    case MdNodeKind::displayMath:
      return {blockRowSpan(horizontalScrollView(
          buildLazyMathView(config, false, qs(nodeAs<MdDisplayMathNode>(node).tex))))};
    case MdNodeKind::codeBlock: {
      const auto& code = nodeAs<MdCodeBlockNode>(node);
      return {blockRowSpan(codeBlockView(config, qs(code.code), qs(code.language)))};
    }
    case MdNodeKind::table:
      return {renderPipeTable(context, nodeAs<MdTableNode>(node), config)};
    case MdNodeKind::html:
      return renderHtmlBlock(context, nodeAs<MdHtmlNode>(node), config);
    case MdNodeKind::blockQuote: {
      const auto& quote = nodeAs<MdBlockQuoteNode>(node);
      // Only the content gets the derived config; the quote or alert itself is still built with
      // the outer one.
      const MarkdownRenderConfig nested = config.copyWith(std::nullopt, false);
      // An alert's own list holds its content; the quote's list repeats the marker line.
      const MdNodeList& children = quote.alert ? quote.alert->children : quote.children;
      SpanList content = renderBlockNodes(context, children, nested);
      // The list is copied here because it is moved into the block span below. The copies are
      // shared pointers, so view and contentSpans refer to the same spans.
      const SpanPtr group = makeTextSpan({}, std::nullopt, content);
      const bool top = config.topLevelBlock;
      // The builder ignores the config it is given, since the content has already been rendered
      // under nested.
      ContentBuilder builder = [group, top](const MarkdownRenderConfig&) {
        return richTextView(group, false, top);
      };
      SpanPtr view = quote.alert ? buildAlertSpan(context, config, builder, quote.alert->type)
                                 : buildQuoteSpan(context, config, builder);
      return {blockSpan(std::move(content), std::move(view))};
    }
    case MdNodeKind::paragraph:
      return renderInlineNodes(context, nodeAs<MdParagraphNode>(node).children, config);
    case MdNodeKind::heading: {
      const auto& h = nodeAs<MdHeadingNode>(node);
      SpanList content;
      View view = renderHeading(
          context, config,
          [&](const MarkdownRenderConfig& c) {
            // Capturing content by reference is sound because renderHeading runs the callback
            // before it returns. It hands back a copy, to which renderHeading may append the
            // level-one rule, so contentSpans holds the heading's text without the rule.
            content = renderInlineNodes(context, h.children, c);
            return content;
          },
          static_cast<int>(h.level));
      return {blockSpan(std::move(content), blockRowSpan(std::move(view)))};
    }
    // Footnotes are rebuilt as items of an ordered list and drawn by renderList.
    case MdNodeKind::footnotes: {
      const auto& f = nodeAs<MdFootnotesNode>(node);
      MdPartList<MdListItem> items;
      for (const MdFootnoteItem& item : f.items) {
        MdListItem li;
        li.number = item.number;
        for (std::size_t i = 0; i < item.children.size(); ++i) {
          const MdNodePtr& child = item.children[i];
          // A leading paragraph is unwrapped so that its inline nodes join the item's opening
          // text; renderList would otherwise treat it as a block. An item holding a paragraph
          // (text, link) and a code block becomes text, link, code block.
          if (i == 0 && child->kind == MdNodeKind::paragraph) {
            const auto& p = nodeAs<MdParagraphNode>(*child);
            li.children.insert(li.children.end(), p.children.begin(), p.children.end());
          } else {
            li.children.push_back(child);
          }
        }
        items.push_back(std::move(li));
      }
      // The items carry their own numbers, which win over the start value in renderList. The test
      // for an empty list keeps front() from being called on it.
      return renderList(context, items, config, true, f.items.empty() ? 1 : f.items.front().number);
    }
    case MdNodeKind::checkboxItem:
    case MdNodeKind::radioItem: {
      // Both kinds share one path; the flag picks the node type to read, the state field and the
      // indicator to draw.
      const bool checkbox = node.kind == MdNodeKind::checkboxItem;
      const MdNodeList& children = checkbox ? nodeAs<MdCheckboxItemNode>(node).children
                                            : nodeAs<MdRadioItemNode>(node).children;
      const bool on = checkbox ? nodeAs<MdCheckboxItemNode>(node).checked
                               : nodeAs<MdRadioItemNode>(node).selected;
      SpanList content = renderInlineNodes(context, children, config);
      View text =
          richTextView(makeTextSpan({}, std::nullopt, content), false, config.topLevelBlock);
      View view = checkItemView(checkbox ? IndicatorBox::Kind::checkbox : IndicatorBox::Kind::radio,
                                on, std::move(text), config.topLevelBlock);
      return {blockSpan(std::move(content), blockRowSpan(std::move(view)))};
    }
    case MdNodeKind::orderedList: {
      const auto& l = nodeAs<MdOrderedListNode>(node);
      return renderList(context, l.items, config, true, l.start);
    }
    case MdNodeKind::bulletList:
      return renderList(context, nodeAs<MdBulletListNode>(node).items, config, false, 1);
    // An inline kind is left, and renderInlineNodes wants a list of shared pointers. The aliasing
    // constructor makes a pointer to node that owns nothing, so node is not deleted and must
    // outlive the call.
    default:
      break;
  }
  // Inline kinds.
  return renderInlineNodes(
      context,
      MdNodeList{std::shared_ptr<const MarkdownNode>(std::shared_ptr<const MarkdownNode>{}, &node)},
      config);
}

// Joins the spans of sibling blocks with a separator between them, none before the first or after
// the last.
SpanList renderBlockNodes(const BuildContext& context, const MdNodeList& nodes,
                          const MarkdownRenderConfig& config, const QString& separator) {
  SpanList out;
  for (const MdNodePtr& node : nodes) {
    if (!node) {
      continue;
    }
    SpanList spans = renderBlockNode(context, *node, config);
    // A block without spans gets no separator either: A, an empty block and B give A, separator, B
    // rather than two separators in a row.
    if (spans.empty()) {
      continue;
    }
    if (!out.empty()) {
      // Two newlines stand for a paragraph gap and get a span made for it. Any other separator,
      // such as the single newline from renderList, is inserted as text in the config's style.
      out.push_back(separator == QStringLiteral("\n\n") ? paragraphGapSpan(context, config)
                                                        : makeTextSpan(separator, config.style));
    }
    out.insert(out.end(), std::make_move_iterator(spans.begin()),
               std::make_move_iterator(spans.end()));
  }
  return out;
}

// Gives a block span per item, with newline spans between them. An item's children are split into
// head, the opening inline run, and rest, everything from the first block on.
SpanList renderList(const BuildContext& context, const MdPartList<MdListItem>& items,
                    const MarkdownRenderConfig& config, bool ordered, std::int64_t firstNumber) {
  SpanList out;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const MdListItem& item = items[j];
    if (!out.empty()) {
      out.push_back(makeTextSpan(QStringLiteral("\n"), config.style));
    }
    MdNodeList head;
    MdNodeList rest;
    for (const MdNodePtr& child : item.children) {
      const bool inlineNode =
          isInlineKind(child->kind) ||
          (child->kind == MdNodeKind::html && !nodeAs<MdHtmlNode>(*child).element.isBlock);
      // Once rest has an entry, later inline children go there as well, which keeps the source
      // order. Text, code block, text gives a head with the first text and a rest with the other
      // two.
      if (rest.empty() && inlineNode) {
        head.push_back(child);
      } else {
        rest.push_back(child);
      }
    }
    SpanList content = renderInlineNodes(context, head, config);
    if (!rest.empty()) {
      // The newline parts the opening text from the blocks, so an item that begins with a block
      // does not get an empty first line.
      if (!head.empty()) {
        content.push_back(makeTextSpan(QStringLiteral("\n"), config.style));
      }
      // Blocks inside an item are set apart by one newline, not by a paragraph gap.
      SpanList more = renderBlockNodes(context, rest, config.copyWith(std::nullopt, false),
                                       QStringLiteral("\n"));
      content.insert(content.end(), more.begin(), more.end());
    }
    // Copies the spans into the view's parent, because content itself is moved into the block span
    // at the end of the loop.
    View text = richTextView(makeTextSpan({}, std::nullopt, content), false, config.topLevelBlock);
    View view;
    if (ordered) {
      // An item's own number wins. Otherwise the position counts: a list starting at 3 numbers its
      // third item 3 + 2 = 5, even if an earlier item carried a number of its own.
      const std::int64_t number =
          item.number ? *item.number : firstNumber + static_cast<std::int64_t>(j);
      view = orderedListItem(context, config, QString::number(number) + u'.', std::move(text),
                             config.topLevelBlock);
    } else {
      view = unorderedListItem(context, config, std::move(text), config.topLevelBlock);
    }
    out.push_back(blockSpan(std::move(content), blockRowSpan(std::move(view))));
  }
  return out;
}

}  // namespace velmark
