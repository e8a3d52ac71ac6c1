/*
 * Feeds SVG text to the normalizer and checks the rewritten text, mostly by parsing it again and
 * reading attributes from the tree. Two rewrites are covered: a scaled group of text has its scale
 * worked into the numbers of the text, and an image holding an SVG data URI is replaced by a group
 * with that SVG's content. Input that needs neither, or cannot be read, must come back as the very
 * same buffer. The number formatter, the data URI decoder and very deep nesting have tests of
 * their own.
 */
#include <gtest/gtest.h>

#include "app/content/view/svg_normalizer.h"

namespace velmark {
namespace {

QString normalized(const QString& svg) {
  return QString::fromUtf8(normalizeSvgBytes(svg.toUtf8()));
}

// The document element of a text.
SvgDocument parsed(const QString& text) {
  // The failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::optional<SvgDocument> document = parseSvgDocument(text);
  EXPECT_TRUE(document) << text.toStdString();
  return document ? std::move(*document) : SvgDocument{};
}

// Compares local names, so a namespace prefix on the element does not matter. Returns null when
// nothing matches, which attr() accepts.
const SvgNode* firstElement(SvgNode& root, const char* localName) {
  for (const SvgNode* e : root.descendantElements()) {
    if (e->localName() == QLatin1String(localName)) {
      return e;
    }
  }
  return nullptr;
}

// The marker text keeps a missing attribute apart from an empty one. A null node gives it too, so
// a missing element shows up as a failed comparison.
QString attr(const SvgNode* node, const char* name) {
  const QString* value = node ? node->attribute(QString::fromLatin1(name)) : nullptr;
  return value ? *value : QStringLiteral("<none>");
}

TEST(SvgNormalizerTest, ScaledTextTakesTheScaleAndTheGroupsFontSize) {
  const QString out = normalized(QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><g transform=\"scale(2)\" font-size=\"7\">"
      "<text x=\"10\" y=\"20.5\">A<tspan dx=\"1.5\" font-size=\"3\">b</tspan></text></g></svg>"));
  SvgDocument document = parsed(out);
  const SvgNode* group = firstElement(*document.root, "g");
  const SvgNode* text = firstElement(*document.root, "text");
  const SvgNode* tspan = firstElement(*document.root, "tspan");
  // The transform has to go once the numbers are scaled, or the text would be scaled twice. With a
  // factor of 2, x goes from 10 to 20, y from 20.5 to 41 and dx from 1.5 to 3. The group's font
  // size of 7 is written on the text as 14.
  EXPECT_EQ(attr(group, "transform"), QStringLiteral("<none>"));
  EXPECT_EQ(attr(text, "x"), QStringLiteral("20"));
  EXPECT_EQ(attr(text, "y"), QStringLiteral("41"));
  EXPECT_EQ(attr(text, "font-size"), QStringLiteral("14"));
  EXPECT_EQ(attr(tspan, "dx"), QStringLiteral("3"));
  EXPECT_EQ(attr(tspan, "font-size"), QStringLiteral("3")) << "a tspan's own size stays";
  EXPECT_TRUE(out.contains(QStringLiteral("xmlns=\"http://www.w3.org/2000/svg\"")));
}

TEST(SvgNormalizerTest, NumberListsKeepTheirSeparators) {
  SvgDocument document =
      parsed(normalized(QStringLiteral("<svg><g transform=\" scale( 0.5 ) \"><text x=\"1 2.5 3\" "
                                       "y=\"4,6px\">t</text></g></svg>")));
  const SvgNode* text = firstElement(*document.root, "text");
  // Each number is halved in place and what stands between the numbers is kept: spaces in x, the
  // comma and the px unit in y. The blanks inside the transform do not stop it from being
  // recognised.
  EXPECT_EQ(attr(text, "x"), QStringLiteral("0.5 1.25 1.5"));
  EXPECT_EQ(attr(text, "y"), QStringLiteral("2,3px"));
}

TEST(SvgNormalizerTest, GroupsThatAreNotPlainScaledTextAreLeftAlone) {
  // Each case breaks one condition: a second transform function, two scale factors, a shape beside
  // the text, an inner group with its own transform, a factor of zero, and a scaled group without
  // any text in it. In the last one "scale(" also appears as plain text, which must not count.
  const char* cases[] = {
      "<svg><g transform=\"scale(2) translate(1 1)\"><text x=\"1\">t</text></g></svg>",
      "<svg><g transform=\"scale(2, 3)\"><text x=\"1\">t</text></g></svg>",
      "<svg><g transform=\"scale(2)\"><rect width=\"1\"/><text x=\"1\">t</text></g></svg>",
      "<svg><g transform=\"scale(2)\"><g transform=\"rotate(3)\"><text x=\"1\">t</text></g></g>"
      "</svg>",
      "<svg><g transform=\"scale(0)\"><text x=\"1\">t</text></g></svg>",
      "<svg><g transform=\"scale(2)\"><title>no text</title></g><text>scale(</text></svg>",
  };
  for (const char* svg : cases) {
    const QByteArray in(svg);
    const QByteArray out = normalizeSvgBytes(in);
    EXPECT_EQ(out, in) << svg;
    // Equal bytes could also come from writing the document out again. QByteArray shares its data
    // between copies, so an equal pointer shows that the input itself was returned.
    EXPECT_EQ(out.constData(), in.constData()) << "the same buffer: " << svg;
  }
  // An inner group without a transform of its own is allowed.
  SvgDocument document = parsed(normalized(QStringLiteral(
      "<svg><g transform=\"scale(3)\"><g><desc>d</desc><text x=\"1\">t</text></g></g></svg>")));
  EXPECT_EQ(attr(firstElement(*document.root, "text"), "x"), QStringLiteral("3"));
}

TEST(SvgNormalizerTest, PixelFontSizesAreSkippedOnTheWayUp) {
  SvgDocument withPlain = parsed(normalized(QStringLiteral(
      "<svg font-size=\"5\"><g transform=\"scale(2)\" font-size=\"12px\"><text>t</text></g>"
      "</svg>")));
  // The size of 12px has a unit and is passed over, so the search goes on to the 5 on the root,
  // and 5 times 2 is 10. When no plain number is found further up, no font size is written at all.
  EXPECT_EQ(attr(firstElement(*withPlain.root, "text"), "font-size"), QStringLiteral("10"));
  SvgDocument without = parsed(normalized(QStringLiteral(
      "<svg><g transform=\"scale(2)\" font-size=\"12px\"><text>t</text></g></svg>")));
  EXPECT_EQ(attr(firstElement(*without.root, "text"), "font-size"), QStringLiteral("<none>"));
}

// Base64 keeps quotes and angle brackets out of the result, so it can stand inside an attribute,
// even when the SVG holds another such URI.
QString dataUriOf(const QString& svg) {
  return QStringLiteral("data:image/svg+xml;base64,") +
         QString::fromLatin1(svg.toUtf8().toBase64());
}

TEST(SvgNormalizerTest, NestedImagesAreFittedOrStretched) {
  const QString inner = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\" fill=\"red\">"
      "<title>t</title><rect width=\"10\" height=\"10\"/></svg>");
  struct Case {
    const char* aspect;
    const char* transform;
  };
  // The 10 by 10 drawing goes into a 20 by 40 area at (5, 5). Fitting uses the smaller of the
  // factors 2 and 4, so it is 20 high and leaves 20 free; half of that moves y from 5 to 15. With
  // "none" each axis takes its own factor and nothing is left to centre. The third case expects
  // the same as the first.
  const Case cases[] = {{"", "translate(5 15) scale(2)"},
                        {" preserveAspectRatio=\"none\"", "translate(5 5) scale(2 4)"},
                        {" preserveAspectRatio=\"xMinYMin\"", "translate(5 15) scale(2)"}};
  for (const Case& c : cases) {
    // Both placeholders are filled by one arg() call, which does not search the inserted texts for
    // further placeholders.
    const QString outer = QStringLiteral(
                              "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image x=\"5\" "
                              "y=\"5px\" width=\"20\" height=\"40\" opacity=\"0.5\"%1 "
                              "xlink:href=\"%2\"/></svg>")
                              .arg(QLatin1String(c.aspect), dataUriOf(inner));
    SvgDocument document = parsed(normalized(outer));
    EXPECT_EQ(firstElement(*document.root, "image"), nullptr) << c.aspect;
    const SvgNode* group = firstElement(*document.root, "g");
    ASSERT_NE(group, nullptr) << c.aspect;
    EXPECT_EQ(attr(group, "transform"), QLatin1String(c.transform)) << c.aspect;
    // The new group combines two sources: fill comes from the inner root and opacity from the
    // image element. The viewBox and xmlns of the inner root are not carried over, and its title
    // is dropped.
    EXPECT_EQ(attr(group, "fill"), QStringLiteral("red"));
    EXPECT_EQ(attr(group, "opacity"), QStringLiteral("0.5"));
    EXPECT_EQ(attr(group, "viewBox"), QStringLiteral("<none>"));
    EXPECT_EQ(attr(group, "xmlns"), QStringLiteral("<none>"));
    EXPECT_EQ(firstElement(*document.root, "title"), nullptr);
    EXPECT_NE(firstElement(*document.root, "rect"), nullptr);
  }
}

