// Turning span trees into views and views into spans; text scaling is applied once.
#pragma once

#include <vector>

#include "app/content/view/build_context.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"
#include "app/content/view/paragraph_box.h"

namespace velmark {

// Builds `view` with the text scale switched off (factor 1); nothing else changes.
View withoutTextScaling(View view);
// `view` itself when keep is set, else inside withoutTextScaling.
View scaleScopeFor(View view, bool keep);

// The view of a span tree: the link-aware rich text when the tree has links, code spans or
// the right-to-left hint, else a plain paragraph; laid out left to right. Text keeps the
// ambient scale when keepTextScale or topLevelBlock is set, else it is not scaled.
BoxPtr buildRichTextView(const BuildContext& context, SpanPtr root, bool keepTextScale = false,
                         bool topLevelBlock = false);
// The same as a view, for embedding.
View richTextView(SpanPtr root, bool keepTextScale = false, bool topLevelBlock = false);

// An embedded-view span whose child is the view without text scaling.
SpanPtr embeddedViewSpan(View view, PlaceholderAlignment alignment = PlaceholderAlignment::baseline,
                         bool alphabeticBaseline = true);
// A text span without text holding one ComponentMatchSpan of the view, bottom-aligned and
// without baseline: a block inside text.
SpanPtr blockViewSpan(View view);
// The text between two blocks: "\n\n" at line height 1.15 in the base size (14 without).
SpanPtr paragraphGapSpan(const BuildContext& context, const MarkdownRenderConfig& config);

std::vector<LinkRange> collectLinkRanges(const InlineSpan& root);
std::vector<CodeSpanRange> collectCodeRanges(const InlineSpan& root);
// Set when the tree holds at least two embedded views and some text in a right-to-left
// script (Hebrew, Arabic, Syriac, Thaana and their presentation forms).
bool hasRightToLeftHint(const InlineSpan& root);

}  // namespace velmark
