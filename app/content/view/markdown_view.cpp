/*
 * Shows a growing text as a column of block boxes and redoes only the blocks that changed. A
 * setter that changes something marks the tree stale; the next paint or size query splits the
 * text, parses and renders the blocks not cached, and hands their boxes to the column. Parses are
 * cached by block text, spans and boxes by index and text. The entries own the boxes and the
 * column borrows them, so the column is emptied before entries are dropped. While text streams in,
 * the column also keeps pixels of painted blocks and copies them back when its checks still match.
 */
#include "app/content/view/markdown_view.h"

#include <QAccessible>
#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_text.h"
#include "app/content/view/containers.h"
#include "app/content/view/markdown_node_renderer.h"
#include "app/content/view/rich_text_builder.h"

namespace velmark {

namespace {

// The count a block contributes: a block span counts its own content.
int characterCount(const SpanList& spans) {
  int count = 0;
  std::vector<const InlineSpan*> stack;
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    stack.push_back(it->get());
  }
  while (!stack.empty()) {
    const InlineSpan* s = stack.back();
    stack.pop_back();
    if (s == nullptr) {
      continue;
    }
    if (s->isEmbedded()) {
      // An embedded view stands for one character: the text "ab" with one embedded child counts 3.
      count += 1;
      continue;
    }
    const TextSpan& t = asTextSpan(*s);
    count += static_cast<int>(t.text.size());
    const SpanList& children =
        s->kind == SpanKind::block ? static_cast<const BlockSpan&>(t).contentSpans : t.children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(it->get());
    }
  }
  return count;
}

// Plain text without placeholders; a block span gives its own content's text.
QString plainTextOf(const SpanList& spans) {
  QString out;
  std::vector<const InlineSpan*> stack;
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    stack.push_back(it->get());
  }
  while (!stack.empty()) {
    const InlineSpan* s = stack.back();
    stack.pop_back();
    if (s == nullptr || s->isEmbedded()) {
      continue;
    }
    const TextSpan& t = asTextSpan(*s);
    // A span's own text comes before its children's, which are pushed in reverse below so that
    // they pop in document order.
    out += t.text;
    const SpanList& children =
        s->kind == SpanKind::block ? static_cast<const BlockSpan&>(t).contentSpans : t.children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(it->get());
    }
  }
  return out;
}

// The ComponentMatchSpan a span stands for: itself, or under at most two spans without
// text that have one child each.
const ComponentMatchSpan* matchOf(const SpanPtr& span) {
  const InlineSpan* s = span.get();
  for (int depth = 0; depth < 3 && s != nullptr; ++depth) {
    if (s->kind == SpanKind::componentMatch) {
      return static_cast<const ComponentMatchSpan*>(s);
    }
    if (!s->isTextSpan()) {
      return nullptr;
    }
    const TextSpan& t = asTextSpan(*s);
    if (!t.text.isEmpty() || t.children.size() != 1) {
      return nullptr;
    }
    // Steps down through a wrapper that adds nothing. Depths 0, 1 and 2 are tested, so a match
    // under three wrappers isn't found.
    s = t.children.front().get();
  }
  return nullptr;
}

// Whether the pixels of `area` of the image are those of `pixels` from `from` on.
bool samePixels(const QImage& image, const QRect& area, const QImage& pixels, QPoint from) {
  const int unit = image.depth() / 8;
  const qsizetype bytes = qsizetype(area.width()) * unit;
  for (int y = 0; y < area.height(); ++y) {
    const uchar* row = image.constScanLine(area.top() + y) + qsizetype(area.left()) * unit;
    const uchar* kept = pixels.constScanLine(from.y() + y) + qsizetype(from.x()) * unit;
    if (std::memcmp(row, kept, bytes) != 0) {
      return false;
    }
  }
  return true;
}

// The pixels that differ between two images of one size: runs of rows, each the rectangle of
// the columns that differ in its rows.
std::vector<QRect> changedRuns(const QImage& a, const QImage& b) {
  std::vector<QRect> runs;
  const int unit = a.depth() / 8;
  const qsizetype bytes = qsizetype(a.width()) * unit;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* p = a.constScanLine(y);
    const uchar* q = b.constScanLine(y);
    if (std::memcmp(p, q, bytes) == 0) {
      continue;
    }
    qsizetype first = 0;
    while (p[first] == q[first]) {
      ++first;
    }
    qsizetype last = bytes - 1;
    while (p[last] == q[last]) {
      --last;
    }
    // Byte positions become pixel columns: with 4 bytes a pixel, differing bytes 10 to 17 give
    // columns 2 to 4.
    const QRect row(QPoint(int(first / unit), y), QPoint(int(last / unit), y));
    if (!runs.empty() && runs.back().bottom() == y - 1) {
      runs.back() |= row;
    } else {
      runs.push_back(row);
    }
  }
  return runs;
}

}  // namespace

