/*
 * Builds paragraph boxes from span trees and wraps views as spans, deciding on the way where the
 * text scale applies. buildRichTextView fixes the scale, scans the tree for code spans, links and
 * the right-to-left hint, and picks the box by what it found. The scans share one idea of
 * position, the offset in the paragraph's plain text, where an embedded view counts as one
 * character.
 */
#include "app/content/view/rich_text_builder.h"

#include "app/content/view/link_aware_rich_text.h"

namespace velmark {

View withoutTextScaling(View view) {
  // The view is held by value, so the result can be built many times. An empty view gives a null
  // box.
  return [view = std::move(view)](const BuildContext& context) -> BoxPtr {
    return view ? view(context.withTextScale(1.0)) : nullptr;
  };
}

View scaleScopeFor(View view, bool keep) {
  return keep ? std::move(view) : withoutTextScaling(std::move(view));
}

BoxPtr buildRichTextView(const BuildContext& context, SpanPtr root, bool keepTextScale,
                         bool topLevelBlock) {
  const bool keep = keepTextScale || topLevelBlock;
  // Not keeping the scale: the text and everything inside it are built unscaled.
  const BuildContext inner = keep ? context : context.withTextScale(1.0);
  if (!root) {
    root = makeTextSpan({});
  }
  // The ranges are collected while root is still held here, as both returns below move it away.
  std::vector<CodeSpanRange> codes = collectCodeRanges(*root);
  std::vector<LinkRange> links = collectLinkRanges(*root);
  const bool hint = hasRightToLeftHint(*root);
  if (!codes.empty() || !links.empty() || hint) {
    return std::make_unique<LinkAwareRichText>(inner, std::move(root), hint, std::move(codes),
                                               std::move(links));
  }
  return std::make_unique<ParagraphBox>(inner, std::move(root), inner.textScale());
}

View richTextView(SpanPtr root, bool keepTextScale, bool topLevelBlock) {
  return [root = std::move(root), keepTextScale, topLevelBlock](const BuildContext& context) {
    return buildRichTextView(context, root, keepTextScale, topLevelBlock);
  };
}

SpanPtr embeddedViewSpan(View view, PlaceholderAlignment alignment, bool alphabeticBaseline) {
  auto span = std::make_shared<EmbeddedSpan>();
  // The paragraph magnifies an inline box by its text scale, so the child is built at 1. Built at
  // 2 inside a paragraph at 2, it would come out four times its size.
  span->child = withoutTextScaling(std::move(view));
  span->alignment = alignment;
  span->alphabeticBaseline = alphabeticBaseline;
  return span;
}

SpanPtr blockViewSpan(View view) {
  auto match = std::make_shared<ComponentMatchSpan>();
  // The first use copies the view and the second moves it; in the other order the child would wrap
  // an emptied function. match->view keeps the view with the ambient scale.
  match->child = withoutTextScaling(view);
  match->view = std::move(view);
  match->alignment = PlaceholderAlignment::bottom;
  match->alphabeticBaseline = false;
  return makeTextSpan({}, std::nullopt, {std::move(match)});
}

SpanPtr paragraphGapSpan(const BuildContext&, const MarkdownRenderConfig& config) {
  SpanStyle style;
  if (config.style) {
    style.color = config.style->color;
  }
  // Without a configured size each of the gap's lines is 14 * 1.15 = 16.1 high.
  style.fontSize = (config.style && config.style->fontSize) ? *config.style->fontSize : 14.0;
  style.height = 1.15;
  return makeTextSpan(QStringLiteral("\n\n"), style);
}

namespace {

// One walk in document order with the running plain-text offset; `leave` gets each text
// span with its start and end.
template <class Leave>
void walkRanges(const InlineSpan& root, Leave&& leave) {
  int offset = 0;
  std::vector<int> starts;
  walkSpans(
      root,
      [&](const InlineSpan& s) {
        if (s.isEmbedded()) {
          offset += 1;
          return;
        }
        // A span's start is pushed before its own text is added, so its range covers that text and
        // its children. A link at 0 with the text "ab", an embedded view and a child "c" gets 0 to
        // 4.
        starts.push_back(offset);
        offset += static_cast<int>(asTextSpan(s).text.size());
      },
      [&](const InlineSpan& s) {
        if (s.isEmbedded()) {
          return;
        }
        const int start = starts.back();
        starts.pop_back();
        leave(asTextSpan(s), start, offset);
      });
}

}  // namespace

std::vector<LinkRange> collectLinkRanges(const InlineSpan& root) {
  std::vector<LinkRange> out;
  // Spans are reported as they close, so a nested link comes before the one around it. Empty
  // ranges are left out.
  walkRanges(root, [&](const TextSpan& s, int start, int end) {
    if (s.kind == SpanKind::link && start < end) {
      const auto& link = static_cast<const LinkSpan&>(s);
      out.push_back({start, end, link.onTap, link.hoverStyle});
    }
  });
  return out;
}

std::vector<CodeSpanRange> collectCodeRanges(const InlineSpan& root) {
  std::vector<CodeSpanRange> out;
  walkRanges(root, [&](const TextSpan& s, int start, int end) {
    if (s.kind == SpanKind::code && start < end) {
      out.push_back({start, end, static_cast<const CodeSpan&>(s).theme});
    }
  });
  return out;
}

namespace {

bool hasRightToLeftCharacter(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x0590 && u <= 0x05FF) || (u >= 0x0600 && u <= 0x07BF) ||
        (u >= 0x0860 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) ||
        (u >= 0xFE70 && u <= 0xFEFF)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool hasRightToLeftHint(const InlineSpan& root) {
  int embedded = 0;
  bool matched = false;
  walkSpans(
      root,
      [&](const InlineSpan& s) {
        if (s.isEmbedded()) {
          // The walk goes on after a match because the embedded views still have to be counted;
          // only the character scan stops.
          ++embedded;
        } else if (!matched) {
          matched = hasRightToLeftCharacter(asTextSpan(s).text);
        }
      },
      [](const InlineSpan&) {});
  return embedded >= 2 && matched;
}

}  // namespace velmark
