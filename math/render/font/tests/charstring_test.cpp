/*
 * Runs small hand-assembled Type 2 charstrings through CharstringInterpreter and compares the path
 * they draw, as text, with the expected segments. Cs builds the glyph program, Program describes
 * the subroutines and variation store around it, and run() packs both into one buffer, executes
 * the glyph and returns its segments and hint count. failureOf() wraps run() and turns a font
 * format error into its message. Operators that only change the operand stack are observed by
 * drawing what they leave on it.
 */
#include "math/render/font/charstring_interpreter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "math/render/font/cff_table.h"
#include "math/render/font/tests/font_builder.h"

namespace karvex {
namespace {

using test::Bytes;
using test::ByteWriter;

// Charstring assembly: numbers and operator names.
struct Cs {
  Bytes bytes;
  // Values from -107 to 107 take one byte, so 0 becomes 139. Others take the marker 28 and a
  // big-endian 16-bit value, so 400 becomes 28, 1, 144; beyond the int16 range the high bits would
  // be lost.
  Cs& n(int v) {
    if (v >= -107 && v <= 107) {
      bytes.push_back(static_cast<std::uint8_t>(v + 139));
    } else {
      bytes.push_back(28);
      bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return *this;
  }
  Cs& op(int b) {
    bytes.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  Cs& esc(int e) { return op(12).op(e); }
};

enum Op {
  kHstem = 1,
  kVstem = 3,
  kVmoveto = 4,
  kRlineto = 5,
  kHlineto = 6,
  kRrcurveto = 8,
  kCallsubr = 10,
  kReturn = 11,
  kEndchar = 14,
  kVsindex = 15,
  kBlend = 16,
  kHintmask = 19,
  kRmoveto = 21,
  kHmoveto = 22,
  kCallgsubr = 29,
};

// Serialises a CFF INDEX: a 16-bit count, the offset size 4, count + 1 offsets, then the data.
// Offsets start at 1, so items of 4 and 3 bytes give 1, 5, 8. An empty INDEX is the count alone,
// hence the early return.
Bytes indexOf(const std::vector<Bytes>& items) {
  ByteWriter w;
  w.u16(static_cast<std::uint32_t>(items.size()));
  if (items.empty()) {
    return w.bytes;
  }
  w.u8(4);
  std::uint32_t offset = 1;
  w.u32(offset);
  for (const auto& item : items) {
    offset += static_cast<std::uint32_t>(item.size());
    w.u32(offset);
  }
  for (const auto& item : items) {
    w.raw(item);
  }
  return w.bytes;
}

struct Program {
  std::vector<Bytes> globals;
  std::vector<Bytes> locals;
  bool hasLocals = true;
  bool cff2 = false;
  // Not owned: the store must outlive the run() call that uses it.
  ItemVariationStore* store = nullptr;
  Bytes storeBytes;  // placed first, at offset 0
};

struct RunResult {
  std::vector<std::string> segments;
  int hints = 0;
};

// Each position is taken just before its block is appended. The glyph goes last, so a truncated
// charstring reads past the end of the whole buffer instead of into other data. Locals are written
// in either case; hasLocals only decides whether the interpreter is given them.
RunResult run(const Program& p, const Cs& glyph) {
  Bytes data = p.storeBytes;
  const std::int64_t globalPos = static_cast<std::int64_t>(data.size());
  const Bytes g = indexOf(p.globals);
  data.insert(data.end(), g.begin(), g.end());
  const std::int64_t localPos = static_cast<std::int64_t>(data.size());
  const Bytes l = indexOf(p.locals);
  data.insert(data.end(), l.begin(), l.end());
  const std::int64_t start = static_cast<std::int64_t>(data.size());
  data.insert(data.end(), glyph.bytes.begin(), glyph.bytes.end());
  const FontByteReader reader(data);
  std::optional<CffIndex> locals;
  if (p.hasLocals) {
    locals = readCffIndex(reader, localPos, false);
  }
  CharstringInterpreter interpreter(reader, readCffIndex(reader, globalPos, false), locals, p.cff2,
                                    p.store);
  interpreter.runCharstring(start, static_cast<std::int64_t>(data.size()), 0);
  // Closes the last contour of charstrings that stop without endchar. After endchar it adds no
  // second Z, as the expected paths show.
  interpreter.closeCharstringPath();
  RunResult result;
  for (const auto& s : interpreter.segments()) {
    result.segments.push_back(pathSegmentText(s));
  }
  result.hints = interpreter.hintCount();
  return result;
}

using Segs = std::vector<std::string>;

// Only FontFormatException is caught. The std::out_of_range of a missing operand would escape, so
// tests for that call run() directly.
std::string failureOf(const Program& p, const Cs& glyph) {
  try {
    run(p, glyph);
  } catch (const FontFormatException& e) {
    return e.message();
  }
  return "no failure";
}

TEST(Charstring, WidthIsDroppedOnceAndMovesCloseContours) {
  Cs cs;
  // Three operands for rmoveto make the first, 50, the width. The second rmoveto also has three,
  // but the width is settled by then, so it uses the first two: 40 + 1 and 20 + 2 give M41,22, and
  // the 3 is ignored.
  cs.n(50).n(10).n(20).op(kRmoveto).n(30).n(0).op(kRlineto).n(1).n(2).n(3).op(kRmoveto).op(
      kEndchar);
  EXPECT_EQ(run({}, cs).segments, (Segs{"M10.0,20.0", "L40.0,20.0", "Z", "M41.0,22.0", "Z"}));
  // hmoveto and vmoveto take a width with two operands.
  Cs hv;
  hv.n(99).n(5).op(kHmoveto).n(7).op(kVmoveto).op(kEndchar);
  EXPECT_EQ(run({}, hv).segments, (Segs{"M5.0,0.0", "Z", "M5.0,7.0", "Z"}));
  // In CFF2 mode nothing is taken as a width.
  Program cff2;
  cff2.cff2 = true;
  Cs three;
  three.n(1).n(2).n(3).op(kRmoveto);
  EXPECT_EQ(run(cff2, three).segments, (Segs{"M1.0,2.0", "Z"}));
}

TEST(Charstring, HintsAndMaskBytes) {
  // hstem with 5 operands: the first is the width, 2 hints; hintmask then skips one byte
  // (0xFF would otherwise start a 5-byte number).
  Cs one;
  one.n(40).n(0).n(10).n(20).n(10).op(kHstem).op(kHintmask).op(0xFF).n(0).n(0).op(kRmoveto).op(
      kEndchar);
  RunResult r = run({}, one);
  EXPECT_EQ(r.hints, 2);
  EXPECT_EQ(r.segments, (Segs{"M0.0,0.0", "Z"}));
  // 9 hints (the last two as the implicit vstem of hintmask): two mask bytes.
  Cs nine;
  // Fourteen operands are an even number, so no width is taken and hstem counts 7 hints; the 4
  // operands before hintmask add 2. The mask has one bit per hint, rounded up to whole bytes, so 9
  // hints need 2.
  for (int i = 0; i < 14; ++i) {
    nine.n(i);
  }
  nine.op(kHstem);
  nine.n(1).n(2).n(3).n(4).op(kHintmask).op(0xFF).op(0xFF).n(5).n(6).op(kRmoveto).op(kEndchar);
  r = run({}, nine);
  EXPECT_EQ(r.hints, 9);
  EXPECT_EQ(r.segments, (Segs{"M5.0,6.0", "Z"}));
}

TEST(Charstring, SubroutinesWithBias) {
  Program p;
  // Type 2 adds a bias that depends on the subroutine count: 1131 for 1500 entries, 107 below
  // 1240. So -1131 reaches local 0 and -107 reaches global 0, while 400 + 1131 = 1531 lies past
  // the last local and that call draws nothing.
  p.locals.assign(1500, Cs().op(kReturn).bytes);
  p.locals[0] = Cs().n(100).n(0).op(kRlineto).op(kReturn).bytes;
  p.globals = {Cs().n(0).n(50).op(kRlineto).op(kReturn).bytes};
  Cs cs;
  cs.n(0).n(0).op(kRmoveto).n(-1131).op(kCallsubr).n(-107).op(kCallgsubr).n(400).op(kCallsubr);
  cs.n(10).n(10).op(kRlineto).op(kEndchar);
  EXPECT_EQ(run(p, cs).segments,
            (Segs{"M0.0,0.0", "L100.0,0.0", "L100.0,50.0", "L110.0,60.0", "Z"}));
  // Without local subroutines a callsubr only pops its number.
  p.hasLocals = false;
  EXPECT_EQ(run(p, cs).segments, (Segs{"M0.0,0.0", "L0.0,50.0", "L10.0,60.0", "Z"}));
  // endchar inside a subroutine ends the glyph.
  Program e;
  e.globals = {Cs().n(5).n(0).op(kRlineto).op(kEndchar).bytes};
  Cs ec;
  ec.n(0).n(0).op(kRmoveto).n(-107).op(kCallgsubr).n(9).n(9).op(kRlineto);
  EXPECT_EQ(run(e, ec).segments, (Segs{"M0.0,0.0", "L5.0,0.0", "Z"}));
  // return at depth 0 ends the charstring; a call with an empty stack ends its level.
  Cs ret;
  ret.n(0).n(0).op(kRmoveto).op(kCallgsubr).n(9).n(9).op(kRlineto);
  EXPECT_EQ(run(e, ret).segments, (Segs{"M0.0,0.0", "Z"}));
}

TEST(Charstring, LimitsAndErrors) {
  Program self;
  self.globals = {Cs().n(-107).op(kCallgsubr).bytes};
  EXPECT_EQ(failureOf(self, Cs().n(-107).op(kCallgsubr)), "CFF subroutines too deep");
  Cs longer;
  // Byte 139 is the number 0, so this only pushes operands; 65536 bytes is the longest length
  // accepted.
  longer.bytes.assign(0x10001, 139);
  EXPECT_EQ(failureOf({}, longer), "CFF charstring too long");
  Cs exact;
  exact.bytes.assign(0x10000, 139);
  EXPECT_EQ(failureOf({}, exact), "no failure");
  EXPECT_THROW(run({}, Cs().n(1).op(kRmoveto)), std::out_of_range);
  EXPECT_THROW(run({}, Cs().op(kHmoveto)), std::out_of_range);
  // A truncated number fails with the reader's message.
  Cs cut;
  cut.op(28).op(1);
  EXPECT_EQ(failureOf({}, cut).rfind("Read of 2 bytes at", 0), 0u);
}

TEST(Charstring, ArithmeticAndStackOperators) {
  struct Case {
    const char* name;
    Cs ops;  // leaves operands for hlineto after a move to the origin
    Segs lines;
  };
  // hlineto alternates horizontal and vertical lines, so each stack value shows up as one step.
  // Rolling 10 20 30 by 1 gives 30 10 20, drawn as x 30, y 10, x 50. The cases also pin the
  // fallbacks: random yields 0.5, while division by zero, the root of a negative number and a get
  // from index 40 yield 0. ifelse leaves 2 because 5 is greater than 3.
  std::vector<Case> cases = {
      {"roll 1",
       Cs().n(10).n(20).n(30).n(3).n(1).esc(30),
       {"L30.0,0.0", "L30.0,10.0", "L50.0,10.0"}},
      {"roll -1",
       Cs().n(10).n(20).n(30).n(3).n(-1).esc(30),
       {"L20.0,0.0", "L20.0,30.0", "L30.0,30.0"}},
      {"random mul", Cs().esc(23).n(10).esc(24), {"L5.0,0.0"}},
      {"div by 0", Cs().n(4).n(0).esc(12).n(8).n(2).esc(12), {"L0.0,0.0", "L0.0,4.0"}},
      {"sqrt", Cs().n(16).esc(26).n(-4).esc(26), {"L4.0,0.0", "L4.0,0.0"}},
      {"put get", Cs().n(7).n(3).esc(20).n(3).esc(21).n(40).esc(21), {"L7.0,0.0", "L7.0,0.0"}},
      {"ifelse", Cs().n(1).n(2).n(5).n(3).esc(22), {"L2.0,0.0"}},
      {"index dup exch",
       Cs().n(1).n(2).n(1).esc(29).esc(27).n(9).esc(28),
       {"L1.0,0.0", "L1.0,2.0", "L2.0,2.0", "L2.0,11.0", "L3.0,11.0"}},
      {"and or not eq",
       Cs().n(1).n(0).esc(3).n(1).n(0).esc(4).n(0).esc(5).n(3).n(3).esc(15),
       {"L0.0,0.0", "L0.0,1.0", "L1.0,1.0", "L1.0,2.0"}},
      {"drop abs neg sub add",
       Cs().n(5).n(6).esc(18).n(-3).esc(9).esc(14).n(2).esc(11).n(1).esc(10),
       {"L5.0,0.0", "L5.0,-4.0"}},
      {"pops from an empty stack give 0", Cs().esc(10), {"L0.0,0.0"}},
      {"vsindex in CFF mode clears", Cs().n(1).n(2).op(kVsindex), {}},
  };
  for (auto& c : cases) {
    Cs cs;
    cs.n(0).n(0).op(kRmoveto);
    cs.bytes.insert(cs.bytes.end(), c.ops.bytes.begin(), c.ops.bytes.end());
    cs.op(kHlineto).op(kEndchar);
    Segs expected = {"M0.0,0.0"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("Z");
    EXPECT_EQ(run({}, cs).segments, expected) << c.name;
  }
}

TEST(Charstring, CurvesAndFlex) {
  struct Case {
    const char* name;
    Cs ops;
    Segs curves;
  };
  // Operands are relative steps, so the expected points are running sums. The seventh operand of
  // rrcurveto and the flex depth of 50 change nothing. The five pairs of flex1 sum to dx 50, dy 1;
  // the larger dx makes the last operand horizontal and y returns to its start, giving 60,0.
  std::vector<Case> cases = {
      {"rrcurveto",
       Cs().n(1).n(2).n(3).n(4).n(5).n(6).n(7).op(kRrcurveto),
       {"C1.0,2.0 4.0,6.0 9.0,12.0"}},
      {"hvcurveto with final",
       Cs().n(10).n(5).n(5).n(10).n(3).op(31),
       {"C10.0,0.0 15.0,5.0 18.0,15.0"}},
      {"vvcurveto odd", Cs().n(2).n(10).n(5).n(5).n(10).op(26), {"C2.0,10.0 7.0,15.0 7.0,25.0"}},
      {"rcurveline",
       Cs().n(1).n(1).n(1).n(1).n(1).n(1).n(5).n(0).op(24),
       {"C1.0,1.0 2.0,2.0 3.0,3.0", "L8.0,3.0"}},
      {"flex",
       Cs().n(10).n(0).n(10).n(5).n(10).n(0).n(10).n(0).n(10).n(-5).n(10).n(0).n(50).esc(35),
       {"C10.0,0.0 20.0,5.0 30.0,5.0", "C40.0,5.0 50.0,0.0 60.0,0.0"}},
      {"hflex",
       Cs().n(10).n(10).n(5).n(10).n(10).n(10).n(10).esc(34),
       {"C10.0,0.0 20.0,5.0 30.0,5.0", "C40.0,5.0 50.0,0.0 60.0,0.0"}},
      {"flex1 horizontal",
       Cs().n(10).n(1).n(10).n(1).n(10).n(1).n(10).n(-1).n(10).n(-1).n(10).esc(37),
       {"C10.0,1.0 20.0,2.0 30.0,3.0", "C40.0,2.0 50.0,1.0 60.0,0.0"}},
      {"flex with too few operands", Cs().n(1).n(2).esc(35), {}},
  };
  for (auto& c : cases) {
    Cs cs;
    cs.n(0).n(0).op(kRmoveto);
    cs.bytes.insert(cs.bytes.end(), c.ops.bytes.begin(), c.ops.bytes.end());
    cs.op(kEndchar);
    Segs expected = {"M0.0,0.0"};
    expected.insert(expected.end(), c.curves.begin(), c.curves.end());
    expected.push_back("Z");
    EXPECT_EQ(run({}, cs).segments, expected) << c.name;
  }
}

// A store with one axis, one region (0, 1, 1) and one ItemVariationData using that region.
Bytes oneRegionStore() {
  // The header takes 2 + 4 + 2 + 4 = 12 bytes, so the region list starts at 12; that list takes
  // 10, which puts the data at 22. The offsets must follow any change in size. 16384 is 1.0 in
  // F2Dot14.
  ByteWriter w;
  w.u16(1).u32(12).u16(1).u32(22);
  w.u16(1).u16(1).i16(0).i16(16384).i16(16384);  // region list at 12
  w.u16(0).u16(0).u16(1).u16(0);                 // item variation data at 22
  return w.bytes;
}

TEST(Charstring, Blend) {
  const Bytes storeBytes = oneRegionStore();
  const auto reader = std::make_shared<FontByteReader>(storeBytes);
  ItemVariationStore atHalf(reader, 0, {0.5});
  ItemVariationStore atDefault(reader, 0, {});
  EXPECT_DOUBLE_EQ(atHalf.regionScalar(0), 0.5);
  Cs cs;
  // One region means one delta per value: 100 + 20 * 0.5 = 110. With no coordinates the delta
  // contributes nothing and 100 remains.
  cs.n(100).n(20).n(1).op(kBlend).op(kHmoveto);
  Program p;
  p.cff2 = true;
  p.storeBytes = storeBytes;
  p.store = &atHalf;
  EXPECT_EQ(run(p, cs).segments, (Segs{"M110.0,0.0", "Z"}));
  p.store = &atDefault;
  EXPECT_EQ(run(p, cs).segments, (Segs{"M100.0,0.0", "Z"}));
  // Without a store there are no deltas: "100 1 blend" leaves 100.
  p.store = nullptr;
  EXPECT_EQ(run(p, Cs().n(100).n(1).op(kBlend).op(kHmoveto)).segments, (Segs{"M100.0,0.0", "Z"}));
  // A count larger than the stack clears it.
  EXPECT_THROW(run(p, Cs().n(100).n(5).op(kBlend).op(kHmoveto)), std::out_of_range);
}

}  // namespace
}  // namespace karvex
