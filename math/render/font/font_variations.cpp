/*
 * Turns a font's fvar and avar data into axis lists, normalised coordinates and cached instance
 * fonts. fontVariationInfo keeps the parsed tables in a slot of the base font, and fontAxes,
 * currentAxisValues and fontInstance all read them through it. normaliseCoordinates takes each
 * setting through the axis scale, the avar segment map and, when present, the avar variation
 * store, counting in F2Dot14 units until the last division by 16384. fontInstance makes a text key
 * of the resulting coordinates, so different settings that end at the same coordinates share one
 * font.
 */
#include "math/render/font/font_variations.h"

#include <algorithm>
#include <cmath>

#include "math/render/font/glyph_outline.h"
#include "math/render/font/item_variation_store.h"
#include "math/render/font/open_type_font.h"

namespace karvex {

std::string FontAxis::text() const {
  return "FontAxis(" + tag + ", " + formatPathNumber(minimum) + "\u2026" +
         formatPathNumber(defaultValue) + "\u2026" + formatPathNumber(maximum) + ")";
}

std::string NamedInstance::text() const {
  std::string map = "{";
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    map +=
        (i > 0 ? ", " : "") + coordinates[i].first + ": " + formatPathNumber(coordinates[i].second);
  }
  map += "}";
  return "NamedInstance(" + (subfamilyName ? utf16ToUtf8(*subfamilyName) : std::string("none")) +
         ", " + map + ")";
}

FontVariationInfo readFontVariationInfo(const OpenTypeFont& font) {
  const FontByteReader& r = font.reader();
  FontVariationInfo info;
  info.reader = font.sharedReader();
  const std::int64_t fvar = font.fontTableOffset("fvar");
  const std::int64_t axesStart = fvar + r.readFontUint16(fvar + 4);
  const std::int64_t axisCount = r.readFontUint16(fvar + 8);
  const std::int64_t axisSize = r.readFontUint16(fvar + 10);
  const std::int64_t instanceCount = r.readFontUint16(fvar + 12);
  const std::int64_t instanceSize = r.readFontUint16(fvar + 14);
  for (std::int64_t i = 0; i < axisCount; ++i) {
    // Records are stepped by the size the table declares, not by the 16 bytes read here, so longer
    // records still line up.
    const std::int64_t record = axesStart + i * axisSize;
    info.axes.push_back(FontAxis{r.readFontTag(record), r.readFontFixed(record + 4),
                                 r.readFontFixed(record + 8), r.readFontFixed(record + 12)});
  }
  const std::int64_t instancesStart = axesStart + axisCount * axisSize;
  for (std::int64_t k = 0; k < instanceCount; ++k) {
    const std::int64_t record = instancesStart + k * instanceSize;
    NamedInstance instance;
    instance.subfamilyName = font.readNameString(static_cast<int>(r.readFontUint16(record)));
    for (std::int64_t j = 0; j < axisCount; ++j) {
      // The coordinates start 4 bytes in, after the name id and a 16-bit field that is not read,
      // and follow the order of the axes.
      instance.coordinates.emplace_back(info.axes[j].tag, r.readFontFixed(record + 4 + 4 * j));
    }
    info.namedInstances.push_back(std::move(instance));
  }
  const auto avar = font.findFontTableOffset("avar");
  // An avar whose axis count differs from fvar's is ignored as a whole, which leaves the segment
  // maps empty and the values unmapped.
  if (avar && r.readFontUint16(*avar + 6) == axisCount) {
    std::int64_t pos = *avar + 8;
    std::vector<std::vector<AvarSegment>> maps;
    for (std::int64_t i = 0; i < axisCount; ++i) {
      const std::int64_t count = r.readFontUint16(pos);
      r.checkFontRange(pos + 2, 4 * count);
      std::vector<AvarSegment> map;
      for (std::int64_t k = 0; k < count; ++k) {
        map.push_back({r.readFontInt16(pos + 2 + 4 * k), r.readFontInt16(pos + 4 + 4 * k)});
      }
      maps.push_back(std::move(map));
      pos += 2 + 4 * count;
    }
    // pos is now just past the last segment map, where version 2 stores two 32-bit offsets counted
    // from the start of avar. An offset of 0 means the part is absent.
    if (r.readFontUint16(*avar) == 2) {
      const std::uint32_t indexMap = r.readFontUint32(pos);
      const std::uint32_t store = r.readFontUint32(pos + 4);
      if (indexMap != 0)
        info.avarAxisIndexMap = *avar + indexMap;
      if (store != 0)
        info.avarVariationStore = *avar + store;
    }
    info.avarSegmentMaps = std::move(maps);
  }
  return info;
}