QString normalizeViewText(const QString& input) {
  std::u16string text = input.toStdU16String();
  if (text.find(u'\r') != std::u16string::npos) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A lone carriage return and a CR LF pair both become one line feed: a\r\nb\rc gives
      // a\nb\nc.
      if (text[i] == u'\r') {
        out.push_back(u'\n');
        if (i + 1 < text.size() && text[i + 1] == u'\n') {
          ++i;
        }
      } else {
        out.push_back(text[i]);
      }
    }
    text = std::move(out);
  }
  std::u16string trimmed(trimView(text));
  // out is filled only from the first lone surrogate on, with the good prefix copied then; text
  // without one is returned from trimmed.
  bool repaired = false;
  std::u16string out;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char16_t c = trimmed[i];
    if (c < 0xD800 || c > 0xDFFF) {
      if (repaired) {
        out.push_back(c);
      }
      continue;
    }
    if (c <= 0xDBFF && i + 1 < trimmed.size() && trimmed[i + 1] >= 0xDC00 &&
        trimmed[i + 1] <= 0xDFFF) {
      if (repaired) {
        out.push_back(c);
        out.push_back(trimmed[i + 1]);
      }
      ++i;
      continue;
    }
    if (!repaired) {
      out.assign(trimmed, 0, i);
      repaired = true;
    }
    // A high surrogate at the very end may be half of a pair still arriving, so it is dropped, not
    // replaced. With U+FFFD there, the next, longer text would not start with this one and setText
    // would not see it as appended.
    const bool lastHigh = c <= 0xDBFF && i + 1 == trimmed.size();
    if (!lastHigh) {
      out.push_back(u'\uFFFD');
    }
  }
  return QString::fromStdU16String(repaired ? out : trimmed);
}

// BlockListBox

void BlockListBox::setBlocks(std::vector<Box*> blocks, double gap) {
  // Borrowed pointers: the caller keeps the boxes alive until it sets another list.
  blocks_ = std::move(blocks);
  gap_ = gap;
  for (Box* b : blocks_) {
    adopt(*b);
  }
  markNeedsLayout();
}

QSizeF BlockListBox::performLayout(const BoxConstraints& c) {
  return stack(c, true);
}

QSizeF BlockListBox::computeDryLayout(const BoxConstraints& c) {
  return stack(c, false);
}

QSizeF BlockListBox::stack(const BoxConstraints& c, bool place) {
  const BoxConstraints each{0, c.maxWidth, 0, kInfinity};
  double y = 0;
  double width = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    Box* b = blocks_[i];
    if (i > 0) {
      y += gap_;
    }
    QSizeF size;
    if (place) {
      b->layout(each);
      b->setOffset({0, y});
      size = b->size();
    } else {
      // Each block keeps its own measures, so unchanged blocks are not laid out again. From
      // its widest line on a block is as tall at any width: at another width than the
      // column's, it is measured at the column's width or its widest line, so a text whose
      // widest line grows measures no other block again.
      BoxConstraints measure = each;
      const double laid = constraints().maxWidth;
      if (c.hasBoundedWidth() && laid < kInfinity && c.maxWidth != laid) {
        // With the column laid out at 400 and 600 asked, a block whose widest line is 300 is
        // measured at 400, and one of 450 at 450. Asked at 280, the first may have to wrap, so it
        // is measured at 280.
        const double widest = b->maxIntrinsicWidth(kInfinity);
        if (c.maxWidth >= widest) {
          measure.maxWidth = laid >= widest ? laid : widest;
        }
      }
      size = b->dryLayout(measure);
    }
    y += size.height();
    width = std::max(width, size.width());
  }
  return c.constrain({c.hasBoundedWidth() ? c.maxWidth : width, y});
}

double BlockListBox::computeMaxIntrinsicWidth(double h) {
  double w = 0;
  for (Box* b : blocks_) {
    w = std::max(w, b->maxIntrinsicWidth(h));
  }
  return w;
}

