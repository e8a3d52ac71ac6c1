/*
 * Copies, measures and releases span trees. Each copyWith starts from the shared copyAs, which
 * carries text and cursor over, then adds the fields of its own kind, so a rebuilt tree keeps its
 * links, code themes and block contents. spanTextLength and spanPlainText run the same walk and
 * give an embedded view one position, so an offset counted by one fits the text of the other.
 */
#include "app/content/view/inline_span.h"

namespace velmark {

void TapRecognizer::handleTap() const {
  if (!disposed_ && onTap_) {
    onTap_();
  }
}

TextSpan::~TextSpan() {
  // Deep span trees are released by one loop: a span whose last owner is this tree hands
  // its children to the loop before it goes.
  if (children.empty()) {
    return;
  }
  SpanList pending = std::move(children);
  while (!pending.empty()) {
    SpanPtr span = std::move(pending.back());
    pending.pop_back();
    // A count of 1 means the local pointer is the last owner, so the children can be taken. A span
    // still held elsewhere keeps them, since its other owners go on reading it.
    if (span && span.use_count() == 1 && span->isTextSpan()) {
      auto& owned = const_cast<TextSpan&>(asTextSpan(*span));
      for (SpanPtr& child : owned.children) {
        pending.push_back(std::move(child));
      }
      // With no children left, this span's own destructor returns at once instead of starting a
      // nested loop.
      owned.children.clear();
    }
  }
}

std::shared_ptr<TextSpan> TextSpan::copyWith(SpanList newChildren,
                                             std::optional<SpanStyle> newStyle,
                                             RecognizerPtr newRecognizer) const {
  return copyAs<TextSpan>(std::move(newChildren), std::move(newStyle), std::move(newRecognizer));
}

std::shared_ptr<TextSpan> LinkSpan::copyWith(SpanList newChildren,
                                             std::optional<SpanStyle> newStyle,
                                             RecognizerPtr newRecognizer) const {
  auto copy =
      copyAs<LinkSpan>(std::move(newChildren), std::move(newStyle), std::move(newRecognizer));
  // The callback pointer is shared, not remade, so ranges that compare its identity still match
  // after a copy.
  copy->onTap = onTap;
  copy->hoverStyle = hoverStyle;
  copy->url = url;
  copy->linkTheme = linkTheme;
  return copy;
}

std::shared_ptr<TextSpan> CodeSpan::copyWith(SpanList newChildren,
                                             std::optional<SpanStyle> newStyle,
                                             RecognizerPtr newRecognizer) const {
  auto copy =
      copyAs<CodeSpan>(std::move(newChildren), std::move(newStyle), std::move(newRecognizer));
  copy->theme = theme;
  return copy;
}

std::shared_ptr<TextSpan> BlockSpan::copyWith(SpanList newChildren,
                                              std::optional<SpanStyle> newStyle,
                                              RecognizerPtr newRecognizer) const {
  auto copy =
      copyAs<BlockSpan>(std::move(newChildren), std::move(newStyle), std::move(newRecognizer));
  copy->contentSpans = contentSpans;
  return copy;
}

std::shared_ptr<TextSpan> makeTextSpan(QString text, std::optional<SpanStyle> style,
                                       SpanList children) {
  auto span = std::make_shared<TextSpan>();
  span->text = std::move(text);
  span->style = std::move(style);
  span->children = std::move(children);
  return span;
}

int spanTextLength(const InlineSpan& root) {
  int length = 0;
  // Lengths are in UTF-16 units: "ab", an embedded view and "c" give 2 + 1 + 1 = 4.
  walkSpans(
      root,
      [&](const InlineSpan& s) {
        length += s.isTextSpan() ? static_cast<int>(asTextSpan(s).text.size()) : 1;
      },
      [](const InlineSpan&) {});
  return length;
}

QString spanPlainText(const InlineSpan& root) {
  QString out;
  walkSpans(
      root,
      [&](const InlineSpan& s) {
        if (s.isTextSpan()) {
          out += asTextSpan(s).text;
        } else {
          out += QChar(QChar::ObjectReplacementCharacter);
        }
      },
      [](const InlineSpan&) {});
  return out;
}

}  // namespace velmark
