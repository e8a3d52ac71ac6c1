/*
 * Lays out, paints and hit-tests styled text with boxes embedded in it. A span tree is flattened
 * into one string with runs and placeholders in text order; a QTextLayout breaks the string into
 * lines, which then get coordinates together with the inline boxes. Dirty flags and remembered
 * widths tell shaping, placing and segment building what must be redone. Dry layout and intrinsic
 * width queries reshape the same lines, so painting and position lookups first call ensureLaidOut,
 * which brings back the lines of the last real layout.
 */
#include "app/content/view/paragraph_box.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "app/content/view/containers.h"
#include "app/content/view/paint_helpers.h"

namespace velmark {

namespace {

// Lines are shaped at most this wide; an unbounded paragraph is one line per hard break.
constexpr double kWidestLine = 1.0e6;
// An inline box stands in the shaped text as a zero-width space widened by letter spacing
// to the box's width: it takes part in line breaking and bidi like an object.
constexpr char16_t kInlineBoxChar = u'\u200B';
// QTextLayout breaks a line at this character and not at a newline. It replaces a newline one for
// one, so offsets in the shaped and the plain text agree.
constexpr char16_t kLineSeparator = u'\u2028';

// Cache key for fontInfoFor. The size is stored after scaling, so one style at two text scales
// gets two entries.
struct FontKey {
  QStringList families;
  double size;
  int weight;
  bool italic;
  double letterSpacing;
  // Compares field by field through references into this key, so the tuple must not outlive it.
  auto tie() const { return std::tie(families, size, weight, italic, letterSpacing); }
  bool operator<(const FontKey& o) const { return tie() < o.tie(); }
};

}  // namespace

// A font with the metrics the lines need, shared by the runs of one style.
struct FontInfo {
  QFont font;
  double ascent = 0;
  double descent = 0;
  double underlinePos = 0;
  double strikeOutPos = 0;
  double lineWidth = 1;
  double pixelSize = 14;
};

namespace {

// Looks the font up by its key and measures it on a miss. The reference points into the cache and
// holds only until a later call clears it, so callers read it at once or copy the value.
const FontInfo& fontInfoFor(const SpanStyle& style, double scale) {
  static std::map<FontKey, FontInfo> cache;
  // Unset fields take fixed defaults, so an unset size and an explicit 14 share an entry. A size
  // of 16 at scale 1.5 gives a key size of 24.
  FontKey key{style.families.value_or(QStringList{}), style.fontSize.value_or(14) * scale,
              style.fontWeight.value_or(400), style.italic.value_or(false),
              style.letterSpacing.value_or(0)};
  auto it = cache.find(key);
  if (it != cache.end()) {
    return it->second;
  }
  // The check runs only on a miss: with 513 entries stored, the next new style empties the map
  // before its own entry goes in.
  if (cache.size() > 512) {
    // Runs copy what they need, so a full cache can start over.
    cache.clear();
  }
  FontInfo info;
  info.font = fontOfStyle(style, scale);
  const QFontMetricsF fm(info.font);
  info.ascent = fm.ascent();
  info.descent = fm.descent();
  info.underlinePos = fm.underlinePos();
  info.strikeOutPos = fm.strikeOutPos();
  // At least one pixel, so that underlines of small fonts do not thin out to nothing.
  info.lineWidth = std::max(1.0, fm.lineWidth());
  info.pixelSize = key.size;
  // The key is moved from here, so its size has to be read before this line.
  return cache.emplace(std::move(key), std::move(info)).first->second;
}

// Ascent and descent of a style's line: the font's, or with a line height factor the
// factor times the size, shared out as the font shares ascent and descent.
std::pair<double, double> lineMetrics(const FontInfo& font, const SpanStyle& style) {
  // Without a factor the font's own metrics stand, whatever its size.
  if (!style.height) {
    return {font.ascent, font.descent};
  }
  const double natural = font.ascent + font.descent;
  // A font without height would make the division below divide by zero.
  if (natural <= 0) {
    return {0, 0};
  }
  // Size 14 with factor 1.5 wants a line of 21. With ascent 12 and descent 4, k is 21 / 16 =
  // 1.3125, which gives 15.75 and 5.25.
  const double k = *style.height * font.pixelSize / natural;
  return {font.ascent * k, font.descent * k};
}

// Errs towards yes: every surrogate counts, so a left-to-right line with an emoji also takes the
// slower character-by-character path in lineIntervals. A unit outside these ranges leaves the line
// on the fast path.
bool isRightToLeftUnit(char16_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFC) ||
         (c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

// A stretch of text from one span, from start up to but not including end, in offsets of the plain
// text. Runs are non-empty and in text order, which runAt and the forward scans over lines rely
// on.
struct ParagraphBox::Run {
  int start = 0;
  int end = 0;
  SpanStyle style;
  // A copy and not a reference, since the cache behind fontInfoFor can be emptied while the run
  // lives on.
  FontInfo font;
  RecognizerPtr recognizer;
  std::optional<Qt::CursorShape> cursor;

  // True when swapping one run for the other moves nothing. The height factor is compared on its
  // own because it changes the line's metrics without changing the font; colours, decorations and
  // recognizers are left out on purpose, as they need only a repaint.
  bool sameShape(const Run& o) const {
    return start == o.start && end == o.end && font.font == o.font.font &&
           style.height == o.style.height;
  }
};

// An inline box and the single character that holds its place in the text. Sizes, baseline and
// offset are in the paragraph's units, with the text scale already applied.
struct ParagraphBox::Placeholder {
  int position = 0;
  // Points into the span tree; its address also serves as the box's identity when the spans are
  // replaced.
  const EmbeddedSpan* span = nullptr;
  SpanStyle style;  // the style around it, for middle, top and bottom alignment
  FontInfo font;
  BoxPtr box;
  // The width last put into the text formats. No box has a width of -1, so the first prepare marks
  // the formats dirty.
  double formatWidth = -1;
  QSizeF size;
  // Distance from the top of the box down to its baseline, or its whole height where no baseline
  // applies.
  double baseline = 0;
  QPointF offset;
};

// One shaped line. shapeLines fills in the text range and natural width; top, ascent, descent and
// x mean nothing until placeLines has run.
struct ParagraphBox::Line {
  QTextLine line;
  int start = 0;
  int end = 0;
  double natural = 0;
  double top = 0;
  double ascent = 0;
  double descent = 0;
  double x = 0;
  bool rightToLeft = false;
  double bottom() const { return top + ascent + descent; }
  double baseline() const { return top + ascent; }
};

// The part of one run that falls on one line, with its glyphs and x intervals kept for repainting.
// Runs and lines are held by index, so a style swapped in by setSpans shows without rebuilding
// segments.
struct ParagraphBox::Segment {
  int line;
  int run;
  QList<QGlyphRun> glyphs;
  std::vector<std::pair<double, double>> intervals;
};

struct ParagraphBox::Flattened {
  QString layoutText;
  QString plain;
  std::vector<Run> runs;
  std::vector<Placeholder> placeholders;
};

// A scale that is zero or negative becomes 1, because prepare divides widths by it.
ParagraphBox::ParagraphBox(const BuildContext& context, SpanPtr root, double textScale)
    : context_(context), textScale_(textScale > 0 ? textScale : 1.0) {
  baseStyle_ = context.defaultTextStyle();
  if (context.boldText()) {
    baseStyle_.fontWeight = 700;
  }
  selectionColor_ = QColor::fromRgba(context.selectionColor().value_or(0x80808080));
  // Qt keeps every line at the left; placeLines does the aligning by moving whole lines. That is
  // what lets shapeLines keep its lines when only the available width changes.
  QTextOption option(Qt::AlignLeft);
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_.setTextOption(option);
  // Without the cache QTextLayout drops most of its shaping results at endLayout, and the later
  // cursor and glyph queries would have to shape the text again.
  layout_.setCacheEnabled(true);
  layout_.setFont(fontInfoFor(baseStyle_, textScale_).font);
  root_ = std::move(root);
  // Needs baseStyle_ and the text scale set above, since flatten resolves every style over them.
  adoptFlattened(flatten(root_));
}

ParagraphBox::~ParagraphBox() = default;

// Walks the tree once, with a stack of resolved styles that follows the nesting, and writes out
// text, runs and placeholders in text order. It changes no member, so setSpans can compare its
// result with the current state first.
ParagraphBox::Flattened ParagraphBox::flatten(const SpanPtr& root) const {
  Flattened f;
  if (!root) {
    return f;
  }
  std::vector<SpanStyle> styles{baseStyle_};
  struct Owner {
    RecognizerPtr recognizer;
    std::optional<Qt::CursorShape> cursor;
  };
  walkSpans(
      *root,
      [&](const InlineSpan& s) {
        // An embedded span pushes no style, and the leave callback below pops only for text spans,
        // so the stack stays balanced.
        if (s.isEmbedded()) {
          Placeholder p;
          p.position = static_cast<int>(f.plain.size());
          p.span = static_cast<const EmbeddedSpan*>(&s);
          p.style = styles.back();
          p.font = fontInfoFor(p.style, textScale_);
          f.placeholders.push_back(std::move(p));
          // One character per box keeps each later offset equal to its index in the string.
          f.plain += QChar(QChar::ObjectReplacementCharacter);
          f.layoutText += QChar(kInlineBoxChar);
          return;
        }
        const TextSpan& t = asTextSpan(s);
        // Pushed before the check for empty text: a span without text of its own still styles its
        // children, and its pop on leaving needs a matching push.
        styles.push_back(t.style ? t.style->resolvedOver(styles.back()) : styles.back());
        if (t.text.isEmpty()) {
          return;
        }
        Run run;
        run.start = static_cast<int>(f.plain.size());
        run.end = run.start + static_cast<int>(t.text.size());
        run.style = styles.back();
        run.font = fontInfoFor(run.style, textScale_);
        run.recognizer = t.recognizer;
        run.cursor = t.cursor;
        f.plain += t.text;
        f.runs.push_back(std::move(run));
      },
      [&](const InlineSpan& s) {
        if (s.isTextSpan()) {
          styles.pop_back();
        }
      });
  // Each replacement is one unit for one unit. "a\nb" stays three units long, so a cursor position
  // from QTextLayout can be used directly on plain_ and runs_.
  f.layoutText = f.plain;
  for (qsizetype i = 0; i < f.layoutText.size(); ++i) {
    const char16_t c = f.layoutText[i].unicode();
    if (c == u'\n') {
      f.layoutText[i] = QChar(kLineSeparator);
    } else if (c == QChar::ObjectReplacementCharacter) {
      f.layoutText[i] = QChar(kInlineBoxChar);
    }
  }
  return f;
}

// Takes over a flattened tree whose text or shape differs from the current one, and resets what
// was derived from the old text.
void ParagraphBox::adoptFlattened(Flattened&& f) {
  // Inline boxes of spans that stay are kept.
  std::vector<Placeholder> old = std::move(placeholders_);
  placeholders_ = std::move(f.placeholders);
  // The children are built unscaled because childTransform enlarges them; with the paragraph's
  // scale in their context too, their text would be scaled twice.
  const BuildContext childContext = context_.withTextScale(1.0);
  for (Placeholder& p : placeholders_) {
    for (Placeholder& o : old) {
      // Moving the box out leaves the old entry empty, so one box cannot go to two placeholders
      // that share a span.
      if (o.box && o.span == p.span) {
        p.box = std::move(o.box);
        break;
      }
    }
    if (!p.box) {
      p.box = p.span->child ? p.span->child(childContext) : nullptr;
    }
    // An empty box stands in when there is no child, so prepare, placeLines and paintSelf can use
    // p.box without a null check.
    if (!p.box) {
      p.box = std::make_unique<SizedBox>(0, 0);
    }
    adopt(*p.box);
  }
  runs_ = std::move(f.runs);
  plain_ = std::move(f.plain);
  layout_.setText(f.layoutText);
  formatsDirty_ = true;
  // A negative width matches no request and so forces shapeLines to run in full.
  linesWidth_ = -1;
  segmentsValid_ = false;
  // The old selection's offsets belong to text that is gone.
  selectionFrom_ = selectionTo_ = 0;
}

// Flattens the new tree and compares it with the current one. If text, fonts, height factors and
// embedded spans agree, as when only a colour changes, the styles are swapped in place and a
// repaint is enough; otherwise everything is adopted anew.
void ParagraphBox::setSpans(SpanPtr root) {
  Flattened f = flatten(root);
  bool sameShape = f.layoutText == layout_.text() && f.runs.size() == runs_.size() &&
                   f.placeholders.size() == placeholders_.size();
  // The equal run counts checked above make it safe to index both lists together; a mismatch ends
  // the loop.
  for (std::size_t i = 0; sameShape && i < runs_.size(); ++i) {
    sameShape = runs_[i].sameShape(f.runs[i]);
  }
  for (std::size_t i = 0; sameShape && i < placeholders_.size(); ++i) {
    sameShape = placeholders_[i].span == f.placeholders[i].span;
  }
  root_ = std::move(root);
  if (sameShape) {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      // The run's font is left alone, since sameShape has found it equal. Lines and segments stay
      // valid for the same reason.
      runs_[i].style = std::move(f.runs[i].style);
      runs_[i].recognizer = std::move(f.runs[i].recognizer);
      runs_[i].cursor = f.runs[i].cursor;
    }
    markNeedsPaint();
    return;
  }
  adoptFlattened(std::move(f));
  markNeedsLayout();
}

void ParagraphBox::setAlignment(Qt::Alignment alignment) {
  if (alignment_ != alignment) {
    alignment_ = alignment;
    // The line breaks still hold and only x positions change, so just the placing is marked stale.
    placedWidth_ = -1;
    markNeedsLayout();
  }
}

int ParagraphBox::inlineBoxCount() const {
  return static_cast<int>(placeholders_.size());
}

int ParagraphBox::childCount() const {
  return inlineBoxCount();
}

Box* ParagraphBox::childAt(int index) const {
  return inlineBox(index);
}

// The index must lie between 0 and inlineBoxCount() - 1; it is not checked here.
Box* ParagraphBox::inlineBox(int index) const {
  return placeholders_[static_cast<std::size_t>(index)].box.get();
}

QRectF ParagraphBox::inlineBoxRect(int index) const {
  const Placeholder& p = placeholders_[static_cast<std::size_t>(index)];
  return QRectF(p.offset, p.size);
}

QTransform ParagraphBox::childTransform(const Box& child) const {
  for (const Placeholder& p : placeholders_) {
    if (p.box.get() == &child) {
      // Scales first, then moves. With scale 2 and offset (10, 20) the child's point (3, 4) lands
      // at (16, 28).
      return QTransform(textScale_, 0, 0, textScale_, p.offset.x(), p.offset.y());
    }
  }
  return Box::childTransform(child);
}

double ParagraphBox::widthFor(const BoxConstraints& c) const {
  return c.hasBoundedWidth() ? std::min(c.maxWidth, kWidestLine) : kWidestLine;
}

// Lays out the inline boxes and then shapes the lines. The order matters: a box's width becomes
// the letter spacing of its character, so it must be known before lines are broken.
void ParagraphBox::prepare(double width, bool wordsOnly) {
  // Children measure in unscaled units: a paragraph 300 wide at scale 1.5 offers them 200.
  const double childMax = width >= kWidestLine ? kInfinity : width / textScale_;
  for (Placeholder& p : placeholders_) {
    p.box->layout(BoxConstraints::looseWidth(childMax));
    const QSizeF size = p.box->size() * textScale_;
    const std::optional<double> baseline = p.box->baseline();
    // Without a baseline the box's bottom edge stands on the line's baseline.
    p.baseline = (p.span->alphabeticBaseline && baseline) ? *baseline * textScale_ : size.height();
    // Only a changed width affects line breaking. A changed height matters to placeLines alone.
    if (size.width() != p.formatWidth) {
      p.formatWidth = size.width();
      formatsDirty_ = true;
    }
    p.size = size;
  }
  shapeLines(width, wordsOnly);
}

// Rebuilds formats if they are dirty, returns early if the present lines still fit the request,
// and otherwise breaks the text again. New lines carry no coordinates until placeLines runs.
void ParagraphBox::shapeLines(double width, bool wordsOnly) {
  if (formatsDirty_) {
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(static_cast<qsizetype>(runs_.size() + placeholders_.size()));
    // Runs that differ only in what is painted (colour and the like) are shaped together where
    // they meet at a blank, which no ligature spans: fewer pieces to shape.
    const QString& chars = layout_.text();
    const auto blankAt = [&chars](int i) {
      return i >= 0 && i < chars.size() &&
             (chars[i] == u' ' || chars[i] == u'\t' || chars[i] == QChar(kLineSeparator));
    };
    const QFont* lastFont = nullptr;
    for (const Run& r : runs_) {
      // For "go " at 0 to 3 and "home" at 3 to 7 in one font, the blank at 2 lets both share the
      // range 0 to 7. An inline box between two runs takes up a position, so they no longer touch
      // and stay apart.
      if (lastFont != nullptr && formats.back().start + formats.back().length == r.start &&
          *lastFont == r.font.font && (blankAt(r.start - 1) || blankAt(r.start))) {
        formats.back().length = r.end - formats.back().start;
        continue;
      }
      QTextCharFormat f;
      f.setFont(r.font.font);
      formats.push_back({r.start, r.end - r.start, f});
      lastFont = &r.font.font;
    }
    for (const Placeholder& p : placeholders_) {
      QTextCharFormat f;
      f.setFont(p.font.font);
      // Absolute spacing adds exactly this many pixels after the character, which is how the
      // zero-width space gets the box's width.
      f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      f.setFontLetterSpacing(p.formatWidth);
      formats.push_back({p.position, 1, f});
    }
    // Run formats and box formats were appended in two groups; sorting puts them back into text
    // order.
    std::sort(formats.begin(), formats.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    layout_.setFormats(formats);
    formatsDirty_ = false;
    linesWidth_ = -1;
  }
  if (linesWidth_ == width && linesWordsOnly_ == wordsOnly) {
    return;
  }
  // Lines that did not wrap stay the same at any width that holds the longest of them.
  if (linesWidth_ >= 0 && !wordsOnly && !linesWordsOnly_ && !wrapped_ && width >= maxLineWidth_) {
    linesWidth_ = width;
    return;
  }
  if (wordsOnly != linesWordsOnly_ || linesWidth_ < 0) {
    QTextOption option = layout_.textOption();
    // Word wrap does not split inside a word, so at width 0 the longest line is the widest
    // unbreakable piece. The other mode splits a word that is too long for the line.
    option.setWrapMode(wordsOnly ? QTextOption::WordWrap
                                 : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
  }
  ++lineLayouts_;
  lines_.clear();
  const QString& text = layout_.text();
  layout_.beginLayout();
  for (;;) {
    QTextLine line = layout_.createLine();
    if (!line.isValid()) {
      break;
    }
    // Setting the width decides how much text this line takes, and so where the next createLine
    // starts; the range and natural width can be read only afterwards.
    line.setLineWidth(width);
    Line l;
    l.line = line;
    l.start = line.textStart();
    l.end = line.textStart() + line.textLength();
    l.natural = line.naturalTextWidth();
    lines_.push_back(l);
  }
  layout_.endLayout();
  wrapped_ = false;
  maxLineWidth_ = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Line& l = lines_[i];
    maxLineWidth_ = std::max(maxLineWidth_, l.natural);
    // A line before the last that does not end in a separator was broken for lack of width. The
    // test for an end of 0 keeps the index from going below the start of the text.
    if (i + 1 < lines_.size() && (l.end == 0 || text[l.end - 1] != QChar(kLineSeparator))) {
      wrapped_ = true;
    }
    for (int k = l.start; k < l.end; ++k) {
      if (isRightToLeftUnit(text[k].unicode())) {
        l.rightToLeft = true;
        break;
      }
    }
  }
  linesWidth_ = width;
  linesWordsOnly_ = wordsOnly;
  // The new lines have no position yet, so ensureLaidOut must not take the old placing for
  // current.
  placedWidth_ = -1;
}

// Stacks the lines from the top, each as tall as its largest ascent plus its largest descent, then
// puts the inline boxes on them. Both passes must treat each alignment alike, or a box would stick
// out of the room reserved for it.
void ParagraphBox::placeLines(double paragraphWidth) {
  const auto [baseAscent, baseDescent] =
      lineMetrics(fontInfoFor(baseStyle_, textScale_), baseStyle_);
  std::size_t run = 0;
  std::size_t ph = 0;
  double y = 0;
  const double factor = alignment_.testFlag(Qt::AlignRight)     ? 1.0
                        : alignment_.testFlag(Qt::AlignHCenter) ? 0.5
                                                                : 0.0;
  for (Line& l : lines_) {
    double ascent = 0;
    double descent = 0;
    bool any = false;
    // Runs and lines are both in text order, so this index only moves forward. The loop below uses
    // its own index because a run may continue on the next line.
    while (run < runs_.size() && runs_[run].end <= l.start) {
      ++run;
    }
    for (std::size_t r = run; r < runs_.size() && runs_[r].start < l.end; ++r) {
      const auto [a, d] = lineMetrics(runs_[r].font, runs_[r].style);
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
      any = true;
    }
    while (ph < placeholders_.size() && placeholders_[ph].position < l.start) {
      ++ph;
    }
    for (std::size_t p = ph; p < placeholders_.size() && placeholders_[p].position < l.end; ++p) {
      const Placeholder& box = placeholders_[p];
      const auto [ta, td] = lineMetrics(box.font, box.style);
      const double h = box.size.height();
      double a = 0;
      double d = 0;
      // Splits the box's height around the baseline. With text metrics of 12 and 4 and a box 30
      // high, top gives 12 and 18, bottom gives 26 and 4, and middle gives 19 and 11.
      switch (box.span->alignment) {
        case PlaceholderAlignment::baseline:
          a = box.baseline;
          d = h - box.baseline;
          break;
        case PlaceholderAlignment::top:
          a = ta;
          d = h - ta;
          break;
        case PlaceholderAlignment::bottom:
          a = h - td;
          d = td;
          break;
        case PlaceholderAlignment::middle: {
          const double mid = (ta - td) / 2;
          a = mid + h / 2;
          d = h / 2 - mid;
          break;
        }
      }
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
      any = true;
    }
    // A line without runs or boxes, as for an empty text, is as tall as a line in the base style.
    if (!any) {
      ascent = baseAscent;
      descent = baseDescent;
    }
    l.top = y;
    l.ascent = ascent;
    l.descent = descent;
    // A line of 140 centred in 200 starts at 30. One that is wider than the paragraph starts at 0
    // instead of running out to the left.
    l.x = std::max(0.0, (paragraphWidth - l.natural) * factor);
    // Qt positions a line by its own top, so its own ascent is taken off to make its baseline land
    // on ours, whatever height factor or box enlarged the line.
    l.line.setPosition(QPointF(l.x, l.baseline() - l.line.ascent()));
    y = l.bottom();
  }
  if (lines_.empty()) {
    y = baseAscent + baseDescent;
  }
  height_ = y;
  // Inline boxes on their lines.
  for (const Line& l : lines_) {
    for (Placeholder& p : placeholders_) {
      if (p.position < l.start || p.position >= l.end) {
        continue;
      }
      // The box fills the space its character takes: its left edge is the smaller x of the
      // character's two edges (the trailing one inside a right-to-left run).
      const double x = std::min(l.line.cursorToX(p.position, QTextLine::Leading),
                                l.line.cursorToX(p.position, QTextLine::Trailing));
      const auto [ta, td] = lineMetrics(p.font, p.style);
      const double h = p.size.height();
      double top = 0;
      switch (p.span->alignment) {
        case PlaceholderAlignment::baseline:
          top = l.baseline() - p.baseline;
          break;
        case PlaceholderAlignment::top:
          // The box fits: the line's ascent is at least ta and its descent at least h - ta, so its
          // height is at least h.
          top = l.top;
          break;
        case PlaceholderAlignment::bottom:
          top = l.bottom() - h;
          break;
        case PlaceholderAlignment::middle:
          // The same middle as above: the box's centre lies (ta - td) / 2 over the baseline.
          top = l.baseline() - (ta - td) / 2 - h / 2;
          break;
      }
      p.offset = QPointF(x, top);
    }
  }
  placedWidth_ = paragraphWidth;
  // Glyph positions and intervals include the line's position, so segments built before this are
  // stale.
  segmentsValid_ = false;
}

QSizeF ParagraphBox::performLayout(const BoxConstraints& c) {
  const double width = widthFor(c);
  prepare(width);
  // A wrapped paragraph claims the full width it was given, an unwrapped one only its longest
  // line.
  double w = wrapped_ ? width : maxLineWidth_;
  if (!c.hasBoundedWidth() && wrapped_) {
    w = maxLineWidth_;
  }
  // Rounds up to a 64th of a pixel, so rounding does not make the paragraph narrower than its
  // longest line: 100.01 becomes 100.015625.
  w = c.constrainWidth(std::ceil(w * 64) / 64);
  placeLines(w);
  // Recorded only by a real layout. ensureLaidOut uses it to undo what dry layout and intrinsic
  // queries did to the lines.
  laidWidth_ = width;
  return {w, height_};
}

// Works on the real lines, boxes and height_ and not on copies. It leaves laidWidth_ alone, so
// ensureLaidOut can restore the real layout.
QSizeF ParagraphBox::computeDryLayout(const BoxConstraints& c) {
  const double width = widthFor(c);
  prepare(width);
  double w = wrapped_ ? width : maxLineWidth_;
  w = c.constrainWidth(std::ceil(w * 64) / 64);
  placeLines(w);
  return {w, height_};
}

// Breaks at every opportunity by asking for width 0 with word wrap, so the longest line left is
// the widest unbreakable piece.
double ParagraphBox::computeMinIntrinsicWidth(double) {
  prepare(0, true);
  return std::ceil(maxLineWidth_ * 64) / 64;
}

// At the widest line width, ordinary text breaks only at hard breaks, so this is the width of the
// longest such line.
double ParagraphBox::computeMaxIntrinsicWidth(double) {
  prepare(kWidestLine);
  return std::ceil(maxLineWidth_ * 64) / 64;
}

// Restores the lines for the last real layout, or lays out without limits if there was none. When
// nothing has changed, shapeLines returns early and the placing is kept.
void ParagraphBox::ensureLaidOut() {
  if (laidWidth_ < 0) {
    layout(BoxConstraints{});
  }
  prepare(laidWidth_);
  if (placedWidth_ != size().width()) {
    placeLines(size().width());
  }
}

// Reads the lines as they were last placed; being const, it cannot lay out again first.
std::optional<double> ParagraphBox::computeBaseline() const {
  if (lines_.empty()) {
    return height_;
  }
  return lines_.front().baseline();
}

int ParagraphBox::lineCount() {
  ensureLaidOut();
  return static_cast<int>(lines_.size());
}

// A y above the text gives the first line and one below it the last. With no lines the result is
// -1, so callers check for that before indexing.
int ParagraphBox::lineAtY(double y) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (y < lines_[i].bottom()) {
      return static_cast<int>(i);
    }
  }
  return static_cast<int>(lines_.size()) - 1;
}

// Gives the gap between characters nearest to the point, also for points outside the text, as
// placing a selection end needs. characterAt is the strict counterpart.
int ParagraphBox::offsetAt(QPointF local) {
  ensureLaidOut();
  if (lines_.empty()) {
    return 0;
  }
  const Line& l = lines_[static_cast<std::size_t>(lineAtY(local.y()))];
  return l.line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
}

// Gives the character under the point, or -1 where there is none, such as right of a short line's
// end.
int ParagraphBox::characterAt(QPointF local) {
  ensureLaidOut();
  if (lines_.empty() || local.y() < 0 || local.y() >= height_) {
    return -1;
  }
  const int index = lineAtY(local.y());
  const Line& l = lines_[static_cast<std::size_t>(index)];
  // The intervals are tested first because xToCursor answers with the nearest position even for a
  // point beside the text.
  for (const auto& [x1, x2] : lineIntervals(index, l.start, l.end)) {
    if (local.x() >= x1 && local.x() < x2) {
      const int pos = l.line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
      return (pos >= l.start && pos < l.end) ? pos : -1;
    }
  }
  return -1;
}

const ParagraphBox::Run* ParagraphBox::runAt(int position) const {
  // Finds the first run that ends after the position. With runs 0 to 3 and 4 to 8 around a box at
  // 3, position 3 finds the second run, and the check on its start turns that into null. A
  // position of -1 gives null in the same way.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), position,
                             [](int pos, const Run& r) { return pos < r.end; });
  if (it != runs_.end() && it->start <= position) {
    return &*it;
  }
  return nullptr;
}