double BlockListBox::computeMinIntrinsicWidth(double h) {
  double w = 0;
  for (Box* b : blocks_) {
    w = std::max(w, b->minIntrinsicWidth(h));
  }
  return w;
}

std::optional<double> BlockListBox::computeBaseline() const {
  for (Box* b : blocks_) {
    if (const auto base = b->baseline()) {
      return *base + b->offset().y();
    }
  }
  return std::nullopt;
}

void BlockListBox::setKeepsPictures(bool on) {
  keepPictures_ = on;
  if (!on) {
    pictures_.clear();
  }
}

void BlockListBox::paintSelf(PaintContext& context) {
  // Only the pictures of blocks painted now stay.
  std::unordered_map<const Box*, Picture> kept;
  copied_ = 0;
  for (Box* b : blocks_) {
    // Offsets grow down the list, so no later block can reach the exposed area.
    if (b->offset().y() > context.exposed.bottom()) {
      break;
    }
    if (!keepPictures_) {
      paintChild(*b, context);
      continue;
    }
    if (!context.exposed.intersects(QRectF(b->offset(), b->size()))) {
      continue;
    }
    auto found = pictures_.find(b);
    // Taken out of the old map and put into the new one after painting; blocks skipped above lose
    // theirs when the new map takes over.
    Picture picture = found != pictures_.end() ? std::move(found->second) : Picture{};
    paintKept(*b, context, picture);
    kept.emplace(b, std::move(picture));
  }
  pictures_ = std::move(kept);
}

void BlockListBox::paintKept(Box& block, PaintContext& context, Picture& picture) {
  QPainter* p = context.painter;
  QPaintEngine* engine = p->paintEngine();
  // Pixels are kept only for a raster image painted over plainly.
  QImage* target = engine != nullptr && engine->type() == QPaintEngine::Raster
                       ? dynamic_cast<QImage*>(engine->paintDevice())
                       : nullptr;
  const QTransform device = p->deviceTransform();
  // Comparing works on whole bytes and upright rectangles, hence the tests of depth and rotation.
  // A picture doesn't record opacity or composition mode, so only the plain values qualify.
  if (target == nullptr || target->depth() % 8 != 0 || device.type() > QTransform::TxScale ||
      p->opacity() != 1 || p->compositionMode() != QPainter::CompositionMode_SourceOver) {
    picture = {};
    paintChild(block, context);
    return;
  }
  // The block and half the gap on each side, across the column, in whole device pixels, inside
  // the one rectangle painting may change.
  const QRectF around(QPointF(0, block.offset().y() - gap_ / 2),
                      QSizeF(size().width(), block.size().height() + gap_));
  QRect area = device.mapRect(around).toAlignedRect() & target->rect();
  const QRegion system = engine->systemClip();
  if (!system.isEmpty()) {
    area &= system.boundingRect();
  }
  // A system clip of several rectangles, or a clip set on the painter, can leave holes in area
  // that a copy would overwrite.
  if (area.isEmpty() || system.rectCount() > 1 || p->hasClipping()) {
    paintChild(block, context);
    return;
  }
  const QPointF at = device.map(block.offset());
  const QPoint whole(int(std::floor(at.x())), int(std::floor(at.y())));
  // A block moved from y 120.5 to 150.5 keeps the fraction 0.5 and can reuse its picture; a move
  // to 150.25 changes how its edges fall on the pixels, so it is painted anew.
  const QPointF fraction = at - QPointF(whole);
  const std::uint64_t changes = block.changeCount();
  const QRect place = area.translated(-whole);
  // The pictures are keyed by address alone, and a freed box's address can be given to a new one;
  // alive tells them apart.
  const bool same = !picture.alive.expired() && picture.changes == changes &&
                    picture.scale == device.m11() && picture.fraction == fraction &&
                    picture.place == place;
  // Over the same pixels, the block paints what it painted before.
  const QPoint corner = area.topLeft();
  const QPoint inked = picture.ink.topLeft();
  const bool over =
      same &&
      (picture.runs.empty() ||
       (picture.before.format() == target->format() &&
        std::all_of(picture.runs.begin(), picture.runs.end(), [&](const QRect& r) {
          return samePixels(*target, r.translated(corner), picture.before, r.topLeft() - inked);
        })));
  if (over) {
    p->save();
    // The stored pixels already hold the background, so they replace what is there; blending them
    // would lay translucent edges on twice.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Runs are device pixels relative to area, while drawImage takes painter coordinates. With
    // area at (16, 120), ink at (4, 2) and a run at (4, 10), the run belongs at device pixel (20,
    // 130) and is read from (0, 8) of the stored image.
    const QTransform logical = device.inverted();
    for (const QRect& r : picture.runs) {
      p->drawImage(logical.map(QPointF(r.translated(corner).topLeft())), picture.after,
                   QRectF(r.translated(-inked)));
    }
    p->restore();
    ++copied_;
    return;
  }
  // Both copies span the whole area, since what the block changes is known only once it has
  // painted; this one must come first.
  const QImage before = target->copy(area);
  paintChild(block, context);
  const QImage after = target->copy(area);
  // Only the pixels the block changed are compared and given again.
  picture = {block.liveness(), changes, device.m11(), fraction, place, {}, {}, {}, {}};
  picture.runs = changedRuns(before, after);
  for (const QRect& r : picture.runs) {
    picture.ink |= r;
  }
  if (!picture.ink.isEmpty()) {
    picture.before = before.copy(picture.ink);
    picture.after = after.copy(picture.ink);
  }
}

