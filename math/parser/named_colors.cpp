/*
 * Resolves a colour name to its 0xRRGGBB number. The two lookups share the same machinery: each
 * turns a plain array of rows into a hash map on its first call, keeps that map for the rest of
 * the program and then only reads it, so concurrent lookups need no lock. The dvips lookup
 * compares the name exactly as given, while the SVG one folds ASCII capitals first. An unknown
 * name yields an empty optional.
 */
#include "math/parser/named_colors.h"

#include <string>
#include <unordered_map>

namespace karvex {

namespace {

// clang-format off
constexpr NamedColorRow kDvipsColorRows[] = {
    {u"GreenYellow", 0xD9FF4F},    {u"Yellow", 0xFFFF00},       {u"Goldenrod", 0xFFE629},
    {u"Dandelion", 0xFFB529},      {u"Apricot", 0xFFAD7A},      {u"Peach", 0xFF804D},
    {u"Melon", 0xFF8A80},          {u"YellowOrange", 0xFF9400}, {u"Orange", 0xFF6321},
    {u"BurntOrange", 0xFF7D00},    {u"Bittersweet", 0xC20300},  {u"RedOrange", 0xFF3B21},
    {u"Mahogany", 0xA60000},       {u"Maroon", 0xAD0000},       {u"BrickRed", 0xB80000},
    {u"Red", 0xFF0000},            {u"OrangeRed", 0xFF0080},    {u"RubineRed", 0xFF00DE},
    {u"WildStrawberry", 0xFF0A9C}, {u"Salmon", 0xFF789E},       {u"CarnationPink", 0xFF5EFF},
    {u"Magenta", 0xFF00FF},        {u"VioletRed", 0xFF30FF},    {u"Rhodamine", 0xFF2EFF},
    {u"Mulberry", 0xA314FA},       {u"RedViolet", 0x9600A8},    {u"Fuchsia", 0x7303EB},
    {u"Lavender", 0xFF85FF},       {u"Thistle", 0xE069FF},      {u"Orchid", 0xAD5CFF},
    {u"DarkOrchid", 0x9933CC},     {u"Purple", 0x8C24FF},       {u"Plum", 0x8000FF},
    {u"Violet", 0x361FFF},         {u"RoyalPurple", 0x4019FF},  {u"BlueViolet", 0x190DF5},
    {u"Periwinkle", 0x6E73FF},     {u"CadetBlue", 0x616EC4},    {u"CornflowerBlue", 0x59DEFF},
    {u"MidnightBlue", 0x007091},   {u"NavyBlue", 0x0F75FF},     {u"RoyalBlue", 0x0080FF},
    {u"Blue", 0x0000FF},           {u"Cerulean", 0x0FE3FF},     {u"Cyan", 0x00FFFF},
    {u"ProcessBlue", 0x0AFFFF},    {u"SkyBlue", 0x61FFE0},      {u"Turquoise", 0x26FFCC},
    {u"TealBlue", 0x1FFAA3},       {u"Aquamarine", 0x2EFFB2},   {u"BlueGreen", 0x26FFAB},
    {u"Emerald", 0x00FF80},        {u"JungleGreen", 0x03FF7A},  {u"SeaGreen", 0x4FFF80},
    {u"Green", 0x00FF00},          {u"ForestGreen", 0x00E000},  {u"PineGreen", 0x00BF29},
    {u"LimeGreen", 0x80FF00},      {u"YellowGreen", 0x8FFF42},  {u"SpringGreen", 0xBDFF3D},
    {u"OliveGreen", 0x009900},     {u"RawSienna", 0x8C0000},    {u"Sepia", 0x4D0000},
    {u"Brown", 0x660000},          {u"Tan", 0xDB9470},          {u"Gray", 0x808080},
    {u"Black", 0x000000},          {u"White", 0xFFFFFF},
};
// clang-format on

using ColorMap = std::unordered_map<std::u16string_view, std::uint32_t>;

// The keys are views of the rows' own strings, not copies, so the rows have to outlive the map;
// both callers pass arrays with static storage.
ColorMap buildMap(const NamedColorRow* rows, std::size_t count) {
  ColorMap map;
  // emplace leaves an existing entry alone, so if a name occurred twice the earlier row would win.
  for (std::size_t i = 0; i < count; ++i)
    map.emplace(rows[i].name, rows[i].rgb);
  return map;
}

// The empty optional tells a missing name from black, whose value 0x000000 is a valid result.
std::optional<std::uint32_t> find(const ColorMap& map, std::u16string_view name) {
  const auto it = map.find(name);
  return it == map.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

}  // namespace

// "Red" gives 0xFF0000 here, while "red" finds nothing.
std::optional<std::uint32_t> lookupDvipsColor(std::u16string_view name) {
  static const ColorMap map = buildMap(kDvipsColorRows, std::size(kDvipsColorRows));
  return find(map, name);
}

std::optional<std::uint32_t> lookupSvgColor(std::u16string_view name) {
  // The header declares this array without a bound, so its length has to come from
  // kSvgColorRowCount.
  static const ColorMap map = buildMap(kSvgColorRows, kSvgColorRowCount);
  std::u16string lower(name);
  for (char16_t& c : lower) {
    // Only A to Z are shifted: "RoyalBlue" becomes "royalblue". Everything else passes unchanged,
    // and a row is found only if its own name holds no ASCII capitals.
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return find(map, lower);
}

}  // namespace karvex
