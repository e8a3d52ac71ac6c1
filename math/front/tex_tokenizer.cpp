/*
 * Splits TeX source into tokens, one per nextToken call, moving a single position forward through
 * the stored text. Comments vanish, runs of white space collapse into one space or a \par, a
 * backslash starts a control word or symbol, and the rest is cut into grapheme clusters with ICU.
 * The skipping helpers and readVerb move the same position, so they must run in the order
 * nextToken gives them. The free functions at the end run a tokenizer to its end or trim the
 * resulting list.
 */
#include "math/front/tex_tokenizer.h"

#include <unicode/ubrk.h>

#include <memory>

namespace karvex {

namespace {

// Bounds the text ICU sees per cluster, in UTF-16 units; a longer cluster is cut at the window's
// end.
constexpr int kClusterWindow = 64;

// Leaves out the line feed, which callers must see separately to count lines or stop at one.
inline bool isBlank(char16_t c) {
  return c == u'\t' || c == u'\r' || c == u' ';
}
inline bool isWhite(char16_t c) {
  return isBlank(c) || c == u'\n';
}
// "@" is a letter throughout, so "\c@page" reads as one control word.
inline bool isLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'@';
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// One character break iterator per thread, reused for every cluster.
UBreakIterator* characterBreaks() {
  // Thread-local because an ICU iterator carries its text and position, and threads sharing one
  // would disturb each other.
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    // With a null iterator, graphemeClusterEnd falls back to one code unit at a time.
    if (U_FAILURE(status))
      it = nullptr;
    return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(it);
  }();
  return iterator.get();
}

}  // namespace

bool isTexSpecial(char16_t c) {
  switch (c) {
    case u'\t':
    case u'\n':
    case u'\r':
    case u' ':
    case u'#':
    case u'$':
    case u'%':
    case u'&':
    case u'\\':
    case u'^':
    case u'_':
    case u'{':
    case u'}':
    case u'~':
      return true;
    default:
      return false;
  }
}

TexTokenizer::TexTokenizer(std::u16string text, bool paragraphBreaks, bool doubledBackslashes)
    : text_(std::move(text)),
      paragraphBreaks_(paragraphBreaks),
      doubledBackslashes_(doubledBackslashes) {}

// A comment takes its line feed and the next line's leading spaces and tabs with it, so "a%x", a
// line feed and "  b" give a and b with no space between. The outer loop catches a further comment
// starting there.
void TexTokenizer::skipComments() {
  while (position_ < length() && text_[position_] == u'%') {
    const auto lineFeed = text_.find(u'\n', position_);
    if (lineFeed == std::u16string::npos) {
      position_ = length();
      return;
    }
    position_ = static_cast<int>(lineFeed) + 1;
    while (position_ < length() && (text_[position_] == u' ' || text_[position_] == u'\t')) {
      ++position_;
    }
  }
}

void TexTokenizer::skipBlanks() {
  while (position_ < length() && isBlank(text_[position_]))
    ++position_;
}

void TexTokenizer::skipSpacesAndComments() {
  while (position_ < length()) {
    const char16_t c = text_[position_];
    if (isWhite(c)) {
      ++position_;
    } else if (c == u'%') {
      skipComments();
    } else {
      break;
    }
  }
}

int TexTokenizer::graphemeClusterEnd(int start) const {
  const char16_t c = text_[start];
  if (isTexSpecial(c))
    return start + 1;
  // Fast path: combining marks begin at U+0300, so an ASCII character followed by anything lower
  // stands alone. The CR LF pair, an exception in Unicode, never gets here because both are TeX
  // specials.
  if (c < 128 && (start + 1 >= length() || text_[start + 1] < 0x300))
    return start + 1;
  const int windowEnd = std::min(start + kClusterWindow, length());
  int end = start + 1;
  if (UBreakIterator* it = characterBreaks()) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it, text_.data() + start, windowEnd - start, &status);
    if (U_SUCCESS(status)) {
      // The iterator was given the text from start onwards, so the boundary is relative and start
      // is added back.
      const int boundary = ubrk_following(it, 0);
      if (boundary > 0)
        end = start + boundary;
    }
    // The iterator outlives this call, so it must not keep a pointer into this tokenizer's text.
    ubrk_setText(it, nullptr, 0, &status);
  }
  // Ends the cluster before a TeX special that Unicode rules would join to it, since a brace or
  // backslash inside a character token would lose its function.
  for (int i = start + 1; i < end; ++i) {
    if (isTexSpecial(text_[i]))
      return i;
  }
  return end;
}

// Shortcut for a group whose source text can stand for its tokens. Returns a view into the
// tokenizer's text without the delimiters and moves past the group; in the other cases the
// position is unchanged, so the caller can read the group token by token.
std::optional<std::u16string_view> TexTokenizer::readPlainGroup(char16_t open, char16_t close) {
  if (position_ >= length() || text_[position_] != open)
    return std::nullopt;
  int depth = 0;
  for (int i = position_ + 1; i < length(); ++i) {
    const char16_t c = text_[i];
    // Tested before the brace count, so "}" can be the closing delimiter: "{a{b}c}" skips the
    // inner brace at depth 1 and yields "a{b}c". With "]" as delimiter, one inside braces does not
    // close the group.
    if (c == close && depth == 0) {
      const std::u16string_view inside(text_.data() + position_ + 1, i - position_ - 1);
      position_ = i + 1;
      return inside;
    }
    if (c == u' ') {
      // A run of spaces reads as one space token.
      if (i + 1 < length() && text_[i + 1] == u' ')
        return std::nullopt;
    } else if (c <= u' ' || c >= 0x7f || c == u'\\' || c == u'%') {
      return std::nullopt;
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}') {
      --depth;
    }
  }
  return std::nullopt;
}