// MarkdownView

MarkdownView::MarkdownView(QWidget* parent, std::shared_ptr<OneShotTimers> timers)
    : BoxHost(parent), timers_(std::move(timers)) {
  config_.callbacks = std::make_shared<MarkdownCallbacks>();
  auto column = std::make_unique<BlockListBox>();
  column_ = column.get();
  setRoot(std::move(column));
}

MarkdownView::~MarkdownView() {
  *alive_ = false;
  streamingTimer_.reset();
  tailTimer_.reset();
  // The entries and their boxes are destroyed before the base class that owns the column, so the
  // column must let go of them first.
  column_->setBlocks({}, 0);
}

void MarkdownView::setText(const QString& text) {
  const QString normalized = normalizeViewText(text);
  if (normalized == text_) {
    return;
  }
  // Growth means the old text, not empty, is a prefix of the new: "ab" to "abc" counts, "" to
  // "abc" or "ab" to "b" does not.
  const bool grew = !text_.isEmpty() && normalized.startsWith(text_);
  if (grew) {
    streaming_ = true;
    grewByAppending_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Each growth starts a new timer; when it fires, streaming ends and the kept pictures are
    // freed. The callback tests alive_ first, so one that runs after destruction touches nothing
    // of the view.
    streamingTimer_ = timers_->start(250, [this, alive] {
      const auto a = alive.lock();
      if (!a || !*a) {
        return;
      }
      streaming_ = false;
      column_->setKeepsPictures(false);
      update();
    });
  }
  blocksValid_ = false;
  treeValid_ = false;
  // A new text starts the tail's waiting time afresh: refreshBlocks starts a timer only when none
  // is held.
  tailTimer_.reset();
  tailTimedOut_ = false;
  text_ = normalized;
  source_ = text_.toStdU16String();
  updateGeometry();
  update();
  if (grew) {
    // Told as a change of the name, not an alert: the reader speaks it when it is free.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    velmark::updateAccessibility(event);
  }
}

void MarkdownView::setTextStyle(std::optional<SpanStyle> style) {
  MarkdownRenderConfig next = config_;
  next.style = std::move(style);
  if (!next.sameRendering(config_)) {
    config_ = std::move(next);
    invalidateSpans();
  }
}

void MarkdownView::setOnLinkTap(LinkTapHandler handler) {
  const bool had = static_cast<bool>(config_.callbacks->onLinkTap);
  config_.callbacks->onLinkTap = std::move(handler);
  // Links built without a callback carry no tap action: they are built again.
  if (had != static_cast<bool>(config_.callbacks->onLinkTap)) {
    invalidateSpans();
  }
}

void MarkdownView::setImageBuilder(ImageBuilder builder) {
  const bool had = static_cast<bool>(config_.callbacks->imageBuilder);
  config_.callbacks->imageBuilder = std::move(builder);
  // Only going from unset to set or back rebuilds; replacing one builder by another is picked up
  // through the shared holder.
  if (had != static_cast<bool>(config_.callbacks->imageBuilder)) {
    invalidateSpans();
  }
}

void MarkdownView::invalidateSpans() {
  // The column points at boxes in entries_, so it is emptied before they are cleared. parseCache_
  // stays, since a parse takes the text and definitions, not the style or callbacks.
  column_->setBlocks({}, 0);
  entries_.clear();
  blocksValid_ = false;
  treeValid_ = false;
  updateGeometry();
  update();
}

