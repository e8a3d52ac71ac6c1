/*
 * Turns passage HTML into markdown in a fixed series of passes, and offers small tests for line
 * kind and script direction. cleanPassageHtml() drives the work: entities are decoded first, then
 * block tags become line feeds, emphasis and script tags become markers, and leftover inline tags
 * are dropped. Only then are lines joined again and long runs of feeds cut. The passes share one
 * scheme: a scan finds the next candidate tag, text before a match is copied once, and a candidate
 * that fails stays as ordinary text.
 */
#include "app/questions/passages/passage_text.h"

#include <QStringList>

#include <vector>

namespace lumora {
namespace {

// Tags are matched by small scanners rather than patterns: "[^>]*" and lazy content runs
// would rescan the rest of the text for every unclosed tag. Each scanner keeps monotone
// pointers to the next ">" and the next closing tag, so one pass is linear.

char16_t lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether `name` (lower case ASCII) stands at `at`, case-insensitively.
bool nameAt(QStringView text, qsizetype at, QStringView name) {
  // Callers may pass a position at or past the end, for example after a final "<"; this check
  // covers them.
  if (at + name.size() > text.size()) {
    return false;
  }
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (lower(text[at + i].unicode()) != name[i].unicode()) {
      return false;
    }
  }
  return true;
}

// A tag name ends at white space, "/" or ">".
bool nameEndsAt(QStringView text, qsizetype at) {
  // Text that stops right after the name is not a tag. The end test also keeps short names from
  // matching longer ones: "b" does not match "<br>", nor "u" "<ul>".
  if (at >= text.size()) {
    return false;
  }
  const char16_t c = text[at].unicode();
  return isPassageSpace(c) || c == u'/' || c == u'>';
}

// The next occurrence of a character at or after a position, with a pointer that only moves
// forward.
class NextChar {
 public:
  NextChar(QStringView text, QChar c) : text_(text), c_(c) {}
  // Index of the first `c` at or after `from`, or -1.
  qsizetype at(qsizetype from) {
    // Calls must come with positions that do not go backward, since both the cached hit and the
    // exhausted flag rely on it. In "a>b>", at(0) gives 1, at(1) reuses 1, at(2) finds 3 and at(4)
    // ends the search for good.
    if (exhausted_) {
      return -1;
    }
    if (found_ >= from) {
      return found_;
    }
    const qsizetype hit = text_.indexOf(c_, from);
    if (hit < 0) {
      exhausted_ = true;
    }
    found_ = hit;
    return hit;
  }

 private:
  QStringView text_;
  QChar c_;
  qsizetype found_ = -1;
  bool exhausted_ = false;
};

// The name (one of `names`) of a tag opening at `at` ("<" + name + end), or -1.
int tagNameAt(QStringView text, qsizetype at, const std::vector<QStringView>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (nameAt(text, at, names[i]) && nameEndsAt(text, at + names[i].size())) {
      return int(i);
    }
  }
  return -1;
}

// "</?(name)(?=[\s/>])[^>]*>" replaced by `replacement`.
QString replaceTags(QStringView text, const std::vector<QStringView>& names,
                    QStringView replacement) {
  QString out;
  out.reserve(text.size());
  NextChar gt(text, QLatin1Char('>'));
  // Everything before copied is already in out or was replaced. With two feeds as replacement,
  // "a<p class=x>b" copies "a", adds the feeds and sets copied to 12, the index of "b".
  qsizetype copied = 0;
  qsizetype i = text.indexOf(QLatin1Char('<'));
  while (i >= 0) {
    qsizetype nameStart = i + 1;
    if (nameStart < text.size() && text[nameStart] == QLatin1Char('/')) {
      ++nameStart;
    }
    const int name = tagNameAt(text, nameStart, names);
    const qsizetype end = name >= 0 ? gt.at(nameStart) : -1;
    if (end >= 0) {
      out.append(text.mid(copied, i - copied));
      out.append(replacement);
      copied = end + 1;
      i = text.indexOf(QLatin1Char('<'), copied);
    } else {
      i = text.indexOf(QLatin1Char('<'), i + 1);
    }
  }
  out.append(text.mid(copied));
  return out;
}

qsizetype skipSpace(QStringView text, qsizetype at) {
  while (at < text.size() && isPassageSpace(text[at].unicode())) {
    ++at;
  }
  return at;
}

// "<br\s*/?>" replaced by two line feeds.
QString replaceLineBreaks(QStringView text) {
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  qsizetype i = text.indexOf(QLatin1Char('<'));
  while (i >= 0) {
    qsizetype end = -1;
    // "<br>", "<br/>" and "<br />" match, while "<br class=x>" stays. No separate name-end test is
    // needed, because only white space, one slash and ">" may follow.
    if (nameAt(text, i + 1, u"br")) {
      qsizetype at = skipSpace(text, i + 3);
      if (at < text.size() && text[at] == QLatin1Char('/')) {
        ++at;
      }
      if (at < text.size() && text[at] == QLatin1Char('>')) {
        end = at;
      }
    }
    if (end >= 0) {
      out.append(text.mid(copied, i - copied));
      out.append(u"\n\n");
      copied = end + 1;
      i = text.indexOf(QLatin1Char('<'), copied);
    } else {
      i = text.indexOf(QLatin1Char('<'), i + 1);
    }
  }
  out.append(text.mid(copied));
  return out;
}

