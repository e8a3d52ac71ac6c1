/*
 * Turns the tokenizer into a stream whose macros are replaced on demand. Pushed-back tokens form a
 * stack with the next token at the back of the vector, and they are read before the tokenizer. An
 * expansion takes the call and its arguments off this stream and pushes the replacement back, so
 * that the replacement is itself scanned for macros. A floor can hide the lower part of the stack
 * and the tokenizer, which isolates the expansion of a single list. The counters for expansions
 * and produced tokens run over the expander's whole life, and passing a limit throws
 * MathParseAbort.
 */
#include "math/front/macro_expander.h"

#include <algorithm>

namespace karvex {

namespace {

std::u16string decimal(std::int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// A parameter digit 1-9 as a character token; 0 otherwise.
int parameterDigit(const TexToken& t) {
  if (t.kind != TokenKind::character || t.text.size() != 1)
    return 0;
  const char16_t c = t.text[0];
  return c >= u'1' && c <= u'9' ? c - u'0' : 0;
}

}  // namespace

std::u16string toString(Mode mode) {
  return mode == Mode::math ? u"Mode.math" : u"Mode.text";
}

// The copy is refused by isExpandableToken, so it passes through the expanding readers unchanged
// even if its name has a meaning.
TexToken markTokenNoExpand(const TexToken& token) {
  TexToken t = token;
  t.noExpand = true;
  return t;
}

TexToken tokenWithSpan(const TexToken& token, SourceSpan span) {
  TexToken t = token;
  t.span = span;
  return t;
}

// The tokenizer and the store are borrowed and must outlive the expander, while the limits are
// copied, so later changes to the options have no effect.
MacroExpander::MacroExpander(TexTokenizer& tokenizer, MacroStore& store,
                             const MathParserOptions& options, DiagnosticSink reportDiagnostic,
                             KnownCommandTest isKnownCommand)
    : tokenizer_(tokenizer),
      store_(store),
      maxExpand_(options.maxExpand),
      maxTokens_(options.maxTokens),
      maxNesting_(options.maxNesting),
      reportDiagnostic_(std::move(reportDiagnostic)),
      isKnownCommand_(std::move(isKnownCommand)) {}

void MacroExpander::reportDiagnostic(const MathDiagnostic& diagnostic) {
  if (reportDiagnostic_)
    reportDiagnostic_(diagnostic);
}

bool MacroExpander::isKnownCommand(const std::u16string& name) const {
  return isKnownCommand_ && isKnownCommand_(name);
}

const TexToken& MacroExpander::peekRawToken() {
  // Entries below the floor belong to an outer reader: with a floor of 3 and three entries left,
  // the stack counts as exhausted.
  if (!pushback_.empty() && (!floor_ || pushback_.size() > *floor_))
    return pushback_.back();
  if (!floor_) {
    TexToken t = tokenizer_.nextToken();
    if (t.isEof()) {
      // The end token is kept in eof_ instead of being pushed, which gives the returned reference
      // something lasting to point to and leaves the stack size unchanged.
      eof_ = std::move(t);
      return eof_;
    }
    // Parking the token on the stack makes the next take return this same token.
    pushback_.push_back(std::move(t));
    return pushback_.back();
  }
  const int at = tokenizer_.position();
  // With a floor set, running out means the end of the isolated list, so an empty end token is
  // made up at the current source position and the tokenizer is not read.
  eof_ = makeToken(TokenKind::eof, {}, {at, at});
  return eof_;
}

TexToken MacroExpander::takeRawToken() {
  if (!pushback_.empty() && (!floor_ || pushback_.size() > *floor_)) {
    TexToken taken = std::move(pushback_.back());
    pushback_.pop_back();
    return taken;
  }
  // Straight from the tokenizer: no round trip through the pushback.
  if (!floor_) {
    TexToken t = tokenizer_.nextToken();
    if (t.isEof()) {
      // Only taking the end sets this flag; peeking at it does not.
      reachedEnd_ = true;
      eof_ = t;
    }
    return t;
  }
  const int at = tokenizer_.position();
  eof_ = makeToken(TokenKind::eof, {}, {at, at});
  reachedEnd_ = true;
  return eof_;
}

void MacroExpander::skipRawSpaces() {
  while (peekRawToken().kind == TokenKind::space)
    takeRawToken();
}

void MacroExpander::pushBackTokens(const TokenList& tokens) {
  // Inserted in reverse because the back is read first: a, b, c are stored as c, b, a, and a comes
  // out next.
  pushback_.insert(pushback_.end(), tokens.rbegin(), tokens.rend());
}

void MacroExpander::pushBackToken(TexToken token) {
  pushback_.push_back(std::move(token));
}

std::optional<MacroExpander::PlainArgument> MacroExpander::readPlainArgument(char16_t open,
                                                                             char16_t close) {
  // Pushed-back tokens come before the source text, and a floor hides the source, so reading
  // directly from the tokenizer would break the order in either case.
  if (floor_ || !pushback_.empty())
    return std::nullopt;
  const std::optional<std::u16string_view> text = tokenizer_.readPlainGroup(open, close);
  if (!text)
    return std::nullopt;
  return PlainArgument{*text, tokenizer_.position()};
}

TokenGroup MacroExpander::readBracedGroup(const TexToken& open) {
  TokenGroup group;
  // The opening brace is already consumed, hence the start at 1. From "a{b}c}" the group gets
  // a{b}c: inner braces are kept and the final one is dropped.
  int depth = 1;
  group.end = open.span.end;
  while (true) {
    TexToken t = takeRawToken();
    if (t.isEof()) {
      group.end = t.span.end;
      group.unterminated = true;
      return group;
    }
    if (t.kind == TokenKind::character && t.text.size() == 1) {
      if (t.text[0] == u'{') {
        ++depth;
      } else if (t.text[0] == u'}') {
        if (depth == 1) {
          group.end = t.span.end;
          return group;
        }
        --depth;
      }
    }
    // Reserving at the first token means an empty group allocates nothing.
    if (group.tokens.empty())
      group.tokens.reserve(8);
    group.tokens.push_back(std::move(t));
  }
}

TokenGroup MacroExpander::readMacroArgument() {
  skipRawSpaces();
  TexToken t = takeRawToken();
  TokenGroup group;
  if (t.isEof()) {
    group.end = t.span.end;
    group.unterminated = true;
    return group;
  }
  if (t.isChar(u"{"))
    return readBracedGroup(t);
  // This brace closes a group around the call, so it goes back into the input and the argument is
  // empty, without counting as unterminated.
  if (t.isChar(u"}")) {
    group.end = t.span.start;
    pushBackToken(std::move(t));
    return group;
  }
  group.end = t.span.end;
  group.tokens.push_back(std::move(t));
  return group;
}

std::optional<TokenGroup> MacroExpander::readOptionalTokenArgument() {
  // Spaces skipped here are not restored when no bracket follows.
  skipRawSpaces();
  if (!peekRawToken().isChar(u"["))
    return std::nullopt;
  takeRawToken();
  TokenGroup group;
  int depth = 0;
  while (true) {
    TexToken t = takeRawToken();
    if (t.isEof()) {
      group.end = t.span.end;
      group.unterminated = true;
      return group;
    }
    if (t.kind == TokenKind::character && t.text.size() == 1) {
      const char16_t c = t.text[0];
      // A bracket inside braces does not end the argument: "[a{]}b]" gives a{]}b.
      if (c == u']' && depth == 0) {
        group.end = t.span.end;
        return group;
      }
      if (c == u'{')
        ++depth;
      else if (c == u'}')
        --depth;
    }
    if (group.tokens.empty())
      group.tokens.reserve(16);
    group.tokens.push_back(std::move(t));
  }
}

bool MacroExpander::matchDelimiterTokens(const TokenList& tokens) {
  TokenList taken;
  for (const TexToken& expected : tokens) {
    const TexToken& next = peekRawToken();
    // Spans are ignored, since the expected tokens come from the definition and the others from
    // the call. The end of input fails the kind test like any other mismatch.
    if (next.kind != expected.kind || next.text != expected.text) {
      // The tokens matched so far go back on top of the one that differed, which was only peeked,
      // so a failed match leaves the input as it was. An empty list matches without reading
      // anything.
      pushBackTokens(taken);
      return false;
    }
    taken.push_back(takeRawToken());
  }
  return true;
}

TokenGroup MacroExpander::readDelimitedArgument(const TokenList& delimiter) {
  TokenGroup group;
  int depth = 0;
  while (true) {
    // The delimiter is tried before each token, so the argument may be empty, and only at depth 0,
    // so a delimiter within braces stays part of the argument. An empty delimiter would match at
    // once, which is why expandTextMacro uses readMacroArgument for that case.
    if (depth == 0 && matchDelimiterTokens(delimiter)) {
      TokenList& tokens = group.tokens;
      group.end = tokens.empty() ? tokenizer_.position() : tokens.back().span.end;
      if (tokens.size() > 1 && tokens.front().isChar(u"{") && tokens.back().isChar(u"}")) {
        // Strip the braces only when they enclose the whole argument.
        int d = 0;
        bool enclosing = true;
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
          if (tokens[i].isChar(u"{"))
            ++d;
          if (tokens[i].isChar(u"}"))
            --d;
          // The loop leaves out the last token. In "{a}{b}" the depth falls to 0 at index 2, so
          // the braces stay; in "{ab}" it never does before the end, so they are removed.
          if (d == 0) {
            enclosing = false;
            break;
          }
        }
        if (enclosing)
          tokens = TokenList(tokens.begin() + 1, tokens.end() - 1);
      }
      return group;
    }
    const TexToken& next = peekRawToken();
    if (next.isEof()) {
      // Set by hand because the end was peeked and not taken.
      reachedEnd_ = true;
      group.end = next.span.end;
      group.unterminated = true;
      return group;
    }
    TexToken t = takeRawToken();
    if (t.isChar(u"{"))
      ++depth;
    if (t.isChar(u"}"))
      --depth;
    group.tokens.push_back(std::move(t));
  }
}

bool MacroExpander::isExpandableToken(const TexToken& token) {
  if (token.noExpand)
    return false;
  // The tilde is the one character that can carry a macro meaning; other characters are never
  // looked up.
  if (token.isControlSequence() || token.isChar(u"~")) {
    return store_.lookupMacro(token.text) != nullptr;
  }
  return false;
}

void MacroExpander::countProducedTokens(std::int64_t n, const TexToken& token) {
  tokenCount_ += n;
  // Reaching the limit exactly is allowed. Callers that charge before pushing stop a runaway
  // expansion before its tokens enter the input.
  if (tokenCount_ > maxTokens_) {
    throw MathParseAbort(u"maxTokens",
                         u"Macro expansion produced more than " + decimal(maxTokens_) +
                             u" tokens; the input may contain a runaway definition",
                         token.span);
  }
}

void MacroExpander::expandMacroOnce() {
  TexToken t = takeRawToken();
  // Holding the shared pointer keeps the definition alive during the call, even if a primitive's
  // handler redefines this very name.
  const MacroPtr macro = store_.lookupMacro(t.text);
  if (!macro || t.isEof()) {
    // Callers test isExpandableToken first; leave the input as it was.
    if (!t.isEof())
      pushBackToken(std::move(t));
    return;
  }
  // With a limit of 1000 the thousandth expansion still runs and the next one throws.
  if (++expansionCount_ > maxExpand_) {
    throw MathParseAbort(u"maxExpand",
                         u"Too many macro expansions (limit " + decimal(maxExpand_) +
                             u"); the input may contain an infinite loop",
                         t.span);
  }
  if (const auto* let = dynamic_cast<const LetMacro*>(macro.get())) {
    countProducedTokens(1, t);
    TexToken replay = let->token;
    replay.span = t.span;
    // Without this mark a copied control sequence that has a meaning of its own would be expanded
    // again on the rescan.
    replay.noExpand = true;
    pushBackToken(std::move(replay));
  } else if (const auto* primitive = dynamic_cast<const PrimitiveMacro*>(macro.get())) {
    // Adds nothing, but checks the running total before the handler starts.
    countProducedTokens(0, t);
    // A primitive reading its operands may expand further primitives; bound
    // that recursion by the nesting limit.
    struct DepthGuard {
      int& depth;
      ~DepthGuard() { --depth; }
    } guard{++primitiveDepth_};
    // Checked after the guard exists, so the depth is also lowered again when this throws.
    if (primitiveDepth_ > maxNesting_) {
      throw MathParseAbort(u"maxNesting",
                           u"Nesting deeper than " + decimal(maxNesting_) + u" levels", t.span);
    }
    // The handler takes its operands from this same stream, so its result is pushed only after it
    // returns and lands in front of whatever input is left.
    TokenList result = primitive->handler(*this, t);
    countProducedTokens(static_cast<std::int64_t>(result.size()), t);
    pushBackTokens(result);
  } else if (const auto* text = dynamic_cast<const TextMacro*>(macro.get())) {
    pushBackTokens(expandTextMacro(*text, t));
  }
}

TokenList MacroExpander::expandTextMacro(const TextMacro& macro, const TexToken& t) {
  // Grows to the furthest argument end, so that body tokens point at the whole call and not only
  // at its name.
  int argEnd = t.span.end;
  std::optional<int> firstUnterminated;
  std::vector<TokenList> args;
  const auto noteArgument = [&](TokenGroup&& group) {
    if (group.unterminated && !firstUnterminated) {
      // Taken before the push, so the size equals this argument's zero-based index. Only the first
      // unterminated argument is remembered.
      firstUnterminated = static_cast<int>(args.size());
    }
    argEnd = std::max(argEnd, group.end);
    args.push_back(std::move(group.tokens));
  };

  if (!macro.delimiters) {
    int remaining = macro.parameterCount;
    if (macro.optionalDefault && remaining > 0) {
      if (auto optional = readOptionalTokenArgument()) {
        noteArgument(std::move(*optional));
      } else {
        // The default has no place in the source at this call, so argEnd stays as it is.
        args.push_back(*macro.optionalDefault);
      }
      --remaining;
    }
    for (; remaining > 0; --remaining)
      noteArgument(readMacroArgument());
  } else {
    const std::vector<TokenList>& delimiters = *macro.delimiters;
    if (!delimiters.empty() && !matchDelimiterTokens(delimiters[0])) {
      reportDiagnostic(MathDiagnostic{u"macroDelimiterMismatch",
                                      u"Use of " + t.text + u" doesn't match its definition",
                                      t.span, Severity::error});
      // The call itself disappears, while the tokens after it remain in the input because the
      // failed match put them back.
      return {};
    }
    for (int n = 1; n <= macro.parameterCount; ++n) {
      // For two parameters and the delimiters {empty, ",", empty}, the call text "ab,cd" gives
      // "ab" as argument 1 and the single token "c" as argument 2.
      const bool delimited =
          static_cast<std::size_t>(n) < delimiters.size() && !delimiters[n].empty();
      noteArgument(delimited ? readDelimitedArgument(delimiters[n]) : readMacroArgument());
    }
  }

  const TokenList& body = macroBodyTokens(macro);
  // Charged from the computed length before the list is built, so an oversized expansion aborts
  // without allocating it.
  countProducedTokens(substitutionLength(body, args), t);
  return substituteArguments(body, args, {t.span.start, argEnd}, firstUnterminated);
}

TokenList substituteArguments(const TokenList& body, const std::vector<TokenList>& args,
                              SourceSpan span, std::optional<int> firstUnterminated) {
  TokenList out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const TexToken& t = body[i];
    if (t.isChar(u"#") && i + 1 < body.size()) {
      const TexToken& next = body[i + 1];
      if (next.isChar(u"#")) {
        TexToken hash = t;
        hash.span = span;
        out.push_back(std::move(hash));
        // Steps over the second "#", so it cannot pair with a digit behind it: "##1" gives "#" and
        // "1".
        ++i;
        continue;
      }
      if (const int n = parameterDigit(next)) {
        ++i;
        // A parameter beyond the arguments given vanishes with its digit: "#3" with two arguments
        // adds nothing.
        if (static_cast<std::size_t>(n) <= args.size()) {
          const TokenList& arg = args[n - 1];
          out.insert(out.end(), arg.begin(), arg.end());
          // The input ended inside this argument, so the rest of the body is dropped: "(#1)" gives
          // the opening parenthesis and the argument, without the closing one.
          if (firstUnterminated && n - 1 == *firstUnterminated)
            break;
        }
        continue;
      }
    }
    TexToken copy = t;
    copy.span = span;
    out.push_back(std::move(copy));
  }
  return out;
}