void MarkdownView::refreshBlocks(const BuildContext& context) {
  if (blocksValid_) {
    return;
  }
  const HtmlTagTable& table = HtmlTagTable::instance();
  const std::shared_ptr<const MdBlockList> split = splitter_.split(source_, table);
  TailResult tail = applyTailRules({grewByAppending_, tailTimedOut_}, *split);
  // The tail rules may return other blocks than the split, so the caches below are matched against
  // blocks_.
  blocks_ = std::move(tail.blocks);
  if (tail.startTailTimer && !tailTimer_) {
    std::weak_ptr<bool> alive = alive_;
    tailTimer_ = timers_->start(1500, [this, alive] {
      const auto a = alive.lock();
      if (!a || !*a) {
        return;
      }
      tailTimedOut_ = true;
      blocksValid_ = false;
      treeValid_ = false;
      update();
    });
  }
  // Definitions of the whole text; blocks that used a changed one are parsed again.
  MarkdownDefinitions definitions = collectDefinitions(source_, table);
  if (!(definitions == definitions_)) {
    const MdUsageSet changed = changedKeys(definitions, definitions_);
    // A block's parse is stale if it used a changed key, though its own text is the same. Its
    // parse, its entries at each index and its usage record go together.
    for (auto it = definitionUse_.begin(); it != definitionUse_.end();) {
      const bool uses = std::any_of(it->second->begin(), it->second->end(),
                                    [&](const std::u16string& k) { return changed.count(k); });
      if (uses) {
        parseCache_.erase(it->first);
        for (auto e = entries_.begin(); e != entries_.end();) {
          e = e->first.second == it->first ? entries_.erase(e) : std::next(e);
        }
        it = definitionUse_.erase(it);
      } else {
        ++it;
      }
    }
    definitions_ = std::move(definitions);
  }
  // A parse lives while any block has its text, an entry only while that text stays at its index.
  // A block inserted at the top thus makes the shifted ones render again, but only the new one is
  // parsed.
  const std::set<std::u16string> texts(blocks_.begin(), blocks_.end());
  for (auto it = parseCache_.begin(); it != parseCache_.end();) {
    it = texts.count(it->first) ? std::next(it) : parseCache_.erase(it);
  }
  for (auto it = definitionUse_.begin(); it != definitionUse_.end();) {
    it = texts.count(it->first) ? std::next(it) : definitionUse_.erase(it);
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto& [index, text] = it->first;
    const bool keep = index < blocks_.size() && blocks_[index] == text;
    it = keep ? std::next(it) : entries_.erase(it);
  }
  blockStarts_.clear();
  blockCounts_.clear();
  int sum = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const SpanList& spans = spansOfBlock(context, i, blocks_[i]);
    BlockEntry& entry = entries_[{i, blocks_[i]}];
    if (entry.count < 0) {
      entry.count = characterCount(spans);
    }
    // The start is the sum of the earlier counts: counts 5, 7, 0 give starts 0, 5, 12 and a total
    // of 12.
    blockStarts_.push_back(sum);
    blockCounts_.push_back(entry.count);
    sum += entry.count;
  }
  totalCount_ = sum;
  blocksValid_ = true;
}

const SpanList& MarkdownView::spansOfBlock(const BuildContext& context, std::size_t index,
                                           const std::u16string& text) {
  auto found = entries_.find({index, text});
  if (found != entries_.end()) {
    return found->second.spans;
  }
  auto parsed = parseCache_.find(text);
  if (parsed == parseCache_.end()) {
    // The parse gets a shared set to record the definition keys it used; refreshBlocks reads it
    // when definitions change.
    auto usage = std::make_shared<MdUsageSet>();
    definitionUse_[text] = usage;
    ++parses_;
    parsed = parseCache_
                 .emplace(text, parseMarkdownBlock(text, definitions_.withUsage(usage),
                                                   HtmlTagTable::instance()))
                 .first;
  }
  ++spanBuilds_;
  BlockEntry entry;
  entry.spans =
      renderBlockNodes(context, parsed->second.nodes, config_.copyWith(std::nullopt, true));
  // Negative means not counted yet; refreshBlocks fills it in.
  entry.count = -1;
  return entries_.emplace(BlockKey{index, text}, std::move(entry)).first->second.spans;
}

