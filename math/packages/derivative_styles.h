// Settings of the derivative and differential commands: the two settings records with their
// defaults and per-command overrides, the option syntax, every option key, and the sum of
// the orders of a mixed derivative.
//
// splitOptionList is the option-list splitter also called splitTopLevelCommas; the
// argument-spec routine of that name keeps empty items and braces.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/front/macro_expander.h"

namespace karvex {

using DelimiterPair = std::pair<std::u16string, std::u16string>;

struct DerivativeStyle {
  std::u16string infNum;  // style-inf-num: numerator symbol (also of the compact form)
  std::u16string infDen;  // style-inf-den
  std::u16string frac = u"\\frac";
  std::u16string fracSlash = u"\\slashfrac";
  std::u16string styleVar = u"single";
  std::u16string styleVarSlash = u"single";
  std::u16string styleVarCompact = u"multiple";
  std::u16string styleVarSlashCompact = u"single";
  bool switchStar = false;
  bool switchSlash = false;
  bool switchBang = false;
  bool switchSort = true;
  std::vector<std::u16string> sortMethod = {u"sign", u"symbol", u"abs"};
  std::u16string sortNumerical = u"auto";
  std::set<std::u16string> reversedSortMethods;
  bool fun = false;
  bool delimitFraction = false;  // the "frac" key
  std::vector<std::u16string> var = {u"none"};
  std::vector<std::u16string> order = {u"1"};
  std::u16string mixedOrder = u"1";
  std::map<std::u16string, std::u16string> scales;
  std::map<std::u16string, DelimiterPair> delimiters = {{u"eval", {u".", u"\\rvert"}},
                                                        {u"eval_slash", {u".", u"\\rvert"}},
                                                        {u"eval_compact", {u".", u"\\rvert"}},
                                                        {u"fun", {u"(", u")"}},
                                                        {u"var", {u"(", u")"}},
                                                        {u"var_compact", {u"(", u")"}},
                                                        {u"frac", {u"(", u")"}},
                                                        {u"frac_slash", {u"(", u")"}}};
  std::map<std::u16string, std::u16string> separators = {{u"var_inf", u"\\mathop{}\\!"},
                                                         {u"ord_inf", u"\\mathop{}\\!"},
                                                         {u"ord_ord", u","},
                                                         {u"var_var", u","}};
};

struct DifferentialStyle {
  std::u16string inf;  // style-inf
  std::u16string styleVar = u"multiple";
  std::u16string styleVarStar = u"single";
  bool switchStar = false;
  std::vector<std::u16string> var = {u"none"};
  std::vector<std::u16string> order = {u"1"};
  std::map<std::u16string, std::u16string> scales;
  std::map<std::u16string, DelimiterPair> delimiters = {{u"var", {u"(", u")"}},
                                                        {u"var_star", {u"(", u")"}}};
  std::map<std::u16string, std::u16string> separators = {{u"begin", u"\\mathop{}\\!"},
                                                         {u"var_inf", u"\\mathop{}\\!"},
                                                         {u"var_var", u","},
                                                         {u"ord_ord", u","}};
};

// The symbol of a command by its name without backslash ("odv" ... "adif").
std::u16string derivativeSymbol(std::u16string_view name);

DerivativeStyle derivativeStyleFor(std::u16string_view name,
                                   const std::optional<TokenGroup>& options);
DifferentialStyle differentialStyleFor(std::u16string_view name,
                                       const std::optional<TokenGroup>& options);

using KeyValue = std::pair<std::u16string, std::optional<std::u16string>>;

// Option-list items: split at commas below brace depth 1, trimmed, outer braces stripped,
// empty items dropped.
std::vector<std::u16string> splitOptionList(std::u16string_view text);
std::u16string stripOuterBraces(std::u16string_view text);
// The index of the first "=" at brace depth 0, else -1.
int topLevelEqualsIndex(std::u16string_view text);
// (key, value or none) pairs of an option list; also read by the interval commands.
std::vector<KeyValue> parseKeyValueList(std::u16string_view text);

bool setDerivativeOption(DerivativeStyle& style, const std::u16string& key,
                         const std::optional<std::u16string>& value);
bool setDifferentialOption(DifferentialStyle& style, const std::u16string& key,
                           const std::optional<std::u16string>& value);

bool parseOptionBool(const std::optional<std::u16string>& value);
std::optional<DelimiterPair> parseDelimiterPair(std::u16string_view text);
// "3,1" gives "\mskip 3mu plus 1mu"; zeros give the empty text; anything else is kept.
std::u16string separatorToMuSkip(std::u16string_view text);
std::vector<bool> delimitFlags(const std::vector<std::u16string>& selection, std::size_t n);

// The total order of a mixed derivative, as text ("n+1", "5/6", "0").
std::u16string sumDerivativeOrders(const std::vector<std::u16string>& orders,
                                   const DerivativeStyle& style);

}  // namespace karvex