// "</p\s*>\s*<p(?=[\s/>])[^>]*>" replaced by two line feeds.
QString replaceParagraphJoins(QStringView text) {
  QString out;
  out.reserve(text.size());
  NextChar gt(text, QLatin1Char('>'));
  qsizetype copied = 0;
  qsizetype i = text.indexOf(u"</");
  while (i >= 0) {
    qsizetype end = -1;
    if (nameAt(text, i + 2, u"p") && nameEndsAt(text, i + 3)) {
      qsizetype at = skipSpace(text, i + 3);
      if (at < text.size() && text[at] == QLatin1Char('>')) {
        at = skipSpace(text, at + 1);
        if (at < text.size() && text[at] == QLatin1Char('<') && nameAt(text, at + 1, u"p") &&
            nameEndsAt(text, at + 2)) {
          // Reached only when a closing and an opening paragraph tag are separated by nothing but
          // white space; the opening one may carry attributes, so its end is the next ">".
          end = gt.at(at + 2);
        }
      }
    }
    if (end >= 0) {
      out.append(text.mid(copied, i - copied));
      out.append(u"\n\n");
      copied = end + 1;
      i = text.indexOf(u"</", copied);
    } else {
      i = text.indexOf(u"</", i + 1);
    }
  }
  out.append(text.mid(copied));
  return out;
}

// The positions of "</name>" (case-insensitive), found on demand from a forward pointer.
class NextCloser {
 public:
  NextCloser(QStringView text, QStringView name) : text_(text), name_(name) {}
  qsizetype at(qsizetype from) {
    if (exhausted_) {
      return -1;
    }
    if (found_ >= from) {
      return found_;
    }
    // Starts again from the later position, so stretches already searched are not read again. Like
    // NextChar, this needs positions that do not go backward.
    qsizetype i = text_.indexOf(u"</", std::max(from, searched_));
    while (i >= 0) {
      const qsizetype close = i + 2 + name_.size();
      // The ">" must follow the name directly, so "</b >" does not close a pair.
      if (nameAt(text_, i + 2, name_) && close < text_.size() && text_[close] == QLatin1Char('>')) {
        found_ = i;
        searched_ = i;
        return i;
      }
      i = text_.indexOf(u"</", i + 1);
    }
    exhausted_ = true;
    return -1;
  }

 private:
  QStringView text_;
  QStringView name_;
  qsizetype found_ = -1;
  qsizetype searched_ = 0;
  bool exhausted_ = false;
};

// "<(names)(?=[\s/>])[^>]*>(.*?)</\1>" (case-insensitive, "." matching line ends) replaced by
// before + trimmed content + after.
QString replacePairs(QStringView text, const std::vector<QStringView>& names, QStringView before,
                     QStringView after) {
  QString out;
  out.reserve(text.size() + 16);
  NextChar gt(text, QLatin1Char('>'));
  // One forward pointer per name, so "<b>" is closed by "</b>" and not by "</strong>", and a
  // search for one name does not move the other.
  std::vector<NextCloser> closers;
  closers.reserve(names.size());
  for (QStringView name : names) {
    closers.emplace_back(text, name);
  }
  qsizetype copied = 0;
  qsizetype i = text.indexOf(QLatin1Char('<'));
  while (i >= 0) {
    bool matched = false;
    for (std::size_t n = 0; n < names.size() && !matched; ++n) {
      if (!nameAt(text, i + 1, names[n]) || !nameEndsAt(text, i + 1 + names[n].size())) {
        continue;
      }
      const qsizetype openEnd = gt.at(i + 1 + names[n].size());
      if (openEnd < 0) {
        continue;
      }
      const qsizetype close = closers[n].at(openEnd + 1);
      if (close < 0) {
        continue;
      }
      out.append(text.mid(copied, i - copied));
      out.append(before);
      out.append(trimPassageSpace(text.mid(openEnd + 1, close - openEnd - 1)));
      out.append(after);
      // The closer is "</", the name and ">", hence 3 plus the name's length: 4 for "</b>".
      copied = close + 3 + names[n].size();
      matched = true;
    }
    i = text.indexOf(QLatin1Char('<'), matched ? copied : i + 1);
  }
  out.append(text.mid(copied));
  return out;
}

struct Literal {
  const char16_t* find;
  const char16_t* replace;
};

