/*
 * Carries the settings of one rendering step: it names a scope, passes a link tap to the handler
 * set at that moment, and derives a changed copy for a nested step while the original stays as it
 * was.
 */
#include "app/content/view/markdown_render_config.h"

namespace velmark {

QString markdownScopeName(MarkdownScope scope) {
  switch (scope) {
    case MarkdownScope::content:
      return QStringLiteral("MarkdownScope.content");
    case MarkdownScope::heading:
      return QStringLiteral("MarkdownScope.heading");
    case MarkdownScope::linkLabel:
      return QStringLiteral("MarkdownScope.linkLabel");
    case MarkdownScope::tableCell:
      return QStringLiteral("MarkdownScope.tableCell");
  }
  // Reached only with a value outside the enum; the result is then a null string.
  return {};
}

void MarkdownRenderConfig::tapLink(const QString& url, const std::optional<QString>& title) const {
  if (callbacks && callbacks->onLinkTap) {
    // A copy: the callback may replace itself through the view.
    const LinkTapHandler handler = callbacks->onLinkTap;
    handler(url, title);
  }
}

MarkdownRenderConfig MarkdownRenderConfig::copyWith(std::optional<SpanStyle> newStyle,
                                                    std::optional<bool> newTopLevelBlock,
                                                    std::optional<MarkdownScope> newScope) const {
  // The copy shares the callback holder, so a handler set later reaches it too. An unset style
  // means keep, so a style can't be cleared through here.
  MarkdownRenderConfig c = *this;
  if (newStyle) {
    c.style = std::move(newStyle);
  }
  if (newTopLevelBlock) {
    c.topLevelBlock = *newTopLevelBlock;
  }
  if (newScope) {
    c.scope = *newScope;
  }
  return c;
}

bool MarkdownRenderConfig::sameRendering(const MarkdownRenderConfig& other) const {
  return style == other.style && scope == other.scope && topLevelBlock == other.topLevelBlock;
}

}  // namespace velmark
