/*
 * Keeps each environment in the macro store under "env:" plus its name and expands \begin and \end
 * of that name into a group around the environment's code. A defining command reads its arguments,
 * checks that the name may be defined and ends in registerEnvironment, which also puts the
 * routines of this file in place of \begin and \end. A name these routines do not know is handed
 * on: by \begin to the \begin that was in force before, by \end to the parser. The two kinds of
 * environment differ at \begin: without a spec, \name and \endname already exist as macros; with
 * one, \endname is defined anew inside the group.
 */
#include "math/front/user_environments.h"

#include <algorithm>

#include "math/front/tex_document_primitives.h"

namespace karvex {

namespace {

TexToken controlWord(std::u16string text, SourceSpan span) {
  return makeToken(TokenKind::controlWord, std::move(text), span);
}

// The store value naming the \begin that the user environments of the group installed.
constexpr char16_t kUserBeginKey[] = u"userbegin";

// Marks which \begin is ours. The raw pointer owns nothing and serves only for comparison with the
// \begin in force.
struct UserBegin final : StoreObject {
  const MacroDefinition* macro = nullptr;
};

TokenList runUserBegin(MacroExpander& expander, const TexToken& b, const MacroPtr& previous) {
  const TokenGroup argument = expander.readMacroArgument();
  const std::u16string name = trimmedTokenText(argument.tokens);
  const std::shared_ptr<const UserEnvironment> env = lookupUserEnvironment(expander.store(), name);
  if (!env || argument.unterminated) {
    TokenList read = reemitEnvironmentCommand(b, argument);
    // The first token is the marked \begin itself. It is dropped because passBeginOn supplies the
    // command, leaving just the braced name.
    read.erase(read.begin());
    return passBeginOn(expander, b, read, previous);
  }
  const SourceSpan s{b.span.start, std::max(b.span.end, argument.end)};
  // An environment from \newenvironment: \begin{foo} becomes \begingroup \foo, and the macro \foo
  // reads its own arguments from the input that follows.
  if (!env->spec)
    return {controlWord(u"\\begingroup", s), controlWord(u"\\" + name, s)};
  const std::vector<TokenList> args = readSpecArguments(expander, *env->spec, b);
  // The end code gets the arguments read at \begin, since \end{name} carries none. The result
  // becomes the body of a \def\endname inside the group, so nested uses of one environment each
  // keep their own arguments.
  const TokenList endCode = substituteArguments(env->endTokens, args, s, std::nullopt);
  TokenList out{controlWord(u"\\begingroup", s)};
  const TokenList def = tokenizeAt(u"\\def", s);
  out.insert(out.end(), def.begin(), def.end());
  out.push_back(controlWord(u"\\end" + name, s));
  out.push_back(makeToken(TokenKind::character, u"{", s));
  // The body of a \def reads ## as one # and a single # as a parameter, so each # left in the end
  // code is doubled: x#y goes out as x##y.
  for (const TexToken& t : endCode) {
    out.push_back(t);
    if (t.isChar(u"#"))
      out.push_back(t);
  }
  out.push_back(makeToken(TokenKind::character, u"}", s));
  const TokenList beginCode = substituteArguments(env->beginTokens, args, s, std::nullopt);
  out.insert(out.end(), beginCode.begin(), beginCode.end());
  return out;
}

// Gives \endname before \endgroup, because the definition of \endname may be local to the group
// and would be gone after it. An unterminated name yields no tokens at all.
TokenList runUserEnd(MacroExpander& expander, const TexToken& e) {
  const TokenGroup argument = expander.readMacroArgument();
  if (argument.unterminated)
    return {};
  const std::u16string name = trimmedTokenText(argument.tokens);
  if (!lookupUserEnvironment(expander.store(), name))
    return reemitEnvironmentCommand(e, argument);
  const SourceSpan s{e.span.start, std::max(e.span.end, argument.end)};
  return {controlWord(u"\\end" + name, s), controlWord(u"\\endgroup", s)};
}

}  // namespace

TokenList passBeginOn(MacroExpander& expander, const TexToken& begin, const TokenList& read,
                      const MacroPtr& previous) {
  // The earlier routine reads the name itself, so the tokens go back to the input first. They must
  // not include \begin, which is passed separately. A null previous fails the cast and takes the
  // path below.
  if (const auto* routine = dynamic_cast<const PrimitiveMacro*>(previous.get())) {
    expander.pushBackTokens(read);
    return routine->handler(expander, begin);
  }
  // Without the mark, \begin would expand to our routine again and never reach the parser.
  TokenList out{markTokenNoExpand(begin)};
  out.insert(out.end(), read.begin(), read.end());
  return out;
}

// One shared instance, so that registerEnvironment can tell by pointer comparison whether \end is
// already this routine.
const MacroPtr& userEndPrimitive() {
  static const MacroPtr primitive = std::make_shared<PrimitiveMacro>(runUserEnd);
  return primitive;
}

// The added braces take the span of the command, while the argument tokens keep their own.
TokenList reemitEnvironmentCommand(const TexToken& command, const TokenGroup& argument) {
  TokenList out{markTokenNoExpand(command), makeToken(TokenKind::character, u"{", command.span)};
  out.insert(out.end(), argument.tokens.begin(), argument.tokens.end());
  if (!argument.unterminated)
    out.push_back(makeToken(TokenKind::character, u"}", command.span));
  return out;
}

// Null when the store has no values, the key is absent, or the value under it is of another type.
std::shared_ptr<const UserEnvironment> lookupUserEnvironment(const MacroStore& store,
                                                             const std::u16string& name) {
  if (!store.hasValues())
    return nullptr;
  const StoreValue* v = store.lookupRawRegister(u"env:" + name);
  if (!v)
    return nullptr;
  const auto* object = std::get_if<std::shared_ptr<const StoreObject>>(v);
  if (!object)
    return nullptr;
  return std::dynamic_pointer_cast<const UserEnvironment>(*object);
}

// A plain command of the same name counts too: for "foo" both \foo and {foo} are tested, as
// \newenvironment would overwrite \foo.
bool isEnvironmentKnown(MacroExpander& expander, const std::u16string& name) {
  return lookupUserEnvironment(expander.store(), name) != nullptr ||
         expander.isKnownCommand(u"\\" + name) || expander.isKnownCommand(u"{" + name + u"}");
}

void registerEnvironment(MacroExpander& expander, const std::u16string& name,
                         std::shared_ptr<const UserEnvironment> environment) {
  MacroStore& store = expander.store();
  store.setStoreValue(u"env:" + name,
                      std::static_pointer_cast<const StoreObject>(std::move(environment)));
  const MacroPtr current = store.lookupMacro(u"\\begin");
  const StoreValue* installed = store.lookupRawRegister(kUserBeginKey);
  const auto* object =
      installed ? std::get_if<std::shared_ptr<const StoreObject>>(installed) : nullptr;
  const auto* mine = object ? dynamic_cast<const UserBegin*>(object->get()) : nullptr;
  // True for the first environment, and again when \begin has been redefined since the marker was
  // set. Otherwise our \begin is still in force and finds the new environment through the store,
  // so no second wrapper is made.
  if (!mine || mine->macro != current.get()) {
    // Names this \begin does not know go on to the one in force now.
    MacroPtr begin = std::make_shared<PrimitiveMacro>(
        [current](MacroExpander& e, const TexToken& b) { return runUserBegin(e, b, current); });
    auto marker = std::make_shared<UserBegin>();
    marker->macro = begin.get();
    store.setStoreValue(kUserBeginKey, std::static_pointer_cast<const StoreObject>(marker));
    store.defineMacro(u"\\begin", std::move(begin));
  }
  if (store.lookupMacro(u"\\end") != userEndPrimitive())
    store.defineMacro(u"\\end", userEndPrimitive());
}

void defineDocumentEnvironment(MacroExpander& expander, const TexToken& c, DefineMode mode) {
  // All four arguments are read before any check, so a rejected definition still consumes its
  // whole input.
  const std::u16string name = readNameArgument(expander);
  const TokenGroup specTokens = expander.readMacroArgument();
  const TokenGroup beginCode = expander.readMacroArgument();
  const TokenGroup endCode = expander.readMacroArgument();
  if (name.empty() || endCode.unterminated)
    return;
  std::optional<ArgumentSpec> spec = parseArgumentSpec(expander, specTokens.tokens, c.span);
  if (!spec)
    return;
  if (!checkRedefinition(expander, c, name, isEnvironmentKnown(expander, name), mode,
                         u"environment"))
    return;
  auto env = std::make_shared<UserEnvironment>();
  env->spec = std::move(spec);
  env->beginTokens = beginCode.tokens;
  env->endTokens = endCode.tokens;
  registerEnvironment(expander, name, std::move(env));
}

void defineEnvironment(MacroExpander& expander, const TexToken& c, DefineMode mode) {
  // A star after the command is accepted and has no effect.
  if (expander.peekRawToken().isChar(u"*"))
    expander.takeRawToken();
  const std::u16string name = readNameArgument(expander);
  int count = 0;
  if (const std::optional<TokenGroup> countGroup = expander.readOptionalTokenArgument()) {
    const std::optional<std::int64_t> n = parseWholeInteger(trimmedTokenText(countGroup->tokens));
    // A count outside 0 to 9, or no whole number, is reported but does not stop the definition:
    // [12] gives the error and goes on with 0 arguments.
    if (n && *n >= 0 && *n <= 9) {
      count = static_cast<int>(*n);
    } else if (!countGroup->unterminated) {
      expander.reportDiagnostic(MathDiagnostic{u"invalidDefinition", u"Invalid number of arguments",
                                               c.span, Severity::error});
    }
  }
  const std::optional<TokenGroup> defaultGroup = expander.readOptionalTokenArgument();
  const TokenGroup beginCode = expander.readMacroArgument();
  const TokenGroup endCode = expander.readMacroArgument();
  if (name.empty() || endCode.unterminated)
    return;
  if (!checkRedefinition(expander, c, name, isEnvironmentKnown(expander, name), mode,
                         u"environment"))
    return;
  std::shared_ptr<TextMacro> begin = textMacroFromTokens(beginCode.tokens, count);
  // A default needs a first argument to stand for, so with a count of 0 it is read and ignored.
  if (defaultGroup && count != 0)
    begin->optionalDefault = defaultGroup->tokens;
  MacroStore& store = expander.store();
  // Only \name takes arguments; \endname is defined with none. The empty UserEnvironment
  // registered below has no spec, which sends \begin down its short path to these macros.
  store.defineMacro(u"\\" + name, std::move(begin));
  store.defineMacro(u"\\end" + name, textMacroFromTokens(endCode.tokens, 0));
  registerEnvironment(expander, name, std::make_shared<UserEnvironment>());
}

}  // namespace karvex