const FontVariationInfo* fontVariationInfo(OpenTypeFont& font) {
  if (font.baseFont()) {
    return fontVariationInfo(const_cast<OpenTypeFont&>(*font.baseFont()));
  }
  // An empty slot means the font was not examined yet, while a slot holding a null pointer records
  // that there is no fvar. If the read throws, the slot stays empty and the next call reads again.
  // The returned pointer is owned by the slot.
  auto& slot = font.variationInfoSlot();
  if (!slot) {
    std::shared_ptr<const FontVariationInfo> info;
    if (font.hasFontTable("fvar")) {
      info = std::make_shared<const FontVariationInfo>(readFontVariationInfo(font));
    }
    slot = info;
  }
  return slot->get();
}

std::vector<FontAxis> fontAxes(OpenTypeFont& font) {
  const FontVariationInfo* info = fontVariationInfo(font);
  return info ? info->axes : std::vector<FontAxis>{};
}

AxisValues currentAxisValues(OpenTypeFont& font) {
  // A font may declare tens of thousands of axes: one map, not a search per axis.
  const std::map<std::string, double> user(font.userAxisValues().begin(),
                                           font.userAxisValues().end());
  AxisValues values;
  // The result follows the fvar axis order, and user values whose tag is not an axis are dropped.
  for (const FontAxis& axis : fontAxes(font)) {
    auto it = user.find(axis.tag);
    values.emplace_back(axis.tag, it != user.end() ? it->second : axis.defaultValue);
  }
  return values;
}

const VariationSettings& mathVariationSettings() {
  static const VariationSettings settings;
  return settings;
}

// Each side of the default is scaled on its own, so the default gives 0, the minimum -16384 and
// the maximum 16384. On an axis 100, 400, 900 the setting 650 gives 250 / 500, which is 8192, and
// 250 gives -150 / 300, which is -8192. No setting means the default.
std::int32_t normaliseAxisValue(const FontAxis& axis, std::optional<double> setting) {
  if (!setting) {
    return 0;
  }
  // std::clamp needs its lower bound not above its upper one, so an axis whose minimum exceeds its
  // maximum collapses to the maximum.
  const double v = std::clamp(*setting, std::min(axis.minimum, axis.maximum), axis.maximum);
  double normalised = 0;
  if (v > axis.defaultValue && axis.maximum != axis.defaultValue) {
    normalised = (v - axis.defaultValue) / (axis.maximum - axis.defaultValue);
  } else if (v < axis.defaultValue && axis.defaultValue != axis.minimum) {
    normalised = -(axis.defaultValue - v) / (axis.defaultValue - axis.minimum);
  }
  return static_cast<std::int32_t>(roundHalfAway(normalised * 16384));
}

// Outside the entries a value is shifted by the difference at the nearest end entry; between two
// entries it is interpolated. With entries 0 to 0, 8192 to 4096 and 16384 to 16384, the value 4096
// becomes 2048.
std::int32_t applyAvarSegmentMap(const std::vector<AvarSegment>& map, std::int32_t v) {
  const std::size_t count = map.size();
  if (count == 0) {
    return v;
  }
  if (count == 1 || v <= map[0].fromCoordinate) {
    return v - map[0].fromCoordinate + map[0].toCoordinate;
  }
  std::size_t i = 1;
  // Stops at the first entry that is not below v, or at the last one. Starting from 1 keeps map[i
  // - 1] valid.
  while (i < count - 1 && v > map[i].fromCoordinate) {
    ++i;
  }
  const AvarSegment& lower = map[i - 1];
  const AvarSegment& upper = map[i];
  if (v >= upper.fromCoordinate) {
    return v - upper.fromCoordinate + upper.toCoordinate;
  }
  if (lower.fromCoordinate == upper.fromCoordinate) {
    return lower.toCoordinate;
  }
  // The product is taken in double because two differences of 16-bit values can multiply past the
  // int32 range.
  return static_cast<std::int32_t>(roundHalfAway(
      lower.toCoordinate + static_cast<double>(upper.toCoordinate - lower.toCoordinate) *
                               (v - lower.fromCoordinate) /
                               (upper.fromCoordinate - lower.fromCoordinate)));
}

