/*
 * Parses the CFF and CFF2 tables of an OpenType font and turns single glyphs into outlines.
 * parseCffTable and parseCff2Table run once per table: they follow the chain of INDEX and DICT
 * structures and store absolute positions next to the shared reader, leaving the charstrings
 * unread. cffGlyphOutline and cff2GlyphOutline then pick a glyph's font DICT, and with it the
 * local subroutines, and run its charstring in a new interpreter. Those outlines are in charstring
 * units; cffFontMatrixForGlyph and applyFontMatrix bring them to font units as a separate step.
 * Offsets inside a table count from its start, which the functions call c.
 */
#include "math/render/font/cff_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "math/render/font/charstring_interpreter.h"

namespace karvex {

namespace {

// DICT operands are doubles, and casting one outside the integer's range is undefined behavior, so
// large values are clamped to 9e15 either way and NaN becomes 0. The limit also leaves ample room
// for adding a table position without overflow. Fractions are cut toward zero.
std::int64_t toInteger(double v) {
  if (!(v > -9.0e15 && v < 9.0e15)) {
    return v > 0 ? std::int64_t{9000000000000000} : (v < 0 ? -std::int64_t{9000000000000000} : 0);
  }
  return static_cast<std::int64_t>(v);
}

// Null means the key is absent. A key can also be present with no operands, so callers check the
// size before indexing. The pointer stays valid only as long as the dict does.
const std::vector<double>* findKey(const CffDict& dict, int key) {
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &it->second;
}

// Key 1207 is the two-byte operator 12 7 in the numbering of parseCffDict. Fewer than six operands
// count as no matrix, and extra ones are ignored.
std::optional<FontMatrix> matrixOf(const CffDict& dict) {
  const auto* ops = findKey(dict, 1207);
  if (!ops || ops->size() < 6) {
    return std::nullopt;
  }
  FontMatrix m;
  for (int i = 0; i < 6; ++i) {
    m[i] = (*ops)[i];
  }
  return m;
}

}  // namespace

// Gives the font DICT number of each glyph, reading from the absolute position f. Glyphs that no
// range covers keep 0, and so do all glyphs when the format is not 0, 3 or 4.
std::vector<std::uint16_t> readCffFdSelect(const FontByteReader& r, std::int64_t f,
                                           std::int64_t glyphCount) {
  std::vector<std::uint16_t> fds(static_cast<std::size_t>(glyphCount), 0);
  const std::uint32_t format = r.readFontUint8(f);
  if (format == 0) {
    for (std::int64_t g = 0; g < glyphCount; ++g) {
      fds[g] = static_cast<std::uint16_t>(r.readFontUint8(f + 1 + g));
    }
  } else if (format == 3 || format == 4) {
    const bool wide = format == 4;
    const std::int64_t nRanges = wide ? r.readFontUint32(f + 1) : r.readFontUint16(f + 1);
    const std::int64_t recordSize = wide ? 6 : 3;
    // The format byte and the range count come first: 1 + 2 bytes in format 3, 1 + 4 in format 4.
    // A record is the first glyph followed by the DICT number, 2 + 1 or 4 + 2 bytes.
    const std::int64_t first0 = f + (wide ? 5 : 3);
    // A later range overrides an earlier one, so the ranges are applied last to first and each
    // glyph is set once; nextFree skips glyphs already set (overlapping ranges stay linear).
    r.checkFontRange(first0, recordSize * nRanges + (wide ? 4 : 2));
    // The extra entry at glyphCount is never marked as set, so it points to itself and every
    // search ends there at the latest.
    std::vector<std::int64_t> nextFree(static_cast<std::size_t>(glyphCount) + 1);
    for (std::int64_t g = 0; g <= glyphCount; ++g) {
      nextFree[g] = g;
    }
    // Returns the first unset glyph at or after g. The second loop points every entry passed on
    // the way straight at the result, which keeps later searches short.
    auto findFree = [&nextFree](std::int64_t g) {
      std::int64_t root = g;
      while (nextFree[root] != root) {
        root = nextFree[root];
      }
      while (nextFree[g] != root) {
        const std::int64_t up = nextFree[g];
        nextFree[g] = root;
        g = up;
      }
      return root;
    };
    for (std::int64_t j = nRanges - 1; j >= 0; --j) {
      const std::int64_t rec = first0 + recordSize * j;
      const std::int64_t first = wide ? r.readFontUint32(rec) : r.readFontUint16(rec);
      const std::uint32_t fd = wide ? r.readFontUint16(rec + 4) : r.readFontUint8(rec + 2);
      const std::int64_t next = rec + recordSize;
      // A range ends where the next record starts. For the last range that is the closing glyph
      // number after the records, which is why the range check above covers 2 or 4 bytes more.
      const std::int64_t end = std::min<std::int64_t>(
          wide ? r.readFontUint32(next) : r.readFontUint16(next), glyphCount);
      // Besides dropping empty ranges, this keeps findFree inside nextFree, because end is at most
      // glyphCount while first can be larger.
      if (first >= end) {
        continue;
      }
      // With range starts 0, 5, 3 and closing number 8, the last range sets glyphs 3 to 7, the
      // middle one (5 to 3) is empty, and the first sets 0 to 2; findFree(3) then jumps to 8 and
      // ends the loop.
      for (std::int64_t g = findFree(first); g < end; g = findFree(g)) {
        fds[g] = static_cast<std::uint16_t>(fd);
        nextFree[g] = g + 1;
      }
    }
  }
  return fds;
}

namespace {

// Finds the local subroutines of one DICT. Key 18 holds the size and then the offset of the
// Private DICT, counted from the table start, but the subroutine offset under key 19 counts from
// the Private DICT itself.
std::optional<CffIndex> privateSubrs(const FontByteReader& r, std::int64_t c, const CffDict& dict,
                                     bool wide) {
  const auto* priv = findKey(dict, 18);
  if (!priv || priv->size() < 2) {
    return std::nullopt;
  }
  const std::int64_t p = c + toInteger((*priv)[1]);
  const CffDict privateDict = parseCffDict(r, p, p + toInteger((*priv)[0]));
  if (const auto* subrs = findKey(privateDict, 19); subrs && !subrs->empty()) {
    return readCffIndex(r, p + toInteger((*subrs)[0]), wide);
  }
  return std::nullopt;
}

}  // namespace

// Reads only the frame of an INDEX: count, offset size, count + 1 offsets, then the data. The
// count takes 4 bytes when wide (CFF2) and 2 otherwise.
CffIndex readCffIndex(const FontByteReader& reader, std::int64_t position, bool wide) {
  CffIndex index;
  index.start = position;
  index.count = wide ? reader.readFontUint32(position) : reader.readFontUint16(position);
  // An empty INDEX consists of the count alone. Reading an offset size here would take a byte of
  // whatever follows and give a wrong end.
  if (index.count == 0) {
    index.end = position + (wide ? 4 : 2);
    return index;
  }
  const std::int64_t offSizePos = position + (wide ? 4 : 2);
  index.offSize = reader.readFontUint8(offSizePos);
  index.firstOffset = offSizePos + 1;
  // Offsets count from 1, so the base lies one byte before the data. For a narrow INDEX at 100
  // with 2 items and 1-byte offsets, the offsets are at 103 to 105, the data starts at 106 and the
  // base is 105; offsets 1, 4, 9 give items 106 to 109 and 109 to 114, and an end of 114.
  index.dataBase = offSizePos + index.offSize * (index.count + 1);
  index.end = index.dataBase + reader.readFontUintOfSize(
                                   index.firstOffset + index.count * index.offSize, index.offSize);
  return index;
}

// The range is half-open. An item ends at the offset of the next one, which exists for the last
// item too because the INDEX stores one offset more than it has items.
std::pair<std::int64_t, std::int64_t> cffIndexItemRange(const FontByteReader& reader,
                                                        const CffIndex& index, std::int64_t i) {
  if (i < 0 || i >= index.count) {
    throw FontFormatException("CFF INDEX item " + std::to_string(i) + " out of range (" +
                              std::to_string(index.count) + ")");
  }
  const std::int64_t a =
      reader.readFontUintOfSize(index.firstOffset + i * index.offSize, index.offSize);
  const std::int64_t b =
      reader.readFontUintOfSize(index.firstOffset + (i + 1) * index.offSize, index.offSize);
  return {index.dataBase + a, index.dataBase + b};
}

// Collects the number as text, one character or "E-" per nibble, up to the nibble 15, and returns
// it with the position after the last byte read. The bytes 3A 5C 2F give "3.5E-2", so 0.035.
// Nibble 13 adds nothing.
std::pair<double, std::int64_t> readCffReal(const FontByteReader& reader, std::int64_t position) {
  std::string text;
  std::int64_t pos = position;
  bool done = false;
  while (!done) {
    const std::uint32_t byte = reader.readFontUint8(pos++);
    for (int half = 0; half < 2 && !done; ++half) {
      const std::uint32_t nibble = half == 0 ? byte >> 4 : byte & 0x0F;
      if (nibble <= 9) {
        text += static_cast<char>('0' + nibble);
      } else if (nibble == 10) {
        text += '.';
      } else if (nibble == 11) {
        text += 'E';
      } else if (nibble == 12) {
        text += "E-";
      } else if (nibble == 14) {
        text += '-';
      } else if (nibble == 15) {
        done = true;
      }
    }
    if (text.size() > 4096) {  // longer than any real; keep the text bounded
      text.resize(4096);
    }
  }
  double value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // Text that is empty, not a number throughout or out of range counts as 0 instead of failing the
  // font. The returned position is still right, so the DICT can be read on.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
    value = 0;
  }
  return {value, pos};
}