TEST(SvgNormalizerTest, TwoNestedImagesWithOneIdGetTheirOwnIds) {
  const QString inner = QStringLiteral(
      "<svg width=\"4\" height=\"4\"><defs><linearGradient id=\"a\"/></defs>"
      "<rect id=\"r\" fill=\"url(#a)\" width=\"4\" height=\"4\"/><use href=\"#a\"/></svg>");
  // The placeholder occurs twice and arg() replaces both, so the two images hold identical content
  // with the same ids.
  const QString outer =
      QStringLiteral("<svg><image href=\"%1\"/><image href=\"%1\"/></svg>").arg(dataUriOf(inner));
  SvgDocument document = parsed(normalized(outer));
  // Filled in document order, with one gradient, one rect and one use per image, so the same index
  // in all three lists belongs to the same image.
  std::vector<QString> ids;
  std::vector<QString> fills;
  std::vector<QString> uses;
  for (const SvgNode* e : document.root->descendantElements()) {
    if (e->localName() == QLatin1String("linearGradient")) {
      ids.push_back(attr(e, "id"));
    } else if (e->localName() == QLatin1String("rect")) {
      fills.push_back(attr(e, "fill"));
    } else if (e->localName() == QLatin1String("use")) {
      uses.push_back(attr(e, "href"));
    }
  }
  ASSERT_EQ(ids.size(), 2u);
  // If both gradients kept the id "a", the references in the second copy would resolve to the
  // first. Each id therefore gets a prefix of its own, and both kinds of reference, url(#...) in
  // fill and #... in href, must follow it.
  EXPECT_NE(ids[0], ids[1]);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(ids[i].startsWith(QLatin1String("gm0-"))) << ids[i].toStdString();
    EXPECT_TRUE(ids[i].endsWith(QLatin1String("-a")));
    EXPECT_EQ(fills[i], QStringLiteral("url(#") + ids[i] + u')');
    EXPECT_EQ(uses[i], u'#' + ids[i]);
  }
}

