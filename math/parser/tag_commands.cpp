/*
 * Parses the commands that label, number or link a formula. The label, tag and tag-form commands
 * return no node; they leave their result in the parser's pendingLabel, pendingTag, tagForms and
 * activeTagForm, for whoever finishes the formula to pick up. The link and attribute commands
 * consume their extra arguments, record a warning and return just the visible content. Arguments
 * must be read in source order, because each read advances the shared token stream.
 */
#include "math/parser/tag_commands.h"

#include <algorithm>
#include <string_view>

#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::rowOf;
using handler_support::trimmed;

namespace {

// The first tag wins: a second one is reported at its own span and dropped. The tag must not be
// null, since its span is read for the error.
void setPendingTag(MathParser& parser, TagPtr tag) {
  if (parser.pendingTag) {
    parser.reportError(u"multipleTag", u"Multiple \\tag", tag->span);
    return;
  }
  parser.pendingTag = std::move(tag);
}

TagPtr makeTag(RowPtr body, SourceSpan span, bool starred, bool left) {
  auto tag = makeNode<TagNode>(span);
  tag->body = std::move(body);
  tag->starred = starred;
  tag->left = left;
  return tag;
}

bool isTagFormFormat(std::u16string_view name) {
  static constexpr std::u16string_view kFormats[] = {u"\\textbf", u"\\textit", u"\\textsl",
                                                     u"\\textsf", u"\\texttt", u"\\textrm",
                                                     u"\\textup", u"\\textsc", u"\\emph"};
  return std::find(std::begin(kFormats), std::end(kFormats), name) != std::end(kFormats);
}

}  // namespace

// The callers here use it for the warning alone and ignore the result, which is the same for every
// command.
bool isTrustedCommand(MathParser& parser, const TexToken& token) {
  parser.reportWarning(
      u"untrusted", token.text + u" is not trusted; its content is shown without it", token.span);
  return false;
}

std::u16string readUrlArgument(MathParser& parser) {
  static constexpr std::u16string_view kEscaped = u"#$%&~_^{}\\";
  const std::u16string raw = parser.readRawArgument();
  std::u16string url;
  url.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash before another character, or at the very end, is kept. Skipping to the escaped
    // character and copying it at once stops it from starting a new escape: two backslashes
    // followed by % become one backslash and %.
    if (raw[i] == u'\\' && i + 1 < raw.size() &&
        kEscaped.find(raw[i + 1]) != std::u16string_view::npos) {
      ++i;
    }
    url.push_back(raw[i]);
  }
  return url;
}

// The argument is read before the duplicate check, so a rejected label is still consumed and does
// not show up in the formula.
NodePtr labelCommand(MathParser& parser, const TexToken& token) {
  const std::u16string name = trimmed(parser.readRawArgument());
  if (parser.pendingLabel) {
    parser.reportError(u"multipleLabel", u"Multiple \\label", token.span);
  } else {
    parser.pendingLabel = name;
  }
  return nullptr;
}

NodePtr refCommand(MathParser& parser, const TexToken& token) {
  auto node = makeNode<RefNode>(token.span);
  node->label = trimmed(parser.readRawArgument());
  node->equation = token.text == u"\\eqref";
  return node;
}

NodePtr tagCommand(MathParser& parser, const TexToken& token) {
  bool starred = false;
  if (!parser.aborted() && parser.expander().peekRawToken().isChar(u"*")) {
    parser.expander().takeRawToken();
    starred = true;
  }
  NodePtr body = parser.parseTextArgument(token);
  setPendingTag(parser, makeTag(rowOf(body), handler_support::spanFromTokenToNode(token, body),
                                starred, false));
  return nullptr;
}