// Operands pile up until an operator byte stores them under its key. A repeated key replaces the
// earlier entry, and operands with no operator after them are dropped. Without regionCountOf, byte
// 23 is an ordinary operator.
CffDict parseCffDict(const FontByteReader& reader, std::int64_t start, std::int64_t end,
                     const std::function<int(std::int64_t)>* regionCountOf) {
  CffDict dict;
  std::vector<double> operands;
  std::int64_t vsindex = 0;
  std::int64_t pos = start;
  while (pos < end) {
    const std::uint32_t b = reader.readFontUint8(pos);
    if (b == 23 && regionCountOf) {  // blend in a CFF2 Private DICT
      pos += 1;
      if (operands.empty()) {
        continue;
      }
      const std::int64_t n = toInteger(operands.back());
      operands.pop_back();
      const std::int64_t k = (*regionCountOf)(vsindex);
      // The stack holds n default values, then k deltas for each, then n itself. Cutting off the k
      // * n deltas leaves the values of the default instance: with n = 2 and k = 3, 8 operands
      // shrink to 2. If there are too few operands, only n is removed.
      const std::int64_t remaining = static_cast<std::int64_t>(operands.size()) - k * n;
      if (n >= 0 && remaining >= n) {
        operands.resize(static_cast<std::size_t>(remaining));
      }
      continue;
    }
    if (b <= 24) {
      int key = static_cast<int>(b);
      pos += 1;
      if (b == 12) {
        // Two-byte operators are moved to 1200 and up, so that 12 7 becomes 1207 and cannot
        // collide with the one-byte operator 7.
        key = 1200 + static_cast<int>(reader.readFontUint8(pos));
        pos += 1;
      }
      // A blend asks for the region count of the vsindex in force, so the value has to be taken
      // over before the following operators are read.
      if (key == 22 && !operands.empty()) {
        vsindex = toInteger(operands.back());
      }
      dict[key] = operands;
      operands.clear();
    } else if (b == 28) {
      operands.push_back(reader.readFontInt16(pos + 1));
      pos += 3;
    } else if (b == 29) {
      operands.push_back(reader.readFontInt32(pos + 1));
      pos += 5;
    } else if (b == 30) {
      auto [value, next] = readCffReal(reader, pos + 1);
      operands.push_back(value);
      pos = next;
    } else if (b >= 32 && b <= 246) {
      // One byte covers -107 (byte 32) to 107 (byte 246).
      operands.push_back(static_cast<double>(b) - 139);
      pos += 1;
    } else if (b >= 247 && b <= 250) {
      // Two bytes continue from there: 247 0 is 108, and 250 255 is 3 * 256 + 255 + 108 = 1131.
      // The next branch mirrors this for -108 to -1131.
      operands.push_back((static_cast<double>(b) - 247) * 256 + reader.readFontUint8(pos + 1) +
                         108);
      pos += 2;
    } else if (b >= 251 && b <= 254) {
      operands.push_back(-(static_cast<double>(b) - 251) * 256 - reader.readFontUint8(pos + 1) -
                         108);
      pos += 2;
    } else {
      // Bytes 25 to 27, 31 and 255 end up here. The length of what they introduce is unknown, so
      // reading cannot go on.
      throw FontFormatException("Invalid CFF DICT byte " + std::to_string(b));
    }
  }
  return dict;
}