TEST(SvgNormalizerTest, NestingIsFollowedFourLevelsDeep) {
  QString svg =
      QStringLiteral("<svg width=\"2\" height=\"2\"><rect width=\"2\" height=\"2\"/></svg>");
  // Each pass wraps the previous text in a new SVG as an encoded image, so the finished text has
  // five images, one inside the other, with the rect innermost. Four are replaced by groups; the
  // last keeps its data URI.
  for (int level = 0; level < 5; ++level) {
    svg = QStringLiteral(
              "<svg width=\"2\" height=\"2\"><image width=\"2\" height=\"2\" href=\"%1\"/>"
              "</svg>")
              .arg(dataUriOf(svg));
  }
  SvgDocument document = parsed(normalized(svg));
  int images = 0;
  int groups = 0;
  for (const SvgNode* e : document.root->descendantElements()) {
    // The comparison adds 1 when it is true and 0 when not.
    images += e->localName() == QLatin1String("image");
    groups += e->localName() == QLatin1String("g");
  }
  EXPECT_EQ(groups, 4);
  EXPECT_EQ(images, 1) << "the fifth level stays an image";
}

TEST(SvgNormalizerTest, InputsThatNeedNoWorkComeBackAsTheSameBuffer) {
  // The cases are a scale that appears only in a comment, bytes that are not UTF-8, a group that
  // is never closed, and a data URI whose content is not XML. Bad input is thus handed back as it
  // is instead of raising an error or being cut short.
  const QByteArray cases[] = {
      QByteArray("<svg><!-- scale(2) --><rect/></svg>"),
      QByteArray("<svg><text>\xff\xfe scale(2)</text></svg>"),            // not UTF-8
      QByteArray("<svg><g transform=\"scale(2)\"><text>t</text></svg>"),  // not well-formed
      QByteArray("<svg><image href=\"data:image/svg+xml,not xml\"/></svg>"),
  };
  for (const QByteArray& in : cases) {
    const QByteArray out = normalizeSvgBytes(in);
    EXPECT_EQ(out.constData(), in.constData()) << in.toStdString();
  }
}