std::int64_t substitutionLength(const TokenList& body, const std::vector<TokenList>& args) {
  std::int64_t length = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i].isChar(u"#") && i + 1 < body.size()) {
      const int n = parameterDigit(body[i + 1]);
      if (n && static_cast<std::size_t>(n) <= args.size()) {
        // A body "#1+#1" with an argument of three tokens counts 3 + 1 + 3 = 7.
        length += static_cast<std::int64_t>(args[n - 1].size());
        ++i;
        continue;
      }
    }
    ++length;
  }
  return length;
}

const TexToken& MacroExpander::peekExpanding(bool stopAtCommands) {
  while (true) {
    const TexToken& t = peekRawToken();
    if (stopAtCommands ? !expandsInScan(t) : !isExpandableToken(t))
      return t;
    // This may invalidate t, so the loop peeks afresh. It repeats because a replacement can be
    // empty or begin with another macro.
    expandMacroOnce();
  }
}

const TexToken& MacroExpander::peekExpandedToken() {
  return peekExpanding(false);
}

TexToken MacroExpander::takeExpandedToken() {
  peekExpanding(false);
  // The peek left an unexpandable token in front, so the raw take returns just that one, or the
  // end of input, and then sets reachedEnd_.
  return takeRawToken();
}

bool MacroExpander::expandsInScan(const TexToken& token) {
  if (!isExpandableToken(token))
    return false;
  const auto* primitive = dynamic_cast<const PrimitiveMacro*>(store_.lookupMacro(token.text).get());
  // Text macros and let copies fail the cast and count as expanding; only primitives of the
  // command kind are held back.
  return !primitive || primitive->kind == PrimitiveMacro::Kind::expanding;
}