CffTable parseCffTable(std::shared_ptr<const FontByteReader> reader, std::int64_t c) {
  const FontByteReader& r = *reader;
  CffTable table;
  table.reader = reader;
  const std::int64_t hdrSize = r.readFontUint8(c + 2);
  // These four INDEXes follow one another without stored offsets, so each must be read to find the
  // next. The names and strings are needed only for their ends.
  const CffIndex names = readCffIndex(r, c + hdrSize, false);
  const CffIndex topDicts = readCffIndex(r, names.end, false);
  const CffIndex strings = readCffIndex(r, topDicts.end, false);
  table.globalSubrs = readCffIndex(r, strings.end, false);
  const auto [topStart, topEnd] = cffIndexItemRange(r, topDicts, 0);
  const CffDict top = parseCffDict(r, topStart, topEnd);
  table.topFontMatrix = matrixOf(top);
  const auto* charStrings = findKey(top, 17);
  if (!charStrings || charStrings->empty()) {
    throw FontFormatException("CFF has no CharStrings");
  }
  table.charStrings = readCffIndex(r, c + toInteger((*charStrings)[0]), false);
  const auto* fdArray = findKey(top, 1236);
  if (!fdArray || fdArray->empty()) {
    // Without a font DICT array the font has one Private DICT, named by the top DICT. It becomes
    // entry 0, the number fdOfGlyph falls back to.
    table.localSubrsPerFd.push_back(privateSubrs(r, c, top, false));
  } else {
    const CffIndex fonts = readCffIndex(r, c + toInteger((*fdArray)[0]), false);
    for (std::int64_t i = 0; i < fonts.count; ++i) {
      const auto [s, e] = cffIndexItemRange(r, fonts, i);
      const CffDict fontDict = parseCffDict(r, s, e);
      // Both lists get an entry for every font DICT, even an empty one, so that a glyph's DICT
      // number indexes them alike.
      table.localSubrsPerFd.push_back(privateSubrs(r, c, fontDict, false));
      table.fdFontMatrices.push_back(matrixOf(fontDict));
    }
  }
  if (const auto* fdSelect = findKey(top, 1237); fdSelect && !fdSelect->empty()) {
    table.fdSelect = readCffFdSelect(r, c + toInteger((*fdSelect)[0]), table.charStrings.count);
  }
  return table;
}

