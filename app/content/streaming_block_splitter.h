// Cutting a text into top-level blocks that can be parsed independently, and the rules that
// keep an unfinished tail of a growing text from showing as raw markup.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"

namespace velmark {

using MdBlockList = std::vector<std::u16string>;

// An HTML block element open across lines while cutting.
struct HtmlBlockTracker {
  const HtmlTagTable* tagTable = nullptr;
  std::optional<std::u16string> openName;
  int depth = 0;
};
void trackHtmlLine(HtmlBlockTracker& tracker, std::u16string_view line);

// Whether a blank line belongs to the current block, given the next non-blank line.
bool continuesOverBlank(const std::vector<std::u16string_view>& lines, std::u16string_view next);

// The stateless cut of a whole text.
MdBlockList splitBlocks(std::u16string_view text, const HtmlTagTable& tagTable);

// Cuts a text and remembers the result, so that a text grown at its end is cut again only
// from the start of its previous last block.
class StreamingBlockSplitter {
 public:
  std::shared_ptr<const MdBlockList> split(std::u16string_view text, const HtmlTagTable& tagTable);

  const std::u16string& lastText() const { return lastText_; }

 private:
  std::u16string lastText_;
  std::shared_ptr<const MdBlockList> lastBlocks_ = std::make_shared<const MdBlockList>();
  std::optional<HtmlTagTable> lastTagTable_;
};

// The fence still open after the lines (a fence inside quotes counts its quote depth).
std::optional<FenceOpener> openFenceAtEnd(const std::vector<std::u16string_view>& lines);
// The offset just after the last fence closed in the block; 0 when none was.
std::size_t endOfLastClosedFence(std::u16string_view block);

// An unfinished formula at the end of a tail text shown closed: the text from `index` on is
// replaced by `text`.
struct ProvisionalMath {
  std::size_t index = 0;
  std::u16string text;
};
std::optional<ProvisionalMath> provisionalMath(std::u16string_view tail);

// What the tail rules read of the view's state.
struct TailState {
  bool grewByAppending = false;
  bool tailTimedOut = false;
};
struct TailResult {
  MdBlockList blocks;
  bool startTailTimer = false;  // a line is withheld until the tail timer fires
};
TailResult applyTailRules(const TailState& state, MdBlockList blocks);

}  // namespace velmark
