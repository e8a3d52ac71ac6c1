// Inline parsing throughput over a generated 1 MiB text rich in emphasis, links and math;
// the block cut of a large document, whole and while it grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_definitions.h"
#include "app/content/markdown_inline_parser.h"
#include "app/content/streaming_block_splitter.h"

namespace {

using namespace velmark;

// Joins pieces in turn and cuts a paragraph as soon as it passes 400 units. Eight pieces do not
// fill a whole number of paragraphs, so the starting piece shifts: the first four paragraphs have
// 428, 409, 407 and 412 units and start with the first, seventh, fifth and third piece, then the
// pattern repeats.
std::vector<std::u16string> inlineParagraphs(std::size_t targetUnits) {
  static const char16_t* const kPieces[] = {
      u"Plain words of an ordinary sentence with *emphasis* and **strong text**, ",
      u"a [link](https://example.org/path?q=1) and a [reference][ref] too. ",
      u"The formula \\(e^{i\\pi} + 1 = 0\\) is inline; \\[\\int_0^1 x\\,dx\\] is display. ",
      u"Some `inline code` and ~~struck~~ words, snake_case_names stay plain. ",
      u"An image ![300x200](pic.png), a citation [12] and a footnote[^note]. ",
      u"<b>bold tag</b>, <i>italic</i>, &amp; &copy; entities and a line  \nbreak. ",
      u"Bare www.example.com/page and <https://auto.link/x> addresses, ",
      u"***both*** and _under_ with a \\* literal star and $5 prices.\n",
  };
  std::vector<std::u16string> paragraphs;
  std::size_t total = 0;
  std::u16string paragraph;
  // Only finished paragraphs count towards the total, so the result reaches targetUnits without
  // the unfinished rest, which is dropped on return.
  while (total < targetUnits) {
    for (const char16_t* piece : kPieces) {
      paragraph.append(piece);
      if (paragraph.size() > 400) {
        total += paragraph.size();
        paragraphs.push_back(std::move(paragraph));
        // A moved-from string holds an unspecified value; clearing it makes sure the next
        // paragraph starts empty.
        paragraph.clear();
      }
    }
  }
  return paragraphs;
}

const std::vector<std::u16string>& paragraphs() {
  static const std::vector<std::u16string> p = inlineParagraphs(1 << 20);
  return p;
}

// The labels ref and note are those the pieces use. Collected once and shared, so no benchmark
// times it.
const MarkdownDefinitions& definitions() {
  static const MarkdownDefinitions d = collectDefinitions(
      u"[ref]: https://example.org/ref\n\n[^note]\n\n[^note]: The note.", HtmlTagTable::instance());
  return d;
}

// Counts UTF-16 units, which equal UTF-8 bytes here because the pieces are ASCII; an empty list
// gives 0.
int64_t totalUnits(const std::vector<std::u16string>& texts) {
  int64_t n = 0;
  for (const auto& t : texts)
    n += static_cast<int64_t>(t.size());
  return n;
}

// Paragraph by paragraph, as the block parser calls it.
void BM_InlineParagraphs(benchmark::State& state) {
  const auto& texts = paragraphs();
  const HtmlTagTable& tags = HtmlTagTable::instance();
  for (auto _ : state) {
    for (const auto& t : texts) {
      MdNodeList nodes = parseInlineText(t, definitions(), tags);
      benchmark::DoNotOptimize(nodes.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * totalUnits(texts));
}
BENCHMARK(BM_InlineParagraphs)->Unit(benchmark::kMillisecond);

// The whole 1 MiB as one inline text.
void BM_InlineWholeText(benchmark::State& state) {
  // Joined before the loop from the same paragraphs, so a cost that grows faster than the length
  // shows against BM_InlineParagraphs.
  std::u16string whole;
  for (const auto& t : paragraphs())
    whole += t;
  const HtmlTagTable& tags = HtmlTagTable::instance();
  for (auto _ : state) {
    MdNodeList nodes = parseInlineText(whole, definitions(), tags);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(whole.size()));
}
BENCHMARK(BM_InlineWholeText)->Unit(benchmark::kMillisecond);

// Puts a code fence and a list item after each paragraph, both with a blank line inside, so
// cutting at every blank line would split them wrongly.
std::u16string splitterDocument() {
  std::u16string doc;
  for (const auto& t : paragraphs()) {
    doc += t;
    doc += u"\n```\ncode\n\nmore\n```\n\n- item\n\n  continued\n\n";
  }
  return doc;
}

void BM_SplitBlocks(benchmark::State& state) {
  const std::u16string doc = splitterDocument();
  for (auto _ : state) {
    MdBlockList blocks = splitBlocks(doc, HtmlTagTable::instance());
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_SplitBlocks)->Unit(benchmark::kMillisecond);

// A streamed reply: the first 64 KiB of the document growing 16 characters at a time.
void BM_SplitGrowing(benchmark::State& state) {
  const std::u16string doc = splitterDocument().substr(0, 1 << 16);
  for (auto _ : state) {
    // A new splitter for each pass, so nothing remembered from the finished reply shortens the
    // next one.
    StreamingBlockSplitter splitter;
    // The prefixes run from 16 to 65,536 units, 4,096 calls in one pass; each is a view, so
    // growing the text copies nothing.
    for (std::size_t n = 16; n <= doc.size(); n += 16) {
      auto blocks = splitter.split(std::u16string_view(doc).substr(0, n), HtmlTagTable::instance());
      benchmark::DoNotOptimize(blocks.get());
    }
  }
  // Counts the final text once, not the roughly 134 million units of all prefixes together, so the
  // figure is the throughput of the whole reply.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_SplitGrowing)->Unit(benchmark::kMillisecond);

}  // namespace
