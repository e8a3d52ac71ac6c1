// Rich text whose links are live: every build walks the spans, gives link text tap
// recognizers and shows the hovered link in its hover style with the pointing hand. Hover
// changes colours only: the paragraph repaints and keeps its lines.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "app/content/view/containers.h"
#include "app/content/view/paragraph_box.h"

namespace velmark {

class LinkAwareRichText : public SingleChildBox {
 public:
  LinkAwareRichText(const BuildContext& context, SpanPtr root, bool rightToLeftHint,
                    std::vector<CodeSpanRange> codeRanges, std::vector<LinkRange> linkRanges);
  ~LinkAwareRichText() override;

  // A new build with new inputs: a hovered link is forgotten when the link ranges changed.
  void update(SpanPtr root, bool rightToLeftHint, std::vector<CodeSpanRange> codeRanges,
              std::vector<LinkRange> linkRanges);

  ParagraphBox* paragraph() const { return static_cast<ParagraphBox*>(child()); }
  const SpanPtr& root() const { return root_; }
  bool rightToLeftHint() const { return rightToLeftHint_; }
  const std::vector<RecognizerPtr>& recognizers() const { return recognizers_; }
  const std::deque<std::vector<RecognizerPtr>>& olderRecognizers() const { return older_; }
  std::optional<std::pair<int, int>> hovered() const { return hovered_; }

  void hover(QPointF local) override;
  void exit() override;
  std::optional<Qt::CursorShape> cursorAt(QPointF local) const override;

 protected:
  bool hitTestSelf(QPointF) const override { return !linkRanges_.empty(); }

 private:
  void build();
  SpanPtr walk(const SpanPtr& root);

  BuildContext context_;
  SpanPtr root_;
  bool rightToLeftHint_;
  std::vector<CodeSpanRange> codeRanges_;
  std::vector<LinkRange> linkRanges_;
  std::vector<RecognizerPtr> recognizers_;
  std::deque<std::vector<RecognizerPtr>> older_;
  std::optional<std::pair<int, int>> hovered_;
};

}  // namespace velmark
