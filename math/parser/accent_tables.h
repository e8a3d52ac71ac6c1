// The accent, horizontal-brace and extensible-arrow tables: constant name tables consulted by
// the control-sequence dispatch after the symbol tables. Built once on first use.
#pragma once

#include <string>
#include <vector>

namespace karvex {

struct AccentSpec {
  // As a rule one code point; three rows hold the name of a shape the layout draws itself.
  std::u16string accent;
  bool stretchy = false;
  bool under = false;
  bool allowedInText = false;
  bool allowedInMath = true;
};

struct BraceSpec {
  std::u16string brace;
  bool over = false;  // above the base
};

const AccentSpec* lookupAccent(const std::u16string& name);
const BraceSpec* lookupBrace(const std::u16string& name);
bool isExtensibleArrow(const std::u16string& name);
// The body character of an extensible arrow command; null for another name.
const char16_t* extensibleArrowCharacter(const std::u16string& name);
// The first extensible arrow command drawn with this character; null when none is.
const char16_t* extensibleArrowForCharacter(const std::u16string& character);

// The names of each table in table order.
const std::vector<std::u16string>& accentNames();
const std::vector<std::u16string>& braceNames();
const std::vector<std::u16string>& extensibleArrowNames();

}  // namespace karvex