std::optional<SpanStyle> ParagraphBox::styleAt(int position) const {
  if (const Run* r = runAt(position)) {
    return r->style;
  }
  return std::nullopt;
}

// Gives the x ranges that characters a up to b cover on one line, sorted from left to right and
// clamped to the line. Text with mixed directions can yield several ranges for one stretch; an
// empty stretch yields none.
std::vector<std::pair<double, double>> ParagraphBox::lineIntervals(int index, int a, int b) const {
  std::vector<std::pair<double, double>> out;
  const Line& l = lines_[static_cast<std::size_t>(index)];
  a = std::max(a, l.start);
  b = std::min(b, l.end);
  if (a >= b) {
    return out;
  }
  if (!l.rightToLeft) {
    // With one direction the text runs in visual order, so the two ends bound everything between
    // them.
    const double x1 = l.line.cursorToX(a);
    const double x2 = l.line.cursorToX(b);
    out.emplace_back(std::min(x1, x2), std::max(x1, x2));
    return out;
  }
  // Mixed directions: character by character from the glyphs, joined where they touch.
  const QString& text = layout_.text();
  for (int i = a; i < b; ++i) {
    // The second half of a surrogate pair was measured together with the first.
    if (text[i].isLowSurrogate()) {
      continue;
    }
    const int length = (text[i].isHighSurrogate() && i + 1 < b) ? 2 : 1;
    // Starting inverted marks that nothing was measured: if no glyph is found, hi stays below lo
    // and the cursor edges are used instead.
    double lo = kInfinity;
    double hi = -kInfinity;
    // A box character's width comes from letter spacing, which the raw font's advances do not
    // include, so it is measured by its cursor edges.
    if (text[i] != QChar(kInlineBoxChar)) {
      for (const QGlyphRun& g : l.line.glyphRuns(i, length)) {
        const QList<QPointF> positions = g.positions();
        const QList<QPointF> advances = g.rawFont().advancesForGlyphIndexes(g.glyphIndexes());
        for (qsizetype k = 0; k < positions.size() && k < advances.size(); ++k) {
          lo = std::min(lo, positions[k].x());
          hi = std::max(hi, positions[k].x() + advances[k].x());
        }
      }
    }
    if (hi <= lo) {
      const double x1 = l.line.cursorToX(i, QTextLine::Leading);
      const double x2 = l.line.cursorToX(i, QTextLine::Trailing);
      lo = std::min(x1, x2);
      hi = std::max(x1, x2);
    }
    if (hi - lo <= 0) {
      continue;
    }
    bool joined = false;
    for (auto& iv : out) {
      // The tolerance absorbs rounding between neighbouring glyphs: 10 to 18 and 18.005 to 25 join
      // into 10 to 25.
      if (lo <= iv.second + 0.01 && hi >= iv.first - 0.01) {
        iv.first = std::min(iv.first, lo);
        iv.second = std::max(iv.second, hi);
        joined = true;
        break;
      }
    }
    if (!joined) {
      out.emplace_back(lo, hi);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Gives one rectangle per x interval on each line that the range touches, with end exclusive.
std::vector<QRectF> ParagraphBox::boxesForRange(int start, int end, BoxHeightStyle height) {
  ensureLaidOut();
  std::vector<QRectF> out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.end <= start || l.start >= end) {
      continue;
    }
    double top = l.top;
    double bottom = l.bottom();
    // Tight boxes use the font's own ascent and descent, so a large height factor does not stretch
    // them; other styles take the line's full height.
    if (height == BoxHeightStyle::tight) {
      double ascent = 0;
      double descent = 0;
      for (const Run& r : runs_) {
        if (r.end > std::max(start, l.start) && r.start < std::min(end, l.end)) {
          ascent = std::max(ascent, r.font.ascent);
          descent = std::max(descent, r.font.descent);
        }
      }
      for (const Placeholder& p : placeholders_) {
        if (p.position >= std::max(start, l.start) && p.position < std::min(end, l.end)) {
          // A box counts with the extent it was actually placed at, measured up and down from the
          // baseline.
          ascent = std::max(ascent, l.baseline() - p.offset.y());
          descent = std::max(descent, p.offset.y() + p.size.height() - l.baseline());
        }
      }
      top = l.baseline() - ascent;
      bottom = l.baseline() + descent;
    }
    for (const auto& [x1, x2] : lineIntervals(static_cast<int>(i), start, end)) {
      out.emplace_back(QPointF(x1, top), QPointF(x2, bottom));
    }
  }
  return out;
}

void ParagraphBox::setCodeRanges(std::vector<CodeSpanRange> ranges) {
  if (ranges != codeRanges_) {
    codeRanges_ = std::move(ranges);
    markNeedsPaint();
  }
}

void ParagraphBox::setLinkRanges(std::vector<LinkRange> ranges) {
  if (ranges != linkRanges_) {
    linkRanges_ = std::move(ranges);
    markNeedsPaint();
  }
}

// Finds the shortest link range under the point, so a link nested in a longer range wins; of two
// equally long ones the first is kept.
std::optional<std::pair<int, int>> ParagraphBox::linkRangeAt(QPointF local) {
  if (linkRanges_.empty()) {
    return std::nullopt;
  }
  const int offset = offsetAt(local);
  const LinkRange* best = nullptr;
  for (const LinkRange& r : linkRanges_) {
    // The offset is a gap between characters, so the end counts as inside: a point on the right
    // half of the last character rounds to r.end. The boxes below then decide whether the point is
    // really on the link.
    if (r.start > offset || r.end < offset) {
      continue;
    }
    if (best != nullptr && r.end - r.start >= best->end - best->start) {
      continue;
    }
    for (const QRectF& box : boxesForRange(r.start, r.end, BoxHeightStyle::tight)) {
      if (local.x() >= box.left() && local.x() < box.right() && local.y() >= box.top() &&
          local.y() < box.bottom()) {
        best = &r;
        break;
      }
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  return std::make_pair(best->start, best->end);
}

// Gives one padded rectangle per line for each code range. Each result points at its range in
// codeRanges_, so it must not be kept past the next setCodeRanges.
std::vector<ParagraphBox::CodeBackground> ParagraphBox::codeBackgrounds() {
  std::vector<CodeBackground> out;
  for (const CodeSpanRange& range : codeRanges_) {
    const BoxHeightStyle height = range.theme.boxHeightStyle.value_or(BoxHeightStyle::tight);
    std::vector<QRectF> merged;
    for (const QRectF& box : boxesForRange(range.start, range.end, height)) {
      if (box.width() <= 0) {
        continue;
      }
      bool joined = false;
      for (QRectF& m : merged) {
        // Boxes that overlap vertically are taken to share a line and are united, so mixed
        // directions still give one background.
        if (box.top() < m.bottom() && box.bottom() > m.top()) {
          m = m.united(box);
          joined = true;
          break;
        }
      }
      if (!joined) {
        merged.push_back(box);
      }
    }
    const QMarginsF pad = range.theme.padding.value_or(QMarginsF(0, 1, 0, 1));
    for (std::size_t i = 0; i < merged.size(); ++i) {
      // A span broken over three lines is padded and rounded on the left of the first piece and
      // the right of the last; the middle piece has straight sides, which shows that it continues.
      const bool first = i == 0;
      const bool last = i + 1 == merged.size();
      QRectF r = merged[i].adjusted(first ? -pad.left() : 0, -pad.top(), last ? pad.right() : 0,
                                    pad.bottom());
      out.push_back({r, first, last, &range});
    }
  }
  return out;
}

void ParagraphBox::ensureSegments() {
  if (segmentsValid_) {
    return;
  }
  segments_.clear();
  std::size_t run = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    while (run < runs_.size() && runs_[run].end <= l.start) {
      ++run;
    }
    // A run over several lines yields a segment on each: a run from 2 to 30 with a break at 12
    // gives 2 to 12 and 12 to 30.
    for (std::size_t r = run; r < runs_.size() && runs_[r].start < l.end; ++r) {
      const int a = std::max(runs_[r].start, l.start);
      const int b = std::min(runs_[r].end, l.end);
      Segment s{static_cast<int>(i), static_cast<int>(r), l.line.glyphRuns(a, b - a),
                lineIntervals(static_cast<int>(i), a, b)};
      segments_.push_back(std::move(s));
    }
  }
  segmentsValid_ = true;
}

std::vector<ParagraphBox::PaintedRun> ParagraphBox::paintedRuns() {
  ensureLaidOut();
  ensureSegments();
  std::vector<PaintedRun> out;
  for (const Segment& s : segments_) {
    const Run& r = runs_[static_cast<std::size_t>(s.run)];
    const Line& l = lines_[static_cast<std::size_t>(s.line)];
    const int a = std::max(r.start, l.start);
    const int b = std::min(r.end, l.end);
    QString text = plain_.mid(a, b - a);
    // The line's range includes its hard break, which is not painted and so is dropped from the
    // text.
    while (text.endsWith(u'\n')) {
      text.chop(1);
    }
    if (text.isEmpty() || s.intervals.empty()) {
      continue;
    }
    // The intervals are sorted, so the first and last bound the whole run even where another
    // direction splits it.
    const double x1 = s.intervals.front().first;
    const double x2 = s.intervals.back().second;
    out.push_back(
        {text, QRectF(QPointF(x1, l.top), QPointF(x2, l.bottom())), r.style, r.font.pixelSize});
  }
  return out;
}

void ParagraphBox::paintSelf(PaintContext& context) {
  ensureLaidOut();
  ensureSegments();
  QPainter* p = context.painter;
  const double top = context.exposed.top();
  const double bottom = context.exposed.bottom();
  // Skips segments on lines outside the exposed area.
  auto visible = [&](int line) {
    const Line& l = lines_[static_cast<std::size_t>(line)];
    return l.bottom() >= top && l.top <= bottom;
  };
  // Backgrounds, then code spans, then the selection, then the text over them.
  for (const Segment& s : segments_) {
    const Run& r = runs_[static_cast<std::size_t>(s.run)];
    const QRgb bg = r.style.backgroundColor.value_or(0);
    if (qAlpha(bg) == 0 || !visible(s.line)) {
      continue;
    }
    const Line& l = lines_[static_cast<std::size_t>(s.line)];
    for (const auto& [x1, x2] : s.intervals) {
      p->fillRect(QRectF(QPointF(x1, l.top), QPointF(x2, l.bottom())), QColor::fromRgba(bg));
    }
  }
  if (!codeRanges_.empty()) {
    // Saved and restored so that antialiasing stays limited to the code backgrounds.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    for (const CodeBackground& c : codeBackgrounds()) {
      const MarkdownCodeTheme& t = c.range->theme;
      const double radius = t.radius.value_or(4);
      const QRgb fill = t.backgroundColor.value_or(0);
      if (qAlpha(fill) != 0) {
        p->fillPath(roundedRectPath(c.rect, c.roundLeft ? radius : 0, c.roundRight ? radius : 0),
                    QColor::fromRgba(fill));
      }
      const double bw = t.borderWidth.value_or(1);
      const QRgb border = t.borderColor.value_or(0);
      if (bw > 0 && qAlpha(border) != 0) {
        // A stroke is centred on its path, so the path moves in by half the border: a border of 2
        // moves it by 1 and stays inside the rectangle.
        const QRectF inner = c.rect.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
        p->strokePath(roundedRectPath(inner, c.roundLeft ? radius : 0, c.roundRight ? radius : 0),
                      QPen(QColor::fromRgba(border), bw));
      }
    }
    p->restore();
  }
  if (selectionTo_ > selectionFrom_) {
    // Uses full line heights, so the selection leaves no gaps between lines.
    for (const QRectF& r : boxesForRange(selectionFrom_, selectionTo_, BoxHeightStyle::max)) {
      p->fillRect(r, selectionColor_);
    }
  }
  for (const Segment& s : segments_) {
    if (!visible(s.line)) {
      continue;
    }
    const Run& r = runs_[static_cast<std::size_t>(s.run)];
    const QRgb color = r.style.color.value_or(0xFF000000);
    if (qAlpha(color) != 0) {
      p->setPen(QColor::fromRgba(color));
      for (const QGlyphRun& g : s.glyphs) {
        // Drawn at the origin because the glyph positions already contain the line position set in
        // placeLines.
        p->drawGlyphRun(QPointF(0, 0), g);
      }
    }
    const TextDecoration deco = r.style.decoration.value_or(TextDecoration::none);
    if (deco == TextDecoration::none) {
      continue;
    }
    const Line& l = lines_[static_cast<std::size_t>(s.line)];
    // Falls back to the text colour. Decorations are drawn even for fully transparent text if they
    // have a visible colour of their own.
    const QColor dc = QColor::fromRgba(r.style.decorationColor.value_or(color));
    const double w = r.font.lineWidth;
    for (const auto& [x1, x2] : s.intervals) {
      if (hasDecoration(deco, TextDecoration::underline)) {
        // The underline lies below the baseline and the strike-out above it, hence the opposite
        // signs; each bar is centred on its y.
        const double y = l.baseline() + r.font.underlinePos;
        p->fillRect(QRectF(x1, y - w / 2, x2 - x1, w), dc);
      }
      if (hasDecoration(deco, TextDecoration::lineThrough)) {
        const double y = l.baseline() - r.font.strikeOutPos;
        p->fillRect(QRectF(x1, y - w / 2, x2 - x1, w), dc);
      }
    }
  }
  for (Placeholder& ph : placeholders_) {
    paintChild(*ph.box, context);
  }
}

// A point off the text or on an inline box finds no run, so the tap is reported as not handled.
bool ParagraphBox::tap(QPointF local) {
  const Run* r = runAt(characterAt(local));
  if (r != nullptr && r->recognizer) {
    r->recognizer->handleTap();
    return true;
  }
  return false;
}

std::optional<Qt::CursorShape> ParagraphBox::cursorAt(QPointF local) const {
  // The lookup may have to lay out again, which changes members, although the answer itself is a
  // plain query.
  auto* self = const_cast<ParagraphBox*>(this);
  const Run* r = self->runAt(self->characterAt(local));
  if (r != nullptr) {
    return r->cursor;
  }
  return std::nullopt;
}

// Puts each box's own text in place of its character. The placeholders are in text order, so one
// index moving forward is enough.
QString ParagraphBox::accessibleText() const {
  QString out;
  std::size_t ph = 0;
  for (qsizetype i = 0; i < plain_.size(); ++i) {
    if (ph < placeholders_.size() && placeholders_[ph].position == i) {
      out += placeholders_[ph].box->accessibleText();
      ++ph;
      continue;
    }
    out += plain_[i];
  }
  return out;
}

int ParagraphBox::selectionPositionAt(QPointF local) {
  return offsetAt(local);
}

void ParagraphBox::setSelectionRange(int from, int to) {
  // Accepts the ends in either order, as when dragging backwards: 9 and 4 are stored as 4 and 9.
  // paintSelf relies on from not exceeding to.
  if (from > to) {
    std::swap(from, to);
  }
  from = std::clamp(from, 0, selectableLength());
  to = std::clamp(to, 0, selectableLength());
  if (from != selectionFrom_ || to != selectionTo_) {
    selectionFrom_ = from;
    selectionTo_ = to;
    markNeedsPaint();
  }
}

// Copies the plain text with the boxes' selection text put in. The ends are clamped but not
// swapped, so a from at or beyond to gives an empty string.
QString ParagraphBox::selectedText(int from, int to) const {
  QString out;
  from = std::clamp(from, 0, selectableLength());
  to = std::clamp(to, 0, selectableLength());
  std::size_t ph = 0;
  for (int i = from; i < to; ++i) {
    // Skips boxes before the start of the range, which accessibleText need not do because it
    // starts at 0.
    while (ph < placeholders_.size() && placeholders_[ph].position < i) {
      ++ph;
    }
    if (ph < placeholders_.size() && placeholders_[ph].position == i) {
      out += placeholders_[ph].box->selectionText();
      continue;
    }
    out += plain_[i];
  }
  return out;
}

}  // namespace velmark
