// What a variable font declares about its axes (fvar, avar), the user's axis values turned
// into normalised coordinates, and the instance fonts made at those coordinates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "math/render/font/font_byte_reader.h"

namespace karvex {

class OpenTypeFont;

// One fvar axis, values in user units.
struct FontAxis {
  std::string tag;
  double minimum = 0;
  double defaultValue = 0;
  double maximum = 0;
  // "FontAxis(wght, 100.0…400.0…900.0)"
  std::string text() const;
};

// Axis tag to user value, in axis order.
using AxisValues = std::vector<std::pair<std::string, double>>;

// One fvar named instance.
struct NamedInstance {
  std::optional<std::u16string> subfamilyName;
  AxisValues coordinates;
  // "NamedInstance(Bold, {wght: 700.0})"; a missing name prints as "none".
  std::string text() const;
};

struct AvarSegment {
  std::int32_t fromCoordinate = 0;  // F2Dot14 integers
  std::int32_t toCoordinate = 0;
};

struct FontVariationInfo {
  std::shared_ptr<const FontByteReader> reader;
  std::vector<FontAxis> axes;
  std::vector<NamedInstance> namedInstances;
  // One list per axis; empty when the font has no usable avar.
  std::vector<std::vector<AvarSegment>> avarSegmentMaps;
  std::optional<std::int64_t> avarAxisIndexMap;
  std::optional<std::int64_t> avarVariationStore;
};

// Reads fvar and avar of a font that has an fvar table.
FontVariationInfo readFontVariationInfo(const OpenTypeFont& font);
// The variation data of a font (its base font's for an instance), or null without fvar.
const FontVariationInfo* fontVariationInfo(OpenTypeFont& font);
std::vector<FontAxis> fontAxes(OpenTypeFont& font);
// Each axis with the font's user value, else the axis default.
AxisValues currentAxisValues(OpenTypeFont& font);

// Axis tag to user-space value.
using VariationSettings = std::map<std::string, double>;
// The settings the math faces are made with: empty, so every face is its default instance.
const VariationSettings& mathVariationSettings();

// One axis value in F2Dot14 units before avar.
std::int32_t normaliseAxisValue(const FontAxis& axis, std::optional<double> setting);
// The avar version 1 mapping of one F2Dot14 value.
std::int32_t applyAvarSegmentMap(const std::vector<AvarSegment>& map, std::int32_t value);
// The normalised coordinates (reals in [-1, 1], one per axis) of the settings.
std::vector<double> normaliseCoordinates(const FontVariationInfo& info,
                                         const VariationSettings& settings);

// The font at the settings' instance: the base font itself when it has no axes or every
// coordinate is 0, else an instance font cached per base font.
std::shared_ptr<OpenTypeFont> fontInstance(OpenTypeFont& font, const VariationSettings& settings);

}  // namespace karvex
