// A paragraph: text runs shaped with QTextLayout and inline boxes on shared baselines,
// wrapped at break opportunities, always left to right (right-to-left runs keep their own
// order inside). At a text scale s the text is set at s times its size and each inline box
// is magnified by s; what an inline box holds is built unscaled.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/content/view/box.h"
#include "app/content/view/inline_span.h"

namespace velmark {

// One link of a span tree in its plain-text coordinates.
struct LinkRange {
  int start = 0;
  int end = 0;
  TapCallback onTap;
  SpanStyle style;  // the hover style
  friend bool operator==(const LinkRange&, const LinkRange&) = default;
};

// One code span of a span tree.
struct CodeSpanRange {
  int start = 0;
  int end = 0;
  MarkdownCodeTheme theme;
  friend bool operator==(const CodeSpanRange&, const CodeSpanRange&) = default;
};

class ParagraphBox : public Box, public SelectableText {
 public:
  ParagraphBox(const BuildContext& context, SpanPtr root, double textScale);
  ~ParagraphBox() override;

  // Replaces the spans. When the text and everything that shapes it stay the same (only
  // colours, decorations, backgrounds, cursors or taps change), the lines are kept and the
  // paragraph only repaints.
  void setSpans(SpanPtr root);
  const SpanPtr& spans() const { return root_; }
  double textScale() const { return textScale_; }
  // Horizontal alignment of the lines: Qt::AlignLeft, AlignHCenter or AlignRight.
  void setAlignment(Qt::Alignment alignment);

  // The plain text: the spans' text, an inline box as U+FFFC.
  const QString& plainText() const { return plain_; }
  int lineCount();
  // How many full line layouts ran (tests check that hover keeps the lines).
  int lineLayoutCount() const { return lineLayouts_; }

  // Each stretch of text the paragraph paints, with its box and style (tools and tests).
  struct PaintedRun {
    QString text;
    QRectF rect;
    SpanStyle style;
    double fontSize;
  };
  std::vector<PaintedRun> paintedRuns();

  // The resolved style of the text at a position, none for an inline box.
  std::optional<SpanStyle> styleAt(int position) const;
  // The character offset under a point (between characters).
  int offsetAt(QPointF local);
  // The boxes of the text in [start, end): one per line and direction run.
  std::vector<QRectF> boxesForRange(int start, int end, BoxHeightStyle height);

  int inlineBoxCount() const;
  Box* inlineBox(int index) const;
  // The laid-out rectangle of an inline box in paragraph coordinates (magnified).
  QRectF inlineBoxRect(int index) const;

  void setCodeRanges(std::vector<CodeSpanRange> ranges);
  void setLinkRanges(std::vector<LinkRange> ranges);
  void setRightToLeftHint(bool hint) { rightToLeftHint_ = hint; }
  bool rightToLeftHint() const { return rightToLeftHint_; }
  const std::vector<LinkRange>& linkRanges() const { return linkRanges_; }
  const std::vector<CodeSpanRange>& codeRanges() const { return codeRanges_; }
  // The smallest link range whose text boxes hold the point.
  std::optional<std::pair<int, int>> linkRangeAt(QPointF local);
  // The rectangles code-span backgrounds paint, with the corners they round: per rectangle,
  // whether its left and right ends are the span's outer ends.
  struct CodeBackground {
    QRectF rect;
    bool roundLeft;
    bool roundRight;
    const CodeSpanRange* range;
  };
  std::vector<CodeBackground> codeBackgrounds();

  // Box
  int childCount() const override;
  Box* childAt(int index) const override;
  QTransform childTransform(const Box& child) const override;
  bool tap(QPointF local) override;
  std::optional<Qt::CursorShape> cursorAt(QPointF local) const override;
  QString accessibleText() const override;
  SelectableText* selectable() override { return this; }

  // SelectableText
  int selectableLength() const override { return static_cast<int>(plain_.size()); }
  int selectionPositionAt(QPointF local) override;
  void setSelectionRange(int from, int to) override;
  QString selectedText(int from, int to) const override;

 protected:
  QSizeF performLayout(const BoxConstraints& constraints) override;
  QSizeF computeDryLayout(const BoxConstraints& constraints) override;
  double computeMinIntrinsicWidth(double height) override;
  double computeMaxIntrinsicWidth(double height) override;
  std::optional<double> computeBaseline() const override;
  void paintSelf(PaintContext& context) override;
  bool hitTestSelf(QPointF) const override { return true; }

 private:
  struct Run;
  struct Placeholder;
  struct Line;
  struct Segment;
  struct Flattened;

  Flattened flatten(const SpanPtr& root) const;
  void adoptFlattened(Flattened&& f);
  // Lays out inline boxes and lines for a width (cached while the inputs stay).
  void prepare(double maxWidth, bool wordsOnly = false);
  void ensureLaidOut();
  void shapeLines(double width, bool wordsOnly);
  void placeLines(double paragraphWidth);
  void ensureSegments();
  // x-intervals of [a, b) in a line, in visual order.
  std::vector<std::pair<double, double>> lineIntervals(int lineIndex, int a, int b) const;
  int lineAtY(double y) const;
  const Run* runAt(int position) const;
  int characterAt(QPointF local);
  double widthFor(const BoxConstraints& constraints) const;

  BuildContext context_;
  SpanPtr root_;
  double textScale_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  QString plain_;
  SpanStyle baseStyle_;
  std::vector<Run> runs_;
  std::vector<Placeholder> placeholders_;
  QTextLayout layout_;
  bool formatsDirty_ = true;
  // The width the lines were shaped for and whether a line wrapped.
  double linesWidth_ = -1;
  bool linesWordsOnly_ = false;
  bool wrapped_ = false;
  double maxLineWidth_ = 0;
  double laidWidth_ = -1;  // the maxWidth of the last real layout
  double placedWidth_ = -1;
  std::vector<Line> lines_;
  std::vector<Segment> segments_;
  bool segmentsValid_ = false;
  double height_ = 0;
  int lineLayouts_ = 0;
  std::vector<CodeSpanRange> codeRanges_;
  std::vector<LinkRange> linkRanges_;
  bool rightToLeftHint_ = false;
  QColor selectionColor_;
  int selectionFrom_ = 0;
  int selectionTo_ = 0;
};

}  // namespace velmark