// Called with the position just after "\verb", while start is at its backslash, so the token text
// covers command, star, delimiters and content. The delimiter is a whole grapheme cluster, and the
// content is searched raw, without regard to comments or braces.
TexToken TexTokenizer::readVerb(int start) {
  if (position_ < length() && text_[position_] == u'*')
    ++position_;
  if (position_ < length()) {
    const int delimiterEnd = graphemeClusterEnd(position_);
    const std::u16string_view delimiter(text_.data() + position_, delimiterEnd - position_);
    const auto close = std::u16string_view(text_).find(delimiter, delimiterEnd);
    if (close != std::u16string_view::npos) {
      position_ = static_cast<int>(close + delimiter.size());
      return makeToken(TokenKind::verb, text_.substr(start, position_ - start), {start, position_});
    }
  }
  // Without a closing delimiter the token takes the rest of the source, so the next call returns
  // eof.
  position_ = length();
  TexToken token =
      makeToken(TokenKind::verb, text_.substr(start, position_ - start), {start, position_});
  token.unterminated = true;
  return token;
}

TexToken TexTokenizer::nextToken() {
  skipComments();
  if (position_ >= length())
    return makeToken(TokenKind::eof, {}, {length(), length()});
  const int start = position_;
  const char16_t c = text_[start];

  if (isWhite(c)) {
    int lineFeeds = 0;
    while (true) {
      while (position_ < length() && isWhite(text_[position_])) {
        if (text_[position_] == u'\n')
          ++lineFeeds;
        ++position_;
      }
      if (position_ < length() && text_[position_] == u'%') {
        skipComments();
        // A line holding a comment is not blank, so counting starts afresh after it. Two line
        // feeds in a row give \par, but a line feed, "%x" with its own line feed and one more
        // leave a count of 1 and give a space.
        lineFeeds = 0;
        continue;
      }
      break;
    }
    if (paragraphBreaks_ && lineFeeds >= 2) {
      return makeToken(TokenKind::controlWord, u"\\par", {start, position_});
    }
    return makeToken(TokenKind::space, u" ", {start, position_});
  }

  if (c == u'\\') {
    ++position_;
    // In this mode two source backslashes stand for one, while a single one still works: both
    // spellings of "\frac" give the same token.
    if (doubledBackslashes_ && position_ < length() && text_[position_] == u'\\')
      ++position_;
    if (position_ >= length()) {
      return makeToken(TokenKind::controlWord, u"\\", {start, position_});
    }
    const char16_t next = text_[position_];
    if (isLetter(next)) {
      const int nameStart = position_;
      while (position_ < length() && isLetter(text_[position_]))
        ++position_;
      std::u16string name;
      name.reserve(position_ - nameStart + 1);
      name += u'\\';
      name.append(text_, nameStart, position_ - nameStart);
      // Checked before blanks are skipped, because the very next character is the delimiter.
      if (name == u"\\verb")
        return readVerb(start);
      // Recorded before the skip, so the span covers the name alone although the following spaces
      // and comments are consumed.
      const int nameEnd = position_;
      skipSpacesAndComments();
      return makeToken(TokenKind::controlWord, std::move(name), {start, nameEnd});
    }
    // Four backslashes make the line-break symbol: two were taken above, and the two found here
    // complete it.
    if (doubledBackslashes_ && next == u'\\' && position_ + 1 < length() &&
        text_[position_ + 1] == u'\\') {
      position_ += 2;
      return makeToken(TokenKind::controlSymbol, u"\\\\", {start, position_});
    }
    // A control space absorbs blanks and at most one line feed, so a blank line after it can still
    // be seen by the next call.
    if (isWhite(next)) {
      skipBlanks();
      if (position_ < length() && text_[position_] == u'\n')
        ++position_;
      skipBlanks();
      return makeToken(TokenKind::controlSymbol, u"\\ ", {start, position_});
    }
    const int end = graphemeClusterEnd(position_);
    std::u16string symbol;
    symbol.reserve(end - position_ + 1);
    symbol += u'\\';
    symbol.append(text_, position_, end - position_);
    position_ = end;
    return makeToken(TokenKind::controlSymbol, std::move(symbol), {start, end});
  }

  const int end = graphemeClusterEnd(start);
  position_ = end;
  TexToken token;
  token.kind = TokenKind::character;
  token.text.assign(text_, start, end - start);
  token.span = {start, end};
  return token;
}

// The eof token ends the loop and is not part of the list.
std::vector<TexToken> readAllTokens(TexTokenizer& tokenizer) {
  std::vector<TexToken> tokens;
  while (true) {
    TexToken token = tokenizer.nextToken();
    if (token.isEof())
      break;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::vector<TexToken> tokenizeText(std::u16string_view text) {
  TexTokenizer tokenizer{std::u16string(text)};
  return readAllTokens(tokenizer);
}

// Inner spaces stay. For a list of nothing but spaces the first loop brings b up to e, and the
// result is empty.
std::vector<TexToken> trimSpaceTokens(const std::vector<TexToken>& tokens) {
  std::size_t b = 0;
  std::size_t e = tokens.size();
  while (b < e && tokens[b].kind == TokenKind::space)
    ++b;
  while (e > b && tokens[e - 1].kind == TokenKind::space)
    --e;
  return {tokens.begin() + static_cast<std::ptrdiff_t>(b),
          tokens.begin() + static_cast<std::ptrdiff_t>(e)};
}

}  // namespace karvex
