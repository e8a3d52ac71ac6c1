/*
 * Checks how HTML inside Markdown, above all inline SVG, becomes laid-out boxes. The table tests
 * call the size and document-text functions directly with attribute lists built by a helper. The
 * others build a box through a MarkdownView or inlineSvgBox and then search the tree by box type.
 * A view is given its text, then a width, and is refreshed before its tree is inspected.
 */
#include <gtest/gtest.h>

#include "app/content/markdown_block_parser.h"
#include "app/content/view/html_elements.h"
#include "app/content/view/image_placeholders.h"
#include "app/content/view/images.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/paragraph_box.h"
#include "app/content/view/tests/view_test_support.h"

namespace velmark {
namespace {

// Adds the pairs in the order written. The expected strings of the document-text test list their
// attributes in that same order, so a sorted or hashed store would fail there.
HtmlAttributes attributes(std::initializer_list<std::pair<const char16_t*, const char16_t*>> list) {
  HtmlAttributes out;
  for (const auto& [name, value] : list) {
    out.add(name, value);
  }
  return out;
}

TEST(HtmlElementsTest, SvgIntrinsicSize) {
  struct Case {
    HtmlAttributes attributes;
    QSizeF size;
  };
  // A usable view box supplies the missing side from its ratio: 40 by 20 with a width of 100 gives
  // 100 * 20 / 40 = 50. Without one, each missing side falls back separately, to 300 or 150.
  // Negative and non-numeric lengths count as missing, and so does a view box with a zero width or
  // with three numbers.
  const Case cases[] = {
      {attributes({{u"width", u"120px"}, {u"height", u"60"}}), {120, 60}},
      {attributes({{u"viewbox", u"0 0 40 20"}, {u"width", u"100"}}), {100, 50}},
      {attributes({{u"viewbox", u"0,0,40,20"}, {u"height", u"10"}}), {20, 10}},
      {attributes({{u"viewbox", u"0 0 40 20"}}), {40, 20}},
      {attributes({}), {300, 150}},
      {attributes({{u"width", u"-5"}, {u"height", u"abc"}}), {300, 150}},
      {attributes({{u"viewbox", u"0 0 0 20"}, {u"width", u"50"}}), {50, 150}},
      {attributes({{u"viewbox", u"0 0 40"}, {u"height", u"70"}}), {300, 70}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svgIntrinsicSize(c.attributes), c.size);
  }
}

TEST(HtmlElementsTest, SvgDocumentText) {
  struct Case {
    HtmlAttributes attributes;
    const char* text;
  };
  // Attribute names come in lower case and leave with the mixed case that SVG requires, as in
  // viewBox. The SVG namespace goes first unless the attributes bring their own xmlns. Quotes,
  // ampersands and less-than signs in values are escaped, greater-than signs stay.
  const Case cases[] = {
      {attributes({{u"width", u"10"}, {u"viewbox", u"0 0 1 1"}}),
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" viewBox=\"0 0 1 1\"><r/></svg>"},
      {attributes(
           {{u"preserveaspectratio", u"none"}, {u"xmlns", u"urn:x"}, {u"baseprofile", u"tiny"}}),
       "<svg preserveAspectRatio=\"none\" xmlns=\"urn:x\" baseProfile=\"tiny\"><r/></svg>"},
      {attributes({{u"aria-label", u"a \"q\" <b> & c"}}),
       "<svg xmlns=\"http://www.w3.org/2000/svg\" aria-label=\"a &quot;q&quot; &lt;b> &amp; "
       "c\"><r/></svg>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svgDocumentText(c.attributes, QStringLiteral("<r/>")), QString::fromUtf8(c.text));
  }
}

TEST(HtmlElementsTest, TheParserKeepsTheAttributeOrderForTheDocument) {
  MarkdownView view;
  view.setText(QStringLiteral(
      "Inline <svg width=\"20\" viewBox=\"0 0 2 1\" aria-label=\"bar\"><rect width=\"2\" "
      "height=\"1\"/></svg> drawing.\n\n<svg height=\"30\" width=\"60\"><circle r=\"5\"/></svg>"));
  view.resize(400, 100);
  view.refresh();
  const std::vector<SvgBox*> boxes = test::boxesOf<SvgBox>(view.root());
  // Fatal on failure, because the lines below index both boxes.
  ASSERT_EQ(boxes.size(), 2u);
  // Only the width is written, so the 2 to 1 view box gives the height: 20 / 2 = 10.
  EXPECT_EQ(boxes[0]->intrinsicSize(), QSizeF(20, 10));
  EXPECT_EQ(boxes[0]->size(), QSizeF(20, 10));
  EXPECT_EQ(boxes[0]->accessibleText(), QStringLiteral("bar"));
  EXPECT_EQ(boxes[1]->size(), QSizeF(60, 30));
  EXPECT_EQ(test::boxesOf<SvgPictureBox>(view.root()).size(), 2u);
  EXPECT_TRUE(dynamic_cast<ParagraphBox*>(boxes[0]->parent())) << "inline in its paragraph";
}

TEST(HtmlElementsTest, OpenOversizedAndBrokenDrawings) {
  const BuildContext context;
  const HtmlAttributes size = attributes({{u"width", u"50"}, {u"height", u"20"}});
  // The false argument stands for an element whose end has not come yet. It shows neither a
  // picture nor an error tile, only the room it will need.
  BoxPtr open = inlineSvgBox(size, false, 0xFF000000, imageErrorPlaceholder(),
                             QStringLiteral("<rect"))(context);
  // 50 is too wide for 30, so both sides shrink by 30 / 50 = 0.6, and the height of 20 becomes 12.
  open->layout(BoxConstraints::looseWidth(30));
  EXPECT_EQ(open->size(), QSizeF(30, 12)) << "reserved, shrunk to the line, aspect kept";
  EXPECT_TRUE(test::boxesOf<SvgPictureBox>(open.get()).empty());
  EXPECT_TRUE(test::boxesOf<ImageErrorPlaceholderBox>(open.get()).empty());

  // The filler is a well-formed XML comment, so the error tile comes from the length and not from
  // a syntax error.
  const QString oversized = QStringLiteral("<!--") + QString(200000, u'x') + QStringLiteral("-->");
  BoxPtr big = inlineSvgBox(size, true, 0xFF000000, imageErrorPlaceholder(), oversized)(context);
  EXPECT_EQ(test::boxesOf<ImageErrorPlaceholderBox>(big.get()).size(), 1u);

  // Short but with a mismatched end tag, so here parsing is what fails.
  BoxPtr broken = inlineSvgBox(size, true, 0xFF000000, imageErrorPlaceholder(),
                               QStringLiteral("<rect></circle>"))(context);
  EXPECT_EQ(test::boxesOf<ImageErrorPlaceholderBox>(broken.get()).size(), 1u);
}

TEST(HtmlElementsTest, OtherElementsBlockAndInline) {
  MarkdownView view;
  // The blank lines end the HTML block after the opening tag, so the text between the tags is
  // parsed as Markdown and the bold marks disappear.
  view.setText(QStringLiteral("<div>\n\n**bold** text\n\n</div>\n\nA <span>plain</span> span."));
  view.resize(400, 100);
  view.refresh();
  EXPECT_EQ(view.plainText(), QStringLiteral("bold text\nA plain span."));
  EXPECT_TRUE(test::boxesOf<ImageErrorPlaceholderBox>(view.root()).empty());
}

}  // namespace
}  // namespace velmark
