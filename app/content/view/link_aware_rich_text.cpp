/*
 * Keeps an untouched root tree and shows a rebuilt copy of it in one ParagraphBox. The
 * constructor, update and a change of hover all end in build, which runs walk when there are link
 * ranges and then hands the spans and ranges to the paragraph. walk counts text positions as it
 * goes, so the link it is in can be matched with the hovered range that the paragraph reported.
 */
#include "app/content/view/link_aware_rich_text.h"

namespace velmark {

namespace {

// Recognizer lists kept from earlier walks, so spans of a recent build still work.
constexpr std::size_t kOlderWalks = 4;

}  // namespace

LinkAwareRichText::LinkAwareRichText(const BuildContext& context, SpanPtr root,
                                     bool rightToLeftHint, std::vector<CodeSpanRange> codeRanges,
                                     std::vector<LinkRange> linkRanges)
    : context_(context),
      root_(std::move(root)),
      rightToLeftHint_(rightToLeftHint),
      codeRanges_(std::move(codeRanges)),
      linkRanges_(std::move(linkRanges)) {
  build();
}

LinkAwareRichText::~LinkAwareRichText() {
  for (const RecognizerPtr& r : recognizers_) {
    r->dispose();
  }
  for (const auto& list : older_) {
    for (const RecognizerPtr& r : list) {
      r->dispose();
    }
  }
}

void LinkAwareRichText::update(SpanPtr root, bool rightToLeftHint,
                               std::vector<CodeSpanRange> codeRanges,
                               std::vector<LinkRange> linkRanges) {
  // Compared before the new ranges are moved in. The hovered link is known only by its positions,
  // which may belong to another link once the ranges differ.
  if (hovered_ && linkRanges != linkRanges_) {
    hovered_.reset();
  }
  root_ = std::move(root);
  rightToLeftHint_ = rightToLeftHint;
  codeRanges_ = std::move(codeRanges);
  linkRanges_ = std::move(linkRanges);
  build();
}

void LinkAwareRichText::build() {
  SpanPtr shown = linkRanges_.empty() ? root_ : walk(root_);
  // The first build creates the paragraph; later ones reuse it and replace its spans.
  if (ParagraphBox* p = paragraph()) {
    p->setSpans(std::move(shown));
  } else {
    setChild(std::make_unique<ParagraphBox>(context_, std::move(shown), context_.textScale()));
  }
  paragraph()->setRightToLeftHint(rightToLeftHint_);
  paragraph()->setCodeRanges(codeRanges_);
  paragraph()->setLinkRanges(linkRanges_);
}

SpanPtr LinkAwareRichText::walk(const SpanPtr& root) {
  if (!recognizers_.empty()) {
    older_.push_front(std::move(recognizers_));
    recognizers_.clear();
  }
  // Spans can outlive their walk and still hold a recognizer, so dispose is what stops its action.
  // The current list and four older ones stay live.
  while (older_.size() > kOlderWalks) {
    for (const RecognizerPtr& r : older_.back()) {
      r->dispose();
    }
    older_.pop_back();
  }
  if (!root) {
    return root;
  }
  struct Frame {
    SpanPtr span;
    const LinkSpan* link;
    int linkStart;
    int linkEnd;
    std::size_t next = 0;
    SpanList children;
  };
  int count = 0;
  SpanPtr result;
  std::vector<Frame> stack;
  auto deliver = [&](SpanPtr s) {
    if (stack.empty()) {
      result = std::move(s);
    } else {
      stack.back().children.push_back(std::move(s));
    }
  };
  auto enter = [&](const SpanPtr& s, const LinkSpan* link, int linkStart, int linkEnd) {
    if (!s->isTextSpan()) {
      count += 1;
      deliver(s);
      return;
    }
    // A link's range starts before its own text is counted: after "see ", a link over "docs" gets
    // 4 and 8. Its descendants inherit the range, and a nested link replaces it with its own.
    if (s->kind == SpanKind::link) {
      link = static_cast<const LinkSpan*>(s.get());
      linkStart = count;
      linkEnd = count + spanTextLength(*s);
    }
    count += static_cast<int>(asTextSpan(*s).text.size());
    stack.push_back({s, link, linkStart, linkEnd, 0, {}});
  };
  enter(root, nullptr, -1, -1);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const TextSpan& t = asTextSpan(*top.span);
    if (top.next < t.children.size()) {
      const SpanPtr& child = t.children[top.next++];
      if (child) {
        // The push inside enter may move the stack's storage, so top must not be used after this
        // call.
        enter(child, top.link, top.linkStart, top.linkEnd);
      }
      continue;
    }
    RecognizerPtr recognizer = t.recognizer;
    // A span's own recognizer wins over the link's. Only recognizers made here are listed, so
    // those that came with the spans are not disposed by this box.
    if (!recognizer && top.link != nullptr && top.link->onTap && !t.text.isEmpty()) {
      TapCallback action = top.link->onTap;
      recognizer = std::make_shared<TapRecognizer>([action] { (*action)(); });
      recognizers_.push_back(recognizer);
    }
    std::optional<SpanStyle> style = t.style;
    // Every piece of the hovered link takes its hover style, so that it shows as a whole
    // even where a piece sets its own colour.
    if (top.link != nullptr && hovered_ && hovered_->first == top.linkStart &&
        hovered_->second == top.linkEnd) {
      style = style.value_or(SpanStyle{}).merge(top.link->hoverStyle);
    }
    std::shared_ptr<TextSpan> copy = t.copyWith(std::move(top.children), std::move(style),
                                                t.text.isEmpty() ? nullptr : recognizer);
    if (!t.cursor) {
      copy->cursor = copy->recognizer ? std::optional(Qt::PointingHandCursor) : std::nullopt;
    }
    // The finished frame goes first, so that deliver adds the copy to its parent, or sets the
    // result when this was the root.
    stack.pop_back();
    deliver(std::move(copy));
  }
  return result;
}

void LinkAwareRichText::hover(QPointF local) {
  ParagraphBox* p = paragraph();
  if (p == nullptr || linkRanges_.empty()) {
    return;
  }
  const auto at = p->linkRangeAt(local - p->offset());
  // Moving within one link leaves the range equal and costs no rebuild; moving off it gives none,
  // which rebuilds without the hover style.
  if (at != hovered_) {
    hovered_ = at;
    build();
  }
}

void LinkAwareRichText::exit() {
  if (hovered_) {
    hovered_.reset();
    build();
  }
}

std::optional<Qt::CursorShape> LinkAwareRichText::cursorAt(QPointF) const {
  if (linkRanges_.empty()) {
    return std::nullopt;
  }
  // The position is ignored: the answer follows the last hover or exit.
  return hovered_ ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

}  // namespace velmark
