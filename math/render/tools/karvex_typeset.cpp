// karvex-typeset: lays out formulas from standard input, one per line, as the math view does
// (its parser options, display style, Latin Modern Math, 10 pt = 1 em), and prints each
// result box's width, height and depth in em, optionally with its display items.
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "math/front/plain_numbers.h"
#include "math/layout/typeset_cache.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/qt_text_measurer.h"

namespace {

using namespace karvex;

// Gives six decimals and folds a rounded negative zero into plain zero, so -0.0000001 prints as
// "0.000000" and equal layouts don't differ by a sign.
std::string num(double v) {
  std::string text = fixedDecimals(v, 6);
  if (text == "-0.000000")
    text = "0.000000";
  return text;
}

// Escapes quotes and backslashes, so a"b comes out as "a\"b". Working byte by byte is sound in
// UTF-8, where these two ASCII values can't occur inside a longer sequence. Other characters, line
// breaks included, pass unchanged.
std::string quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char c : QString::fromStdU16String(text).toStdString()) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

// Compares addresses, not font data: another face object made from the same bytes is "other", and
// so is null.
std::string faceName(const MathFontFace* face) {
  if (face == &defaultMathFontFace())
    return "default";
  if (face == &fallbackMathFontFace())
    return "fallback";
  return "other";
}

// Brings its own leading space, so itemLine can append it whether or not the item has a colour.
// The longest text is 10 characters and the terminator, which fits the buffer.
std::string colorText(const DisplayItem& item) {
  if (!item.color)
    return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, " #%08X", item.color->argb);
  return buf;
}

// Writes the kind and its fixed fields first, then the optional flags, and the colour last, so the
// fields a reader takes by position stay put.
std::string itemLine(const DisplayItem& item) {
  std::string line;
  switch (item.kind()) {
    case ItemKind::glyph: {
      const auto& g = static_cast<const GlyphItem&>(item);
      line = "glyph " + faceName(g.face) + " " + std::to_string(g.glyph) + " " + num(g.x) + " " +
             num(g.y) + " " + num(g.size);
      if (g.joinable)
        line += " joinable";
      if (g.mirrored)
        line += " mirrored";
      break;
    }
    case ItemKind::rect: {
      const auto& r = static_cast<const RectItem&>(item);
      line = "rect " + num(r.x) + " " + num(r.y) + " " + num(r.width) + " " + num(r.height);
      break;
    }
    case ItemKind::line: {
      const auto& l = static_cast<const LineItem&>(item);
      line = "line " + num(l.x1) + " " + num(l.y1) + " " + num(l.x2) + " " + num(l.y2) + " " +
             num(l.thickness);
      if (l.dashed)
        line += " dashed";
      break;
    }
    case ItemKind::path: {
      const auto& p = static_cast<const PathItem&>(item);
      // Gives the number of segments, not their coordinates, so two paths of different shape can
      // print the same line.
      line = "path " + std::to_string(p.segments().size());
      if (p.fill)
        line += " fill";
      // Tests whether a width is present, not its value; a present width of 0 still prints "stroke
      // 0.000000".
      if (p.strokeWidth)
        line += " stroke " + num(*p.strokeWidth);
      if (p.outline) {
        line += " outline " + faceName(p.outline->face) + " " + std::to_string(p.outline->glyph);
      }
      break;
    }
    case ItemKind::textRun: {
      const auto& t = static_cast<const TextRunItem&>(item);
      line = "text " + quoted(t.text) + " " + num(t.x) + " " + num(t.y) + " " + num(t.size) + " " +
             num(t.width) + " " + t.font.text();
      break;
    }
    case ItemKind::image: {
      const auto& i = static_cast<const ImageItem&>(item);
      line = "image " + num(i.x) + " " + num(i.y) + " " + num(i.width) + " " + num(i.height);
      break;
    }
    case ItemKind::moved:  // laid-out formulas hold none
      break;
  }
  return line + colorText(item);
}

// Joins the text runs in item order. Glyphs and other items add nothing, so a tag drawn wholly
// with glyphs gives an empty string, printed as "".
std::u16string tagText(const MathBox& box) {
  std::u16string text;
  for (const ItemPtr& item : box.itemList()) {
    if (item->kind() == ItemKind::textRun)
      text += static_cast<const TextRunItem&>(*item).text;
  }
  return text;
}

MathParserOptions viewParserOptions() {
  MathParserOptions options;
  options.strict = Strict::ignore;
  return options;
}

// A failed formula prints a single "error" line and returns, even with items on, so no "end"
// follows it. The next input line is then handled as usual.
void typeset(const std::string& line, bool items) {
  auto result = std::make_shared<const MathParseResult>(
      parseMath(QString::fromStdString(line).toStdU16String(), viewParserOptions()));
  if (parseHasErrors(*result)) {
    for (const MathDiagnostic& d : result->diagnostics) {
      if (d.severity == Severity::error) {
        std::cout << "error " << QString::fromStdU16String(d.code).toStdString() << "\n";
        return;
      }
    }
  }
  MathLayoutOptions options;
  options.displayMode = true;
  const TypesetKey key{result, options, MathTextFontFamilies{}, 0};
  // Declared outside the try block so that it can be used after it. It points into the cache entry
  // rather than to a copy, and is used up before this call returns, ahead of the next formula's
  // lookup.
  const TypesetResult* typeset = nullptr;
  try {
    TypesetCacheEntry& entry =
        typesetCacheLookup(key, [&] { return createTypesetCacheEntry(key); });
    typeset = &typesetEntryResult(entry);
  } catch (const std::exception&) {
    // The exception's text is dropped and the loop in main goes on; one formula that can't be laid
    // out doesn't end the run.
    std::cout << "error layout\n";
    return;
  }
  const MathBox& box = typeset->box;
  std::cout << num(box.width) << " " << num(box.height) << " " << num(box.depth) << "\n";
  if (!items)
    return;
  for (const ItemPtr& item : box.itemList()) {
    std::cout << itemLine(*item) << "\n";
  }
  for (const PlacedTag& tag : *typeset->tags) {
    std::cout << "tag " << (tag.left ? "left" : "right") << " " << num(tag.offset) << " "
              << num(tag.box.width) << " " << num(tag.box.height) << " " << num(tag.box.depth)
              << " " << quoted(tagText(tag.box)) << "\n";
  }
  // The number of item and tag lines varies, so this line tells a reader where the formula's
  // output stops.
  std::cout << "end\n";
}

}  // namespace

// Arguments are checked before Qt starts; anything but --items ends with status 2.
int main(int argc, char** argv) {
  bool items = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--items") == 0) {
      items = true;
    } else {
      std::cerr << "usage: karvex-typeset [--items] < formulas\n";
      return 2;
    }
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  // Comes before the first typeset call because layout measures text through it.
  installQtTextMeasurer();
  std::string line;
  while (std::getline(std::cin, line)) {
    // Strips the carriage return that getline leaves on CRLF input, which would otherwise become
    // part of the formula. Empty lines aren't skipped; they are typeset too, which keeps results
    // in step with input lines.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    typeset(line, items);
  }
  return 0;
}