Cff2Table parseCff2Table(std::shared_ptr<const FontByteReader> reader, std::int64_t c) {
  const FontByteReader& r = *reader;
  Cff2Table table;
  table.reader = reader;
  const std::int64_t headerSize = r.readFontUint8(c + 2);
  // CFF2 has no name or string INDEX: the header gives the length of the top DICT, and the global
  // subroutines start right after it.
  const std::int64_t topDictLength = r.readFontUint16(c + 3);
  const std::int64_t topStart = c + headerSize;
  const CffDict top = parseCffDict(r, topStart, topStart + topDictLength);
  table.fontMatrix = matrixOf(top);
  table.globalSubrs = readCffIndex(r, topStart + topDictLength, true);
  const auto* charStrings = findKey(top, 17);
  if (!charStrings || charStrings->empty()) {
    throw FontFormatException("CFF2 has no CharStrings");
  }
  table.charStrings = readCffIndex(r, c + toInteger((*charStrings)[0]), true);
  if (const auto* vstore = findKey(top, 24); vstore && !vstore->empty()) {
    const std::int64_t v = toInteger((*vstore)[0]);
    if (v != 0) {
      // The store is preceded by a 2-byte length, which is skipped.
      table.variationStorePosition = c + v + 2;
      table.defaultVariationStore = std::make_shared<ItemVariationStore>(
          reader, *table.variationStorePosition, std::vector<double>{});
    }
  }
  if (const auto* fdArray = findKey(top, 1236); fdArray && !fdArray->empty()) {
    ItemVariationStore* store = table.defaultVariationStore.get();
    // The lambda borrows the store that the table owns and is used only within this block. With no
    // store the region count is 0, so a blend drops just its n and keeps the default values.
    const std::function<int(std::int64_t)> regionCountOf = [store](std::int64_t vsindex) {
      return store ? store->regionIndexCountOf(vsindex) : 0;
    };
    const CffIndex fonts = readCffIndex(r, c + toInteger((*fdArray)[0]), true);
    for (std::int64_t i = 0; i < fonts.count; ++i) {
      const auto [s, e] = cffIndexItemRange(r, fonts, i);
      const CffDict fontDict = parseCffDict(r, s, e);
      Cff2FontDict entry;
      if (const auto* priv = findKey(fontDict, 18); priv && priv->size() >= 2) {
        const std::int64_t p = c + toInteger((*priv)[1]);
        const CffDict privateDict = parseCffDict(r, p, p + toInteger((*priv)[0]), &regionCountOf);
        if (const auto* subrs = findKey(privateDict, 19); subrs && !subrs->empty()) {
          entry.localSubrs = readCffIndex(r, p + toInteger((*subrs)[0]), true);
        }
        if (const auto* vs = findKey(privateDict, 22); vs && !vs->empty()) {
          entry.defaultVsindex = toInteger(vs->back());
        }
      }
      // Added even when there is no Private DICT, since the position in the list is the DICT
      // number that glyphs refer to.
      table.fontDicts.push_back(entry);
    }
  }
  // With fewer than two font DICTs there is nothing to select, and fdOfGlyph gives 0 when the
  // selection is absent.
  if (const auto* fdSelect = findKey(top, 1237);
      fdSelect && !fdSelect->empty() && table.fontDicts.size() >= 2) {
    table.fdSelect = readCffFdSelect(r, c + toInteger((*fdSelect)[0]), table.charStrings.count);
  }
  return table;
}