const TexToken& MacroExpander::peekScanToken() {
  return peekExpanding(true);
}

TexToken MacroExpander::takeScanToken() {
  peekExpanding(true);
  return takeRawToken();
}

TokenList MacroExpander::expandTokenList(const TokenList& tokens) {
  // Saves the outer values before they change. The end flag needs this because a macro near the
  // end of the list may look for an argument and hit the floor, which sets the flag although the
  // source goes on.
  struct Restore {
    MacroExpander& e;
    std::optional<std::size_t> floor;
    bool reachedEnd;
    ~Restore() {
      e.floor_ = floor;
      e.reachedEnd_ = reachedEnd;
    }
  } restore{*this, floor_, reachedEnd_};
  const std::size_t base = pushback_.size();
  // Set to the size before the push, so only the new tokens are visible. Nested calls stack up,
  // since an inner floor is never lower than the outer one.
  floor_ = base;
  pushBackTokens(tokens);
  TokenList result;
  // With two older entries and three new ones the size starts at 5, and the loop ends when it is
  // back to 2. The size is tested each round because an expansion may leave nothing behind.
  while (pushback_.size() > base) {
    if (isExpandableToken(peekRawToken())) {
      expandMacroOnce();
    } else {
      result.push_back(takeRawToken());
    }
  }
  return result;
}

void MacroExpander::runAfterAssignment() {
  if (afterAssignment_ && !afterAssignment_->empty()) {
    // Moved to a local first, because the reset that empties the slot would destroy the list.
    TokenList tokens = std::move(*afterAssignment_);
    afterAssignment_.reset();
    pushBackTokens(tokens);
  }
}

}  // namespace karvex
