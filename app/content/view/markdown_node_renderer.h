// Node rendering: the node tree of one parsed block to the spans its rich text shows.
// Inline nodes nest without limit (emphasis thousands deep): their walk is iterative.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/content/markdown_node.h"
#include "app/content/view/build_context.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"

namespace velmark {

SpanList renderBlockNodes(const BuildContext& context, const MdNodeList& nodes,
                          const MarkdownRenderConfig& config,
                          const QString& separator = QStringLiteral("\n\n"));
SpanList renderBlockNode(const BuildContext& context, const MarkdownNode& node,
                         const MarkdownRenderConfig& config);
// One span per node. linkTap is the enclosing link's action inside a link label.
SpanList renderInlineNodes(const BuildContext& context, const MdNodeList& nodes,
                           const MarkdownRenderConfig& config, TapCallback linkTap = nullptr);
SpanPtr renderInlineNode(const BuildContext& context, const MdNodePtr& node,
                         const MarkdownRenderConfig& config, TapCallback linkTap = nullptr);
SpanList renderList(const BuildContext& context, const MdPartList<MdListItem>& items,
                    const MarkdownRenderConfig& config, bool ordered, std::int64_t firstNumber);
View renderHeading(const BuildContext& context, const MarkdownRenderConfig& config,
                   const std::function<SpanList(const MarkdownRenderConfig&)>& content, int level);
// A text node's spans: bare addresses become links in the scopes content, tableCell and
// heading.
SpanList renderTextSpans(const BuildContext& context, std::u16string_view text,
                         const MarkdownRenderConfig& config);
// A block view entering a span list: kept as the span's view, laid out in a row that
// shrinks to it.
SpanPtr blockRowSpan(View view);
// The plain text of a link's label nodes.
std::u16string linkPlainText(const MdNodeList& nodes);

}  // namespace velmark