namespace {

std::size_t fdOfGlyph(const std::optional<std::vector<std::uint16_t>>& fdSelect,
                      std::int64_t glyph) {
  if (fdSelect && glyph < static_cast<std::int64_t>(fdSelect->size())) {
    return (*fdSelect)[static_cast<std::size_t>(glyph)];
  }
  return 0;
}

}  // namespace

// A glyph number outside the table gives an empty outline rather than an exception. The font
// matrix is not applied here.
GlyphOutline cffGlyphOutline(const CffTable& table, std::int64_t glyph) {
  if (glyph < 0 || glyph >= table.charStrings.count) {
    return {};
  }
  const std::size_t fd = fdOfGlyph(table.fdSelect, glyph);
  std::optional<CffIndex> local;
  if (fd < table.localSubrsPerFd.size()) {
    local = table.localSubrsPerFd[fd];
  }
  CharstringInterpreter interpreter(*table.reader, table.globalSubrs, local);
  const auto [start, end] = cffIndexItemRange(*table.reader, table.charStrings, glyph);
  interpreter.runCharstring(start, end, 0);
  interpreter.closeCharstringPath();
  return GlyphOutline{interpreter.takeSegments(), std::nullopt};
}

GlyphOutline cff2GlyphOutline(const Cff2Table& table, std::int64_t glyph,
                              ItemVariationStore* faceStore) {
  if (glyph < 0 || glyph >= table.charStrings.count) {
    return {};
  }
  const std::size_t fd = fdOfGlyph(table.fdSelect, glyph);
  Cff2FontDict dict;
  if (fd < table.fontDicts.size()) {
    dict = table.fontDicts[fd];
  }
  // The face's store takes precedence over the table's default one. Both can be absent, and then
  // the interpreter gets null.
  ItemVariationStore* store = faceStore ? faceStore : table.defaultVariationStore.get();
  CharstringInterpreter interpreter(*table.reader, table.globalSubrs, dict.localSubrs, true, store,
                                    dict.defaultVsindex);
  const auto [start, end] = cffIndexItemRange(*table.reader, table.charStrings, glyph);
  interpreter.runCharstring(start, end, 0);
  interpreter.closeCharstringPath();
  return GlyphOutline{interpreter.takeSegments(), std::nullopt};
}