TEST(SvgNormalizerTest, FormatSvgNumber) {
  // At most four decimals are kept and trailing zeros are dropped: a third becomes 0.3333 and
  // 2.00004 becomes 2. A value that rounds to zero loses its minus sign, and large values are
  // written without an exponent.
  const std::pair<double, const char*> cases[] = {
      {2, "2"},          {-3, "-3"},         {0, "0"},
      {-0.00001, "0"},   {1.25, "1.25"},     {1.0 / 3, "0.3333"},
      {2.00004, "2"},    {0.0001, "0.0001"}, {-12.34567, "-12.3457"},
      {1e7, "10000000"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(formatSvgNumber(value), QLatin1String(text)) << value;
  }
}

TEST(SvgNormalizerTest, DecodeSvgDataUri) {
  // The scheme and the base64 marker match in any case, and white space inside the base64 data is
  // skipped. Percent escapes are decoded as UTF-8 bytes, so %C3%A9 is one letter, while an invalid
  // one such as %zz stays as text. There is no result without a comma, with invalid base64 or with
  // bytes that are not UTF-8.
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      {"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=", "<svg></svg>"},
      {"DATA:image/svg+xml;BASE64,PHN2 Zz48\nL3N2Zz4=", "<svg></svg>"},
      {"data:image/svg+xml,%3Csvg%3E%C3%A9%3C/svg%3E", "<svg>\u00e9</svg>"},
      {"data:image/svg+xml,<svg>100%zz</svg>", "<svg>100%zz</svg>"},
      {"data:image/svg+xml;utf8,<svg/>", "<svg/>"},
      {"data:image/svg+xml;base64", std::nullopt},
      {"data:image/svg+xml;base64,!!!!", std::nullopt},
      {"data:image/svg+xml;base64,/w==", std::nullopt},  // one byte 0xFF: not UTF-8
  };
  for (const auto& [uri, text] : cases) {
    const std::optional<QString> decoded = decodeSvgDataUri(QString::fromUtf8(uri));
    // Ends the test on a mismatch, because the comparison below reads the decoded value.
    ASSERT_EQ(decoded.has_value(), text.has_value()) << uri;
    if (text) {
      EXPECT_EQ(*decoded, QString::fromUtf8(*text)) << uri;
    }
  }
}

// The 20000 inner groups have no transform, so the outer scale still applies and x goes from 1 to
// 2. A walk that called itself once per level would use one stack frame for each of them. The
// result is searched as text here and not parsed again.
TEST(SvgNormalizerTest, DocumentsNestedVeryDeeplyAreWrittenAndFreedWithoutRecursion) {
  QString svg = QStringLiteral("<svg><g transform=\"scale(2)\">");
  for (int i = 0; i < 20000; ++i) {
    svg += QStringLiteral("<g>");
  }
  svg += QStringLiteral("<text x=\"1\">t</text>");
  for (int i = 0; i < 20000; ++i) {
    svg += QStringLiteral("</g>");
  }
  svg += QStringLiteral("</g></svg>");
  const QString out = normalized(svg);
  EXPECT_TRUE(out.contains(QStringLiteral("<text x=\"2\">t</text>")));
}

}  // namespace
}  // namespace velmark
