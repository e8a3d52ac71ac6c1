// siunitx settings and numbers: the settings record with its defaults and option lists, and
// numbers read as digit strings, processed (exponent modes, exact decimal rounding, minimum
// digits) and written as TeX.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace karvex {

class MacroExpander;

enum class PerMode { power, fraction, symbol };

// Immutable: every change makes a new record.
struct SiunitxSettings {
  using TextMap = std::map<std::u16string, std::u16string, std::less<>>;
  PerMode perMode = PerMode::power;
  TextMap options;  // only the keys a user set
  TextMap declaredUnits;
  TextMap unitOptions;
  TextMap declaredPrefixes;
  TextMap declaredQualifiers;
  TextMap declaredPowers;  // "pre:" or "post:" then the power text
};

const SiunitxSettings& defaultSiunitxSettings();
// The 90 keys with their defaults.
const std::vector<std::pair<std::u16string_view, std::u16string_view>>& siunitxDefaults();

// Counts taken from the input are clamped to this magnitude before a text is built.
inline constexpr std::int64_t kMaxSiunitxCount = 1000;

std::u16string siunitxSetting(const SiunitxSettings& settings, std::u16string_view key);
bool booleanSetting(const SiunitxSettings& settings, std::u16string_view key);
// The trimmed value as a decimal integer (read with saturation, then clamped to
// +-kMaxSiunitxCount), else the fallback.
std::int64_t integerSetting(const SiunitxSettings& settings, std::u16string_view key,
                            std::int64_t fallback);
// The phrase of a list, range, product or duration, wrapped in \text{...}.
std::u16string phraseSetting(const SiunitxSettings& settings, std::u16string_view key);

// A decimal integer with an optional sign, saturating at +-10^15; nothing when the text is
// not one.
std::optional<std::int64_t> readSaturatedInteger(std::u16string_view text);

std::u16string unwrapOptionValue(std::u16string_view text);
std::vector<std::pair<std::u16string, std::u16string>> translateLegacyOption(
    std::u16string_view key, std::u16string_view value);
SiunitxSettings applySiunitxOptions(const SiunitxSettings& settings,
                                    std::optional<std::u16string_view> text);
// The settings with the options of a unit (declared or built in); the user's keys win.
SiunitxSettings unitSettings(const SiunitxSettings& settings, std::u16string_view unit);

// The settings in force in the expander's store (scoped like a macro definition).
std::shared_ptr<const SiunitxSettings> currentSiunitxSettings(MacroExpander& expander);
void storeSiunitxSettings(MacroExpander& expander, SiunitxSettings settings);

struct SiunitxNumber {
  std::u16string comparator;
  std::u16string sign;
  std::optional<std::u16string> integer;
  std::optional<std::u16string> decimal;
  std::u16string uncertainty;  // in units of the last decimal digit
  std::u16string exponentSign;
  std::optional<std::u16string> exponent;
};

bool isZeroNumber(const SiunitxNumber& number);
std::u16string normaliseNumberText(std::u16string_view text);
std::optional<SiunitxNumber> parseSiunitxNumber(std::u16string_view text,
                                                const SiunitxSettings& settings);
SiunitxNumber processNumber(SiunitxNumber number, const SiunitxSettings& settings);
std::pair<std::u16string, std::u16string> formatNumberParts(const SiunitxNumber& number,
                                                            const SiunitxSettings& settings,
                                                            bool inQuantity);
std::u16string formatParsedNumber(const SiunitxNumber& number, const SiunitxSettings& settings,
                                  bool inQuantity = false);
std::u16string formatUncertaintyValue(std::u16string_view uncertainty, std::size_t decimals,
                                      const SiunitxSettings& settings);
std::u16string formatSiunitxNumber(std::u16string_view text, const SiunitxSettings& settings);

std::u16string joinTex(std::u16string_view a, std::u16string_view b);
std::u16string formatDouble(double value);
// A double from an ASCII decimal text ("-1.5", "2", ".5", "1e3"); nothing for other texts.
std::optional<double> readDecimalDouble(std::u16string_view text);

}  // namespace karvex