// A matrix missing on one side counts as identity, and none on either side gives no matrix, which
// applyFontMatrix takes as nothing to do.
std::optional<FontMatrix> cffFontMatrixForGlyph(const CffTable& table, std::int64_t glyph) {
  const std::size_t fd = fdOfGlyph(table.fdSelect, glyph);
  std::optional<FontMatrix> f;
  if (fd < table.fdFontMatrices.size()) {
    f = table.fdFontMatrices[fd];
  }
  const std::optional<FontMatrix>& t = table.topFontMatrix;
  if (!f) {
    return t;
  }
  if (!t) {
    return f;
  }
  const FontMatrix& p = *f;
  const FontMatrix& q = *t;
  // The product applies the font DICT's matrix first and the top one second. If the first halves
  // and shifts x by 10 and the second doubles and shifts by 3, x becomes x + 23: the first shift
  // is doubled as well, 10 * 2 + 3.
  return FontMatrix{p[0] * q[0] + p[1] * q[2],        p[0] * q[1] + p[1] * q[3],
                    p[2] * q[0] + p[3] * q[2],        p[2] * q[1] + p[3] * q[3],
                    p[4] * q[0] + p[5] * q[2] + q[4], p[4] * q[1] + p[5] * q[3] + q[5]};
}

GlyphOutline applyFontMatrix(GlyphOutline outline, const std::optional<FontMatrix>& matrix,
                             double unitsPerEm) {
  if (!matrix) {
    return outline;
  }
  FontMatrix m;
  for (int i = 0; i < 6; ++i) {
    // The matrix maps to an em of 1, so it is scaled to the face's units. A factor of 0.001
    // becomes 1 at 1000 units per em and 2.048 at 2048.
    m[i] = (*matrix)[i] * unitsPerEm;
  }
  // The usual matrix comes out as identity here, and the outline is returned unchanged. The
  // tolerance is needed because a product such as 0.001 * 1000 may be off by a rounding error.
  if (std::fabs(m[0] - 1) < 1e-9 && std::fabs(m[3] - 1) < 1e-9 && std::fabs(m[1]) < 1e-9 &&
      std::fabs(m[2]) < 1e-9 && std::fabs(m[4]) < 1e-9 && std::fabs(m[5]) < 1e-9) {
    return outline;
  }
  auto map = [&m](double& x, double& y) {
    // Both results are computed before either is stored, because the new y still needs the old x.
    const double nx = m[0] * x + m[2] * y + m[4];
    const double ny = m[1] * x + m[3] * y + m[5];
    x = nx;
    y = ny;
  };
  GlyphOutline result;
  result.segments.reserve(outline.segments.size());
  for (PathSegment segment : outline.segments) {
    if (auto* s = std::get_if<PathMoveTo>(&segment)) {
      map(s->x, s->y);
    } else if (auto* l = std::get_if<PathLineTo>(&segment)) {
      map(l->x, l->y);
    } else if (auto* q = std::get_if<PathQuadTo>(&segment)) {
      // Mapping the control points maps the whole curve, since Bézier curves keep their shape
      // under affine maps.
      map(q->cx, q->cy);
      map(q->x, q->y);
    } else if (auto* c = std::get_if<PathCubicTo>(&segment)) {
      map(c->c1x, c->c1y);
      map(c->c2x, c->c2y);
      map(c->x, c->y);
    }
    result.segments.push_back(segment);
  }
  return result;
}

}  // namespace karvex
