// Block parsing throughput over a generated 1 MiB document that mixes every block kind; and
// whole documents of 8 and 80 MiB: parsed as one block, and as the app parses them
// (definitions collected, the text cut into top-level blocks and each block parsed, all
// blocks kept until the end).
#include <benchmark/benchmark.h>

#include <string>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_definitions.h"
#include "app/content/streaming_block_splitter.h"

namespace {

using namespace velmark;

// Appends the whole list of pieces round after round until the text holds at least targetUnits
// UTF-16 units, then one closing definition. The length is tested only between rounds, so each
// piece occurs equally often and the rounds overshoot the target by less than one round.
std::u16string mixedDocument(std::size_t targetUnits) {
  static const char16_t* const kPieces[] = {
      u"# Heading number one\n\n",
      u"A paragraph of plain words that wraps over\nseveral lines of ordinary prose text and "
      u"ends here.\n\n",
      u"Setext title\n============\n\n",
      u"Second level\n---\n\n",
      u"***\n\n",
      u"```python\ndef f(x):\n    return x * 2\n```\n\n",
      u"> A quoted line\n> and another one\nlazy continuation\n\n",
      u"> [!WARNING]\n> Mind the gap.\n\n",
      u"- first item\n- second item\n  - nested item\n- third item with [link][ref]\n\n",
      u"1. one\n2. two\n3. three\n\n",
      u"- [x] done task\n- [ ] open task\n\n",
      u"[x] checkbox line\n( ) radio line\n\n",
      u"| Name | Value | Note |\n|:-----|------:|:----:|\n| a | 1 | x \\| y |\n| b | 2 | `c|d` "
      u"|\n\n",
      u"\\[ e^{i\\pi} + 1 = 0 \\]\n\n",
      u"<div>Some <b>wrapped</b> text</div>\n\n",
      u"<blockquote>\nInside an HTML quote\n</blockquote>\n\n",
      u"<pre><code class=\"language-c\">int main() { return 0; }</code></pre>\n\n",
      u"<table><tr><th>H1</th><th>H2</th></tr><tr><td colspan=2>cell</td></tr></table>\n\n",
      u"<ul><li>html item</li><li>another</li></ul>\n\n",
      u"<!-- a comment -->\n\n",
      u"Text with a footnote[^note] reference.\n\n",
      u"[ref]: https://example.org/path 'Title'\n\n",
  };
  std::u16string doc;
  // Saves repeated regrowth while appending; the string still grows by itself if the last round
  // needs more than the spare 256 units.
  doc.reserve(targetUnits + 256);
  while (doc.size() < targetUnits) {
    for (const char16_t* piece : kPieces)
      doc.append(piece);
  }
  // Defines the footnote that each round refers to. It stands last, so the references can be
  // resolved only with definitions collected from the whole text beforehand.
  doc.append(u"[^note]: The note's text.\n");
  return doc;
}

// Built on the first call and kept until the program ends: callers fetch it before their timed
// loops, so its making is not measured, and they may hold the reference.
const std::u16string& document() {
  static const std::u16string doc = mixedDocument(1 << 20);
  return doc;
}

// Times the parse alone: the definitions are collected once before the loop, and the whole text
// goes in as one block.
void BM_ParseBlocks(benchmark::State& state) {
  const std::u16string& doc = document();
  const HtmlTagTable& tags = HtmlTagTable::instance();
  const MarkdownDefinitions definitions = collectDefinitions(doc, tags);
  for (auto _ : state) {
    ParsedMarkdownBlock block = parseMarkdownBlock(doc, definitions, tags);
    // Keeps the compiler from dropping a parse whose result is otherwise unused. The block dies at
    // the end of each pass, so freeing its nodes is part of the measured time.
    benchmark::DoNotOptimize(block.nodes.data());
  }
  // Characters of the (ASCII) document: one byte each in UTF-8.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ParseBlocks)->Unit(benchmark::kMillisecond);

// Measures the step that BM_ParseBlocks leaves outside its loop.
void BM_CollectDefinitions(benchmark::State& state) {
  const std::u16string& doc = document();
  const HtmlTagTable& tags = HtmlTagTable::instance();
  for (auto _ : state) {
    MarkdownDefinitions definitions = collectDefinitions(doc, tags);
    benchmark::DoNotOptimize(&definitions);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CollectDefinitions)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_SplitLines(benchmark::State& state) {
  const std::u16string& doc = document();
  for (auto _ : state) {
    velmark::MdLines lines = velmark::splitBlockLines(doc);
    benchmark::DoNotOptimize(lines.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

// A list item, then a long run of blank lines before its next line: the run is cut as one
// block in time linear in its length.
void BM_SplitBlankRunInListItem(benchmark::State& state) {
  // With an argument of 3 the item's line is followed by three blank lines and an indented b: the
  // first line break ends the item's line, each further one makes a blank line. The two spaces
  // bring b to the column of the item's text, so it still belongs to the item.
  const std::u16string doc =
      u"- a\n" + std::u16string(static_cast<std::size_t>(state.range(0)), u'\n') + u"  b";
  const HtmlTagTable& tags = HtmlTagTable::instance();
  for (auto _ : state) {
    const MdBlockList blocks = splitBlocks(doc, tags);
    // The time means something only if the item stays whole, so any count but one marks the run as
    // failed.
    if (blocks.size() != 1)
      state.SkipWithError("the blank run cut the item");
    benchmark::DoNotOptimize(blocks.data());
  }
}
// The second length is ten times the first: linear work takes about ten times as long, quadratic
// work about a hundred times.
BENCHMARK(BM_SplitBlankRunInListItem)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The top-level nodes a parse gave (none fails the run) and the document's throughput.
void reportDocument(benchmark::State& state, std::size_t nodes, const std::u16string& doc) {
  if (nodes == 0)
    state.SkipWithError("nothing was parsed");
  // A plain counter is reported as it stands, divided neither by time nor by passes, so callers
  // must give the count for one document.
  state.counters["top_nodes"] = static_cast<double>(nodes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

void BM_ParseDocument(benchmark::State& state) {
  // An argument of 8 gives at least 8,388,608 UTF-16 units, which take twice as many bytes in
  // memory.
  const std::u16string doc = mixedDocument(static_cast<std::size_t>(state.range(0)) << 20);
  const velmark::HtmlTagTable& tags = velmark::HtmlTagTable::instance();
  std::size_t nodes = 0;
  for (auto _ : state) {
    // Taken from the whole text before the cut, because a block may refer to a definition in
    // another one.
    const velmark::MarkdownDefinitions definitions = velmark::collectDefinitions(doc, tags);
    const velmark::MdBlockList texts = velmark::splitBlocks(doc, tags);
    std::vector<velmark::ParsedMarkdownBlock> blocks;
    blocks.reserve(texts.size());
    for (const std::u16string& text : texts)
      blocks.push_back(velmark::parseMarkdownBlock(text, definitions, tags));
    // Reset in each pass; otherwise the sum would grow with the number of passes the library
    // chooses.
    nodes = 0;
    for (const velmark::ParsedMarkdownBlock& block : blocks)
      nodes += block.nodes.size();
    benchmark::DoNotOptimize(blocks.data());
  }
  reportDocument(state, nodes, doc);
}
BENCHMARK(BM_ParseDocument)->Arg(8)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_ParseDocumentAsOneBlock(benchmark::State& state) {
  const std::u16string doc = mixedDocument(static_cast<std::size_t>(state.range(0)) << 20);
  const velmark::HtmlTagTable& tags = velmark::HtmlTagTable::instance();
  // Collected outside the loop, unlike in BM_ParseDocument, so here the parse alone is timed.
  const velmark::MarkdownDefinitions definitions = velmark::collectDefinitions(doc, tags);
  std::size_t nodes = 0;
  for (auto _ : state) {
    velmark::ParsedMarkdownBlock block = velmark::parseMarkdownBlock(doc, definitions, tags);
    nodes = block.nodes.size();
    benchmark::DoNotOptimize(block.nodes.data());
  }
  reportDocument(state, nodes, doc);
}
BENCHMARK(BM_ParseDocumentAsOneBlock)->Arg(8)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