// Takes the rest of the current cell as the equation number, as these commands have no braced
// argument. The collected tokens are wrapped as {$...$} and pushed back, so parseTextArgument sees
// an ordinary text argument with math inside: \eqno(1) is read as {$(1)$}. The resulting tag is
// starred, and it goes on the left for \leqno.
NodePtr eqnoCommand(MathParser& parser, const TexToken& token) {
  MacroExpander& expander = parser.expander();
  TokenList kept;
  int depth = 0;
  int end = token.span.end;
  while (!parser.aborted()) {
    const TexToken& next = expander.peekRawToken();
    if (next.isEof())
      break;
    const bool special = next.kind == TokenKind::character && !next.noExpand;
    // Terminators count just outside braces and are left in the stream for the enclosing group or
    // table. In \eqno{a&b} the & is at depth 1 and is kept.
    if (depth == 0) {
      if (special && (next.text == u"}" || next.text == u"&"))
        break;
      if (next.isControlSequence() &&
          (next.text == u"\\\\" || next.text == u"\\cr" || next.text == u"\\end"))
        break;
    }
    if (special && next.text == u"{")
      ++depth;
    // Depth cannot go below zero, because a closing brace at depth 0 has already ended the loop.
    if (special && next.text == u"}")
      --depth;
    end = std::max(end, next.span.end);
    kept.push_back(expander.takeRawToken());
  }
  // The added tokens get empty spans at the edges of the collected text, so they claim no source
  // characters.
  const SourceSpan open{token.span.end, token.span.end};
  const SourceSpan close{end, end};
  TokenList wrapped{makeToken(TokenKind::character, u"{", open),
                    makeToken(TokenKind::character, u"$", open)};
  wrapped.insert(wrapped.end(), kept.begin(), kept.end());
  wrapped.push_back(makeToken(TokenKind::character, u"$", close));
  wrapped.push_back(makeToken(TokenKind::character, u"}", close));
  expander.pushBackTokens(wrapped);
  NodePtr body = parser.parseTextArgument(token);
  setPendingTag(parser, makeTag(rowOf(body), SourceSpan{token.span.start, end}, true,
                                token.text == u"\\leqno"));
  return nullptr;
}

NodePtr newTagFormCommand(MathParser& parser, const TexToken& token) {
  const std::u16string name = trimmed(parser.readRawArgument());
  const std::u16string format = trimmed(parser.readRawArgument(true));
  TagForm form;
  form.left = rowOf(parser.parseTextArgument(token));
  form.right = rowOf(parser.parseTextArgument(token));
  // An unlisted format is ignored but the form is still stored, replacing an earlier one of the
  // same name.
  if (isTagFormFormat(format))
    form.format = format;
  parser.tagForms[name] = std::move(form);
  return nullptr;
}

NodePtr useTagFormCommand(MathParser& parser, const TexToken& token) {
  const std::u16string name = trimmed(parser.readRawArgument());
  // Resetting first means that both "default" and an unknown name leave no form active.
  parser.activeTagForm.reset();
  if (name == u"default")
    return nullptr;
  if (const auto it = parser.tagForms.find(name); it != parser.tagForms.end()) {
    parser.activeTagForm = it->second;
  } else if (!parser.argumentHitEnd) {
    parser.reportError(u"unknownTagForm", u"Unknown tag form '" + name + u"'", token.span);
  }
  return nullptr;
}

NodePtr hrefCommand(MathParser& parser, const TexToken& token) {
  readUrlArgument(parser);
  NodePtr body = parser.parseArgument(token);
  // Warns after the body is parsed, so diagnostics from the body come first.
  isTrustedCommand(parser, token);
  return body;
}

NodePtr urlCommand(MathParser& parser, const TexToken& token) {
  auto text = makeNode<TextNode>(token.span);
  text->text = readUrlArgument(parser);
  auto font = makeNode<FontNode>(token.span);
  font->font = u"texttt";
  font->body = text;
  isTrustedCommand(parser, token);
  // In text mode the font node can stand by itself; in math mode it needs a text group around it.
  if (parser.mode() == Mode::text)
    return font;
  auto group = makeNode<TextGroupNode>(token.span);
  group->body = rowOf(font);
  return group;
}

NodePtr htmlAttributeCommand(MathParser& parser, const TexToken& token) {
  parser.readRawArgument();  // the attribute value, dropped
  NodePtr body = parser.parseArgument(token);
  isTrustedCommand(parser, token);
  return body;
}

NodePtr includegraphicsCommand(MathParser& parser, const TexToken& token) {
  parser.readRawArgument(true);  // options
  readUrlArgument(parser);       // the path, never opened
  isTrustedCommand(parser, token);
  const std::u16string& source = parser.source().normalizedText;
  const int size = static_cast<int>(source.size());
  int end = token.span.end;
  // The next token's start marks where the arguments ended, so the slice covers the whole command.
  // After an abort nothing is peeked and the slice covers the command token.
  if (!parser.aborted())
    end = std::max(end, parser.expander().peekRawToken().span.start);
  // Clamping start first keeps start <= end <= size, which the second clamp and substr both rely
  // on.
  const int start = std::clamp(token.span.start, 0, size);
  end = std::clamp(end, start, size);
  return makeErrorNode(u"untrusted", source.substr(start, end - start), SourceSpan{start, end});
}

}  // namespace karvex