// Applied from first to last, so order matters. "\r\n" must precede "\r", or one Windows line end
// would become two feeds. Rows after "&amp;" also see its result: "&amp;deg;" becomes "&deg;" and
// then the degree sign.
constexpr Literal kLiterals[] = {
    {u"\r\n", u"\n"},        {u"\r", u"\n"},          {u"&nbsp;", u" "},
    {u"&amp;", u"&"},        {u"&lt;", u"<"},         {u"&gt;", u">"},
    {u"&quot;", u"\""},      {u"&#39;", u"'"},        {u"&apos;", u"'"},
    {u"&deg;", u"\u00B0"},   {u"&ndash;", u"\u2013"}, {u"&mdash;", u"\u2014"},
    {u"&times;", u"\u00D7"}, {u"&minus;", u"\u2212"}, {u"&plusmn;", u"\u00B1"},
    {u"&mu;", u"\u03BC"},
};

bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

bool isStructuredPassageLine(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && isPassageSpace(line[i].unicode())) {
    ++i;
  }
  const QStringView rest = line.mid(i);
  if (rest.startsWith(u'|') || rest.startsWith(u"- ") || rest.startsWith(u"* ") ||
      rest.startsWith(u"> ")) {
    return true;
  }
  qsizetype d = 0;
  while (d < rest.size() && isDigit(rest[d])) {
    ++d;
  }
  // Needs digits, a point and white space: "12. Text" counts, while "3.14" and a bare "3." do not.
  return d > 0 && d + 1 < rest.size() && rest[d] == QLatin1Char('.') &&
         isPassageSpace(rest[d + 1].unicode());
}

QString cleanPassageHtml(const QString& raw) {
  if (trimPassageSpace(raw).isEmpty()) {
    return QString();
  }
  QString text = raw;
  for (const Literal& literal : kLiterals) {
    text.replace(QString::fromUtf16(literal.find), QString::fromUtf16(literal.replace));
  }

  text = replaceLineBreaks(text);
  // Must run before the single "p" tags are replaced. In "one</p> <p>two" it removes the space
  // too; otherwise that space would stay between two pairs of feeds and restart the feed count
  // below.
  text = replaceParagraphJoins(text);
  text = replaceTags(text, {u"p"}, u"\n\n");
  text = replaceTags(text, {u"div"}, u"\n\n");

  // Separate passes let different kinds nest: "<b><i>x</i></b>" first becomes "**<i>x</i>**" and
  // then "***x***". Likewise "x<sup>2</sup>" gives "x^(2)".
  text = replacePairs(text, {u"b", u"strong"}, u"**", u"**");
  text = replacePairs(text, {u"i", u"em"}, u"*", u"*");
  text = replacePairs(text, {u"sup"}, u"^(", u")");
  text = replacePairs(text, {u"sub"}, u"_(", u")");

  text = replaceTags(text, {u"span", u"u", u"font"}, u"");

  const QStringList lines = text.split(QLatin1Char('\n'));
  QString joined;
  joined.reserve(text.size());
  bool inDisplayMath = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView line = lines[i];
    const QStringView t = trimPassageSpace(line);
    // The state is updated before the separator is chosen, so the line that opens display math
    // already ends in a single feed, and the line that closes it is followed by a blank line when
    // text comes next.
    if (t.contains(u"\\[") && !t.contains(u"\\]")) {
      inDisplayMath = true;
    } else if (t.contains(u"\\]")) {
      inDisplayMath = false;
    }
    if (t == u"$$") {
      inDisplayMath = !inDisplayMath;
    }
    if (!line.isEmpty()) {
      joined.append(line);
    }
    if (i + 1 == lines.size()) {
      break;
    }
    const QStringView next = trimPassageSpace(lines[i + 1]);
    // An ordinary line end becomes a paragraph break: "a\nb" gives "a\n\nb", while "- a\n- b"
    // keeps its single feed. A list item next to plain text is separated by a blank line, since
    // both lines must be structured.
    const bool single = inDisplayMath || t.isEmpty() || next.isEmpty() ||
                        (isStructuredPassageLine(t) && isStructuredPassageLine(next));
    joined.append(single ? u"\n" : u"\n\n");
  }

  QString collapsed;
  collapsed.reserve(joined.size());
  int feeds = 0;
  for (QChar c : joined) {
    if (c == QLatin1Char('\n')) {
      // Keeps at most two feeds in a row, which is one blank line; the third and later ones are
      // skipped.
      if (++feeds > 2) {
        continue;
      }
    } else {
      feeds = 0;
    }
    collapsed.append(c);
  }
  // The trimmed result is a view into a local string, so it is copied before returning.
  return trimPassageSpace(collapsed).toString();
}

PassageDirection detectPassageDirection(QStringView text) {
  qsizetype arabic = 0;
  qsizetype latin = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= 0x0600 && u <= 0x06FF) {
      ++arabic;
    } else if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
      ++latin;
    }
  }
  // Digits, spaces and punctuation count for neither side. A tie, including text with no letters
  // at all, reads left to right.
  return arabic > latin ? PassageDirection::rightToLeft : PassageDirection::leftToRight;
}

}  // namespace lumora
