// The one public entry of the renderer: a widget showing a markdown text. It cuts the text
// into top-level blocks, parses each distinct block text once, keeps the spans and boxes of
// each block and rebuilds only what changed.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/content/markdown_definitions.h"
#include "app/content/markdown_node.h"
#include "app/content/streaming_block_splitter.h"
#include "app/content/view/box_host.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"
#include "app/content/view/one_shot_timers.h"

namespace velmark {

// CR LF and CR to LF, trimmed, unpaired surrogates repaired.
QString normalizeViewText(const QString& text);

// Blocks laid out top to bottom with a gap between them; the boxes are owned elsewhere.
class BlockListBox : public Box {
 public:
  void setBlocks(std::vector<Box*> blocks, double gap);
  // While on, a block that is unchanged, painted over the same pixels as the last time, gives
  // the pixels it gave then; so a text growing at its end paints only its tail anew. Off
  // drops the pictures.
  void setKeepsPictures(bool on);
  // How many blocks the last paint gave from their pictures.
  int copiedCount() const { return copied_; }
  int childCount() const override { return static_cast<int>(blocks_.size()); }
  Box* childAt(int i) const override { return blocks_[static_cast<std::size_t>(i)]; }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicWidth(double h) override;
  std::optional<double> computeBaseline() const override;
  void paintSelf(PaintContext& context) override;

 private:
  // The blocks top to bottom: laid out and placed, or only measured.
  QSizeF stack(const BoxConstraints& c, bool place);

  // The pixels a block changed, as they were and as they became, with what they depend on:
  // the block's changes, the scale, where the block sits between device pixels and the part
  // of it that was painted.
  struct Picture {
    std::weak_ptr<const void> alive;
    std::uint64_t changes = 0;
    double scale = 0;
    QPointF fraction;
    QRect place;              // the painted area, from the block's device pixel
    QRect ink;                // the changed pixels, in the painted area
    std::vector<QRect> runs;  // their rows, in runs
    QImage before;            // the pixels of `ink`
    QImage after;
  };
  void paintKept(Box& block, PaintContext& context, Picture& picture);

  std::vector<Box*> blocks_;
  double gap_ = 0;
  bool keepPictures_ = false;
  std::unordered_map<const Box*, Picture> pictures_;
  int copied_ = 0;
};

class MarkdownView : public BoxHost {
  Q_OBJECT
 public:
  explicit MarkdownView(QWidget* parent = nullptr,
                        std::shared_ptr<OneShotTimers> timers = OneShotTimers::system());
  ~MarkdownView() override;

  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The base style of all text (QWidget::setStyle is the widget style).
  void setTextStyle(std::optional<SpanStyle> style);
  // Spans call these through one holder, so a new callback takes effect at once.
  void setOnLinkTap(LinkTapHandler handler);
  void setImageBuilder(ImageBuilder builder);

  // Rebuilds what is invalid now (otherwise done before the next paint).
  void refresh();

  // For tests and tools.
  int parseCount() const { return parses_; }
  int spanBuildCount() const { return spanBuilds_; }
  bool streaming() const { return streaming_; }
  const std::vector<std::u16string>& blocks() const { return blocks_; }
  int totalCount() const { return totalCount_; }
  int copiedBlockCount() const { return column_->copiedCount(); }
  // The label of the semantics node that stands in for the blocks while streaming; the
  // view's accessible interface reports it.
  std::optional<QString> semanticsLabel();
  std::optional<QString> standInSemanticsLabel() override { return semanticsLabel(); }
  // The plain text of the blocks shown, joined by "\n".
  QString plainText();
  const MarkdownRenderConfig& config() const { return config_; }

  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void textScaleChanged() override { invalidateSpans(); }
  void devicePixelRatioChanged() override { invalidateSpans(); }

 private:
  struct BlockEntry {
    SpanList spans;
    int count = -1;
    BoxPtr box;
    std::optional<QString> plainText;
  };
  using BlockKey = std::pair<std::size_t, std::u16string>;

  void invalidateSpans();
  void refreshBlocks(const BuildContext& context);
  const SpanList& spansOfBlock(const BuildContext& context, std::size_t index,
                               const std::u16string& text);
  BoxPtr buildBlockView(const BuildContext& context, const SpanList& spans);
  void rebuildTree();

  std::shared_ptr<OneShotTimers> timers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QString text_;
  std::u16string source_;
  MarkdownRenderConfig config_;
  StreamingBlockSplitter splitter_;
  std::vector<std::u16string> blocks_;
  std::vector<int> blockStarts_;
  std::vector<int> blockCounts_;
  int totalCount_ = 0;
  MarkdownDefinitions definitions_;
  std::map<std::u16string, ParsedMarkdownBlock> parseCache_;
  std::map<std::u16string, std::shared_ptr<MdUsageSet>> definitionUse_;
  std::map<BlockKey, BlockEntry> entries_;
  bool blocksValid_ = false;
  bool treeValid_ = false;
  bool streaming_ = false;
  bool grewByAppending_ = false;
  bool tailTimedOut_ = false;
  OneShotTimers::Handle streamingTimer_;
  OneShotTimers::Handle tailTimer_;
  int parses_ = 0;
  int spanBuilds_ = 0;
  BlockListBox* column_ = nullptr;
};

}  // namespace velmark