BoxPtr MarkdownView::buildBlockView(const BuildContext& context, const SpanList& spans) {
  if (spans.size() == 1) {
    if (const ComponentMatchSpan* m = matchOf(spans.front())) {
      return m->view(context);
    }
  }
  if (spans.size() >= 2) {
    std::vector<const ComponentMatchSpan*> views;
    bool allViews = true;
    for (const SpanPtr& s : spans) {
      if (const ComponentMatchSpan* m = matchOf(s)) {
        // Blank text between components is dropped; one other span with content sends the whole
        // block to rich text.
        views.push_back(m);
      } else if (!(s->isTextSpan() && plainTextOf({s}).trimmed().isEmpty())) {
        allViews = false;
        break;
      }
    }
    if (allViews && !views.empty()) {
      auto column = std::make_unique<ColumnBox>(std::vector<BoxPtr>{}, CrossAlignment::start);
      for (const ComponentMatchSpan* m : views) {
        column->addChild(m->view(context));
      }
      return column;
    }
  }
  return buildRichTextView(context, makeTextSpan({}, config_.style, spans), true);
}

void MarkdownView::rebuildTree() {
  const BuildContext context = buildContext();
  // refreshBlocks may erase entries, and with them boxes the column would still point to.
  column_->setBlocks({}, 0);
  refreshBlocks(context);
  const double size = (config_.style && config_.style->fontSize) ? *config_.style->fontSize : 14;
  // With no font size set and a text scale of 1 the gap is 1.15 * 14 = 16.1.
  const double gap = context.textScale() * 1.15 * size;
  // Leaves out trailing blocks that count nothing: with starts 0, 5, 12 and total 12 the search
  // stops at index 2, so two blocks show. A block counting 0 in the middle stays, as its start is
  // below the total.
  const auto end = std::lower_bound(blockStarts_.begin(), blockStarts_.end(), totalCount_);
  const std::size_t shown = static_cast<std::size_t>(end - blockStarts_.begin());
  std::vector<Box*> boxes;
  for (std::size_t i = 0; i < shown; ++i) {
    BlockEntry& entry = entries_[{i, blocks_[i]}];
    if (entry.spans.empty()) {
      continue;
    }
    // A box survives a rebuild with its entry, so an unchanged block can keep its measures and its
    // picture.
    if (!entry.box) {
      entry.box = buildBlockView(context, entry.spans);
    }
    boxes.push_back(entry.box.get());
  }
  column_->setBlocks(std::move(boxes), gap);
  column_->setKeepsPictures(streaming_);
  treeValid_ = true;
}

void MarkdownView::refresh() {
  if (!treeValid_) {
    rebuildTree();
  }
  ensureLayout();
}

int MarkdownView::heightForWidth(int width) const {
  auto* self = const_cast<MarkdownView*>(this);
  // A layout may ask for a height before the first paint, so a stale tree is rebuilt here; the
  // cast is needed because Qt declares this query const.
  if (!self->treeValid_) {
    self->rebuildTree();
  }
  return BoxHost::heightForWidth(width);
}

QSize MarkdownView::sizeHint() const {
  auto* self = const_cast<MarkdownView*>(this);
  if (!self->treeValid_) {
    self->rebuildTree();
  }
  return BoxHost::sizeHint();
}

QString MarkdownView::plainText() {
  refresh();
  const auto end = std::lower_bound(blockStarts_.begin(), blockStarts_.end(), totalCount_);
  const std::size_t shown = static_cast<std::size_t>(end - blockStarts_.begin());
  QStringList parts;
  for (std::size_t i = 0; i < shown; ++i) {
    BlockEntry& entry = entries_[{i, blocks_[i]}];
    // Kept in the entry, so when the text grows only new or changed blocks are walked again.
    if (!entry.plainText) {
      entry.plainText = plainTextOf(entry.spans);
    }
    if (!entry.plainText->trimmed().isEmpty()) {
      parts << *entry.plainText;
    }
  }
  return parts.join(u'\n');
}

std::optional<QString> MarkdownView::semanticsLabel() {
  if (!streaming_) {
    return std::nullopt;
  }
  // Without active accessibility the label is empty, which spares the refresh and the walk over
  // the blocks.
  return buildContext().accessibilityActive() ? plainText() : QString();
}

void MarkdownView::paintEvent(QPaintEvent* event) {
  // Invalidations since the last frame come to one rebuild here.
  refresh();
  BoxHost::paintEvent(event);
}

void MarkdownView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::StyleChange) {
    // Spans and boxes were built under the old palette, font and style; dropping them makes the
    // next rebuild start from the new ones.
    invalidateSpans();
  }
  BoxHost::changeEvent(event);
}

}  // namespace velmark