std::vector<double> normaliseCoordinates(const FontVariationInfo& info,
                                         const VariationSettings& settings) {
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; i < info.axes.size(); ++i) {
    const FontAxis& axis = info.axes[i];
    auto it = settings.find(axis.tag);
    std::int32_t v = normaliseAxisValue(
        axis, it == settings.end() ? std::nullopt : std::optional<double>(it->second));
    if (i < info.avarSegmentMaps.size()) {
      v = applyAvarSegmentMap(info.avarSegmentMaps[i], v);
    }
    // The shift past the end entries of a segment map can leave the range, so the value is clamped
    // before the variation store uses it.
    values.push_back(std::clamp(v, -16384, 16384));
  }
  std::vector<double> coordinates;
  if (!info.avarVariationStore) {
    for (std::int32_t v : values)
      coordinates.push_back(v / 16384.0);
    return coordinates;
  }
  std::vector<double> before;
  for (std::int32_t v : values)
    before.push_back(v / 16384.0);
  // The store is evaluated at the segment-mapped values of all axes together, so that list is
  // complete before any delta is added, and one axis's delta does not affect another's.
  ItemVariationStore store(info.reader, *info.avarVariationStore, before);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Without an index map the axis number itself is the delta-set index.
    const std::uint32_t index =
        info.avarAxisIndexMap
            ? deltaSetIndex(*info.reader, *info.avarAxisIndexMap, static_cast<std::int64_t>(i))
            : static_cast<std::uint32_t>(i);
    // Halves round upwards here, so -2.5 becomes -2.
    const double delta = std::floor(store.itemVariationDelta(index) + 0.5);
    coordinates.push_back(std::clamp(values[i] + delta, -16384.0, 16384.0) / 16384.0);
  }
  return coordinates;
}

std::shared_ptr<OpenTypeFont> fontInstance(OpenTypeFont& font, const VariationSettings& settings) {
  // An instance is replaced by its base, so the settings are absolute and do not build on the
  // instance's own values.
  OpenTypeFont& base = font.baseFont() ? const_cast<OpenTypeFont&>(*font.baseFont()) : font;
  const FontVariationInfo* info = fontVariationInfo(base);
  if (info == nullptr) {
    return base.shared_from_this();
  }
  std::vector<double> coordinates = normaliseCoordinates(*info, settings);
  if (std::all_of(coordinates.begin(), coordinates.end(), [](double c) { return c == 0; })) {
    return base.shared_from_this();
  }
  std::string key;
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    key += (i > 0 ? "," : "") + formatPathNumber(coordinates[i]);
  }
  auto& instances = base.instanceFonts();
  if (auto it = instances.find(key); it != instances.end()) {
    return it->second;
  }
  // Settings for tags that are not axes are dropped, and the rest are clamped to the same range as
  // in normaliseAxisValue.
  AxisValues user;
  for (const FontAxis& axis : info->axes) {
    if (auto it = settings.find(axis.tag); it != settings.end()) {
      user.emplace_back(axis.tag,
                        std::clamp(it->second, std::min(axis.minimum, axis.maximum), axis.maximum));
    }
  }
  // The key was built earlier because the coordinates are moved away here.
  auto instance = std::make_shared<OpenTypeFont>(base.sharedReader(), base.tableMap(), &base,
                                                 std::move(coordinates), std::move(user));
  instances.emplace(key, instance);
  return instance;
}

}  // namespace karvex
