// The render settings handed to every rendering step, and where the text sits.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/content/view/box.h"
#include "app/content/view/build_context.h"
#include "app/content/view/span_style.h"

namespace velmark {

enum class MarkdownScope : std::uint8_t { content, heading, linkLabel, tableCell };

// "MarkdownScope." followed by the value's name.
QString markdownScopeName(MarkdownScope scope);

using LinkTapHandler = std::function<void(const QString& url, const std::optional<QString>& title)>;
using ImageBuilder =
    std::function<BoxPtr(const BuildContext& context, const QString& url,
                         std::optional<double> width, std::optional<double> height)>;

// The callbacks of one view. Spans call them through this holder, which the view's setters
// update, so a span never calls a callback the view has replaced.
struct MarkdownCallbacks {
  LinkTapHandler onLinkTap;
  ImageBuilder imageBuilder;
};

struct MarkdownRenderConfig {
  std::optional<SpanStyle> style;
  std::shared_ptr<MarkdownCallbacks> callbacks;
  bool topLevelBlock = false;
  MarkdownScope scope = MarkdownScope::content;

  bool hasLinkTap() const { return callbacks && callbacks->onLinkTap; }
  // Calls onLinkTap through the holder, if it is set at the time of the call.
  void tapLink(const QString& url, const std::optional<QString>& title) const;

  // Unset arguments keep the current value; callbacks are carried over.
  MarkdownRenderConfig copyWith(std::optional<SpanStyle> newStyle = std::nullopt,
                                std::optional<bool> newTopLevelBlock = std::nullopt,
                                std::optional<MarkdownScope> newScope = std::nullopt) const;
  // Whether spans built under one config serve the other (callbacks are not compared).
  bool sameRendering(const MarkdownRenderConfig& other) const;
};

}  // namespace velmark
