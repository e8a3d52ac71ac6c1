/*
 * Runs a Type 2 glyph program as a stack machine and collects absolute path segments.
 * runCharstring decodes bytes, pushes numbers and dispatches operators; subroutine calls re-enter
 * it through callSubroutine, and two-byte operators go to escape. Stack, pen position, hint count
 * and token count are members, so a subroutine goes on exactly where its caller stood. Path
 * operators read the stack from the bottom and then clear it, while arithmetic works from the top.
 * Run the charstring, then closeCharstringPath, then take the segments.
 */
#include "math/render/font/charstring_interpreter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace karvex {

namespace {

constexpr int kMaxDepth = 10;
constexpr std::int64_t kMaxTokens = 0x10000;

// Cuts an operand toward zero and clamps it at two billion either way, since casting an
// out-of-range double is undefined. NaN fails both comparisons and becomes 0.
std::int64_t truncateOperand(double v) {
  if (!(v > -2.0e9 && v < 2.0e9)) {  // NaN and huge values
    return v > 0 ? 2000000000 : (v < 0 ? -2000000000 : 0);
  }
  return static_cast<std::int64_t>(v);
}

// Charstrings store subroutine numbers shifted down by this bias. With 100 subroutines it is 107,
// so operand -107 calls item 0 and -8 calls item 99.
std::int64_t subroutineBias(std::int64_t count) {
  if (count < 1240) {
    return 107;
  }
  if (count < 33900) {
    return 1131;
  }
  return 32768;
}

}  // namespace

// The reader and the variation store are not owned and must outlive the interpreter. CFF2
// charstrings carry no width, so widthDone_ starts true for them.
CharstringInterpreter::CharstringInterpreter(const FontByteReader& reader,
                                             const CffIndex& globalSubrs,
                                             std::optional<CffIndex> localSubrs, bool cff2,
                                             ItemVariationStore* variationStore,
                                             std::int64_t vsindex)
    : reader_(reader),
      globalSubrs_(globalSubrs),
      localSubrs_(std::move(localSubrs)),
      cff2_(cff2),
      variationStore_(variationStore),
      vsindex_(cff2 ? vsindex : 0),
      widthDone_(cff2) {}

// An empty stack yields 0, so the arithmetic in escape needs no depth checks.
double CharstringInterpreter::pop() {
  if (stack_.empty()) {
    return 0;
  }
  const double v = stack_.back();
  stack_.pop_back();
  return v;
}

// Closes the contour before it; the last contour has no following move and is left to
// closeCharstringPath.
void CharstringInterpreter::moveTo(double x, double y) {
  if (contourOpen_) {
    segments_.push_back(PathClose{});
  }
  x_ = x;
  y_ = y;
  segments_.push_back(PathMoveTo{x, y});
  contourOpen_ = true;
}

void CharstringInterpreter::lineTo(double x, double y) {
  x_ = x;
  y_ = y;
  segments_.push_back(PathLineTo{x, y});
}

void CharstringInterpreter::curveTo(double c1x, double c1y, double c2x, double c2y, double x,
                                    double y) {
  segments_.push_back(PathCubicTo{c1x, c1y, c2x, c2y, x, y});
  x_ = x;
  y_ = y;
}

// The width, if present, lies at the bottom of the stack at the first stem, mask, move or endchar
// operator, which shows as one operand too many. It has to go before the operator reads stack_[0];
// later calls do nothing.
void CharstringInterpreter::takeWidth(bool hasWidth) {
  if (widthDone_) {
    return;
  }
  widthDone_ = true;
  if (hasWidth && !stack_.empty()) {
    stack_.erase(stack_.begin());
  }
}

void CharstringInterpreter::closeCharstringPath() {
  if (contourOpen_) {
    segments_.push_back(PathClose{});
  }
  contourOpen_ = false;
}

// Returns false when the call ends the current level (empty stack).
bool CharstringInterpreter::callSubroutine(const std::optional<CffIndex>& index, int depth) {
  if (stack_.empty()) {
    return false;
  }
  // Popped before the checks, so a missing index or an out-of-range number skips the call but
  // still uses up its operand.
  const std::int64_t i = truncateOperand(pop());
  if (!index) {
    return true;
  }
  const std::int64_t n = i + subroutineBias(index->count);
  if (n >= 0 && n < index->count) {
    const auto [start, end] = cffIndexItemRange(reader_, *index, n);
    runCharstring(start, end, depth + 1);
  }
  return true;
}

// Turns n defaults and their deltas into n values. From base up lie the n defaults, then k deltas
// for each in turn. With k = 2, n = 1, stack 100 10 20 and scalars 0.5 and 0, base is 3 - 3 * 1 =
// 0 and the result is 100 + 0.5 * 10 = 105. Operands below base stay, so several blends can build
// up one operator's arguments.
void CharstringInterpreter::blend() {
  if (stack_.empty()) {
    return;
  }
  const std::int64_t n = truncateOperand(pop());
  const std::int64_t k = variationStore_ ? variationStore_->regionIndexCountOf(vsindex_) : 0;
  const std::int64_t base = static_cast<std::int64_t>(stack_.size()) - (k + 1) * n;
  if (n < 0 || base < 0) {
    stack_.clear();
    return;
  }
  if (k > 0) {
    const std::vector<double>& s = variationStore_->vsindexScalars(vsindex_);
    for (std::int64_t j = 0; j < n; ++j) {
      double value = stack_[base + j];
      for (std::int64_t r = 0; r < k; ++r) {
        if (s[r] != 0) {
          value += s[r] * stack_[base + n + k * j + r];
        }
      }
      stack_[base + j] = value;
    }
  }
  // Cuts off the deltas. Without a store k is 0, the size stays the same and the defaults stand.
  stack_.resize(static_cast<std::size_t>(base + n));
}

void CharstringInterpreter::alternatingCurves(bool vertical) {
  const std::size_t count = stack_.size();
  std::size_t i = 0;
  while (i + 4 <= count) {
    // A curve normally ends at right angles to its start. When exactly five operands are left, the
    // fifth moves the end off that axis: with 9 operands the first curve gets 0 and the second
    // uses stack_[8].
    const double df = (count - i == 5) ? stack_[i + 4] : 0;
    if (vertical) {
      const double c1x = x_, c1y = y_ + stack_[i];
      const double c2x = c1x + stack_[i + 1], c2y = c1y + stack_[i + 2];
      curveTo(c1x, c1y, c2x, c2y, c2x + stack_[i + 3], c2y + df);
    } else {
      const double c1x = x_ + stack_[i], c1y = y_;
      const double c2x = c1x + stack_[i + 1], c2y = c1y + stack_[i + 2];
      curveTo(c1x, c1y, c2x, c2y, c2x + df, c2y + stack_[i + 3]);
    }
    vertical = !vertical;
    i += 4;
  }
}

void CharstringInterpreter::escape(int op) {
  switch (op) {
    case 3: {  // and
      // Declarators are initialised left to right, so b is the top operand and a the one below, an
      // order that sub, div and ifelse depend on.
      const double b = pop(), a = pop();
      push(a != 0 && b != 0 ? 1 : 0);
      return;
    }
    case 4: {  // or
      const double b = pop(), a = pop();
      push(a != 0 || b != 0 ? 1 : 0);
      return;
    }
    case 5:  // not
      push(pop() == 0 ? 1 : 0);
      return;
    case 9:  // abs
      push(std::fabs(pop()));
      return;
    case 10: {  // add
      const double b = pop(), a = pop();
      push(a + b);
      return;
    }
    case 11: {  // sub
      const double b = pop(), a = pop();
      push(a - b);
      return;
    }
    case 12: {  // div
      const double b = pop(), a = pop();
      push(b == 0 ? 0 : a / b);
      return;
    }
    case 14:  // neg
      push(-pop());
      return;
    case 15: {  // eq
      const double b = pop(), a = pop();
      push(a == b ? 1 : 0);
      return;
    }
    case 18:  // drop
      if (!stack_.empty()) {
        stack_.pop_back();
      }
      return;
    case 20: {  // put
      const std::int64_t i = truncateOperand(pop());
      const double v = pop();
      if (i >= 0 && i < 32) {
        transient_[i] = v;
      }
      return;
    }
    case 21: {  // get
      const std::int64_t i = truncateOperand(pop());
      push(i >= 0 && i < 32 ? transient_[i] : 0);
      return;
    }
    case 22: {  // ifelse
      const double t = pop(), r = pop(), q = pop(), p = pop();
      push(r <= t ? p : q);
      return;
    }
    case 23:  // random
      push(0.5);
      return;
    case 24: {  // mul
      const double b = pop(), a = pop();
      push(a * b);
      return;
    }
    case 26: {  // sqrt
      const double a = pop();
      double r = 0;
      if (a > 0) {
        r = a;
        // Newton steps starting from a itself: for 9 they go 9, 5, 3.4 and close in on 3. Zero and
        // negative operands skip the loop and give 0.
        for (int i = 0; i < 30; ++i) {
          r = (r + a / r) * 0.5;
        }
      }
      push(r);
      return;
    }
    case 27: {  // dup
      const double a = pop();
      push(a);
      push(a);
      return;
    }
    case 28: {  // exch
      const double b = pop(), a = pop();
      push(b);
      push(a);
      return;
    }
    case 29: {  // index
      std::int64_t i = truncateOperand(pop());
      if (i < 0) {
        i = 0;
      }
      const std::int64_t n = static_cast<std::int64_t>(stack_.size());
      push(i < n ? stack_[n - 1 - i] : 0);
      return;
    }
    case 30: {  // roll
      const std::int64_t j = truncateOperand(pop());
      const std::int64_t n = truncateOperand(pop());
      if (n >= 1 && static_cast<std::int64_t>(stack_.size()) >= n) {
        // Brings j into 0 to n - 1, as % keeps a negative sign. For a b c, j = 1 gives c a b, and
        // j = -1 gives shift 2 and b c a.
        const std::int64_t shift = ((j % n) + n) % n;
        auto first = stack_.end() - n;
        std::rotate(first, stack_.end() - shift, stack_.end());
      }
      return;
    }
    case 34: {  // hflex
      if (stack_.size() >= 7) {
        const double* d = stack_.data();
        // Saved because the first curveTo moves y_, while the second curve must end level with the
        // start.
        const double y0 = y_;
        const double c1x = x_ + d[0], c1y = y_;
        const double c2x = c1x + d[1], c2y = c1y + d[2];
        const double p1x = c2x + d[3], p1y = c2y;
        curveTo(c1x, c1y, c2x, c2y, p1x, p1y);
        const double c3x = p1x + d[4], c3y = p1y;
        const double c4x = c3x + d[5], c4y = y0;
        curveTo(c3x, c3y, c4x, c4y, c4x + d[6], y0);
      }
      stack_.clear();
      return;
    }
    case 35: {  // flex
      // Twelve operands make two full curves, the second starting where the first left the pen. A
      // thirteenth, the flex depth, goes unread.
      if (stack_.size() >= 12) {
        const double* d = stack_.data();
        for (int c = 0; c < 2; ++c) {
          const double* e = d + 6 * c;
          const double c1x = x_ + e[0], c1y = y_ + e[1];
          const double c2x = c1x + e[2], c2y = c1y + e[3];
          curveTo(c1x, c1y, c2x, c2y, c2x + e[4], c2y + e[5]);
        }
      }
      stack_.clear();
      return;
    }
    case 36: {  // hflex1
      if (stack_.size() >= 9) {
        const double* d = stack_.data();
        const double y0 = y_;
        const double c1x = x_ + d[0], c1y = y_ + d[1];
        const double c2x = c1x + d[2], c2y = c1y + d[3];
        const double p1x = c2x + d[4], p1y = c2y;
        curveTo(c1x, c1y, c2x, c2y, p1x, p1y);
        const double c3x = p1x + d[5], c3y = p1y;
        const double c4x = c3x + d[6], c4y = c3y + d[7];
        curveTo(c3x, c3y, c4x, c4y, c4x + d[8], y0);
      }
      stack_.clear();
      return;
    }
    case 37: {  // flex1
      if (stack_.size() >= 11) {
        const double* d = stack_.data();
        const double x0 = x_, y0 = y_;
        const double c1x = x_ + d[0], c1y = y_ + d[1];
        const double c2x = c1x + d[2], c2y = c1y + d[3];
        const double p1x = c2x + d[4], p1y = c2y + d[5];
        const double c3x = p1x + d[6], c3y = p1y + d[7];
        const double c4x = c3x + d[8], c4y = c3y + d[9];
        // The last operand runs along the axis with the larger total move, and the other
        // coordinate returns to its start: dx = 40, dy = 3 ends at (c4x + d[10], y0). Equal sizes
        // take the vertical branch.
        const double dx = c4x - x0, dy = c4y - y0;
        double ex, ey;
        if (std::fabs(dx) > std::fabs(dy)) {
          ex = c4x + d[10];
          ey = y0;
        } else {
          ex = x0;
          ey = c4y + d[10];
        }
        curveTo(c1x, c1y, c2x, c2y, p1x, p1y);
        curveTo(c3x, c3y, c4x, c4y, ex, ey);
      }
      stack_.clear();
      return;
    }
    default:
      stack_.clear();
      return;
  }
}

// Nested calls arrive with depth + 1, so the depth check stops a subroutine that calls itself.
void CharstringInterpreter::runCharstring(std::int64_t start, std::int64_t end, int depth) {
  if (depth > kMaxDepth) {
    throw FontFormatException("CFF subroutines too deep");
  }
  std::int64_t pos = start;
  while (pos < end && !ended_) {
    // Counted across all nested levels, so subroutines that fan out into many calls meet the same
    // limit.
    if (++tokenCount_ > kMaxTokens) {
      throw FontFormatException("CFF charstring too long");
    }
    const std::uint32_t b = reader_.readFontUint8(pos);
    if (b == 28) {
      push(reader_.readFontInt16(pos + 1));
      pos += 3;
      continue;
    }
    // One-byte integers: 32 gives -107, 139 gives 0 and 246 gives 107.
    if (b >= 32 && b <= 246) {
      push(static_cast<double>(b) - 139);
      pos += 1;
      continue;
    }
    // Two-byte integers go on from there: 247 0 gives 108, and 250 255 gives 3 * 256 + 255 + 108 =
    // 1131. The next range mirrors them down to -1131.
    if (b >= 247 && b <= 250) {
      push((static_cast<double>(b) - 247) * 256 + reader_.readFontUint8(pos + 1) + 108);
      pos += 2;
      continue;
    }
    if (b >= 251 && b <= 254) {
      push(-(static_cast<double>(b) - 251) * 256 - reader_.readFontUint8(pos + 1) - 108);
      pos += 2;
      continue;
    }
    if (b == 255) {
      push(reader_.readFontInt32(pos + 1) / 65536.0);
      pos += 5;
      continue;
    }
    pos += 1;
    const std::size_t count = stack_.size();
    switch (b) {
      case 1:
      case 3:
      case 18:
      case 23:  // hstem, vstem, hstemhm, vstemhm
        takeWidth(count % 2 == 1);
        hintCount_ += static_cast<int>(std::min<std::size_t>(stack_.size() / 2, 0x10000));
        stack_.clear();
        break;
      case 19:
      case 20: {  // hintmask, cntrmask
        // Operands still on the stack here are stems without an operator of their own and must be
        // counted first. The mask holds one bit per hint in whole bytes, so 9 hints skip (9 + 7) /
        // 8 = 2 bytes; with a wrong count, mask bytes would run as operators.
        takeWidth(count % 2 == 1);
        hintCount_ += static_cast<int>(std::min<std::size_t>(stack_.size() / 2, 0x10000));
        stack_.clear();
        pos += (static_cast<std::int64_t>(hintCount_) + 7) / 8;
        break;
      }
      case 21:  // rmoveto
        takeWidth(count > 2);
        if (stack_.size() < 2) {
          throw std::out_of_range("rmoveto needs two operands");
        }
        moveTo(x_ + stack_[0], y_ + stack_[1]);
        stack_.clear();
        break;
      case 22:  // hmoveto
        takeWidth(count > 1);
        if (stack_.empty()) {
          throw std::out_of_range("hmoveto needs an operand");
        }
        moveTo(x_ + stack_[0], y_);
        stack_.clear();
        break;
      case 4:  // vmoveto
        takeWidth(count > 1);
        if (stack_.empty()) {
          throw std::out_of_range("vmoveto needs an operand");
        }
        moveTo(x_, y_ + stack_[0]);
        stack_.clear();
        break;
      case 5:  // rlineto
        for (std::size_t i = 0; i + 2 <= count; i += 2) {
          lineTo(x_ + stack_[i], y_ + stack_[i + 1]);
        }
        stack_.clear();
        break;
      case 6:
      case 7: {  // hlineto, vlineto
        bool horizontal = b == 6;
        for (std::size_t i = 0; i < count; ++i) {
          if (horizontal) {
            lineTo(x_ + stack_[i], y_);
          } else {
            lineTo(x_, y_ + stack_[i]);
          }
          horizontal = !horizontal;
        }
        stack_.clear();
        break;
      }
      case 8:  // rrcurveto
        for (std::size_t i = 0; i + 6 <= count; i += 6) {
          const double c1x = x_ + stack_[i], c1y = y_ + stack_[i + 1];
          const double c2x = c1x + stack_[i + 2], c2y = c1y + stack_[i + 3];
          curveTo(c1x, c1y, c2x, c2y, c2x + stack_[i + 4], c2y + stack_[i + 5]);
        }
        stack_.clear();
        break;
      case 24: {  // rcurveline
        std::size_t i = 0;
        // Takes curves while two operands remain for the line: 14 operands give curves at 0 and 6
        // and a line at 12. The unsigned subtraction cannot wrap, as i grows by 6 only when at
        // least 8 are left.
        for (; count - i >= 8; i += 6) {
          const double c1x = x_ + stack_[i], c1y = y_ + stack_[i + 1];
          const double c2x = c1x + stack_[i + 2], c2y = c1y + stack_[i + 3];
          curveTo(c1x, c1y, c2x, c2y, c2x + stack_[i + 4], c2y + stack_[i + 5]);
        }
        if (i + 2 <= count) {
          lineTo(x_ + stack_[i], y_ + stack_[i + 1]);
        }
        stack_.clear();
        break;
      }
      case 25: {  // rlinecurve
        std::size_t i = 0;
        // Takes lines while six operands remain for the curve: 10 operands give lines at 0 and 2
        // and a curve at 4.
        for (; count - i >= 8; i += 2) {
          lineTo(x_ + stack_[i], y_ + stack_[i + 1]);
        }
        if (i + 6 <= count) {
          const double c1x = x_ + stack_[i], c1y = y_ + stack_[i + 1];
          const double c2x = c1x + stack_[i + 2], c2y = c1y + stack_[i + 3];
          curveTo(c1x, c1y, c2x, c2y, c2x + stack_[i + 4], c2y + stack_[i + 5]);
        }
        stack_.clear();
        break;
      }
      case 26: {  // vvcurveto
        std::size_t i = 0;
        // These curves start and end vertically. An odd count means a leading sideways offset that
        // bends the start of the first curve alone, hence the reset in the loop. hhcurveto does
        // the same with the axes swapped.
        double dx1 = 0;
        if (count % 2 == 1) {
          dx1 = stack_[0];
          i = 1;
        }
        for (; i + 4 <= count; i += 4) {
          const double c1x = x_ + dx1, c1y = y_ + stack_[i];
          const double c2x = c1x + stack_[i + 1], c2y = c1y + stack_[i + 2];
          curveTo(c1x, c1y, c2x, c2y, c2x, c2y + stack_[i + 3]);
          dx1 = 0;
        }
        stack_.clear();
        break;
      }
      case 27: {  // hhcurveto
        std::size_t i = 0;
        double dy1 = 0;
        if (count % 2 == 1) {
          dy1 = stack_[0];
          i = 1;
        }
        for (; i + 4 <= count; i += 4) {
          const double c1x = x_ + stack_[i], c1y = y_ + dy1;
          const double c2x = c1x + stack_[i + 1], c2y = c1y + stack_[i + 2];
          curveTo(c1x, c1y, c2x, c2y, c2x + stack_[i + 3], c2y);
          dy1 = 0;
        }
        stack_.clear();
        break;
      }
      case 30:  // vhcurveto
        alternatingCurves(true);
        stack_.clear();
        break;
      case 31:  // hvcurveto
        alternatingCurves(false);
        stack_.clear();
        break;
      case 10:  // callsubr
        // False means there was no operand to call with; this level then ends as if by return.
        if (!callSubroutine(localSubrs_, depth)) {
          return;
        }
        break;
      case 29:  // callgsubr
        if (!callSubroutine(globalSubrs_, depth)) {
          return;
        }
        break;
      case 11:  // return
        return;
      case 14:  // endchar
        takeWidth(count % 2 == 1);
        stack_.clear();
        // Ends the nested levels too, as each loop tests ended_ once its call is back.
        ended_ = true;
        break;
      case 15:  // vsindex
        // Has to precede the blends it governs, since blend takes the region count and scalars
        // from vsindex_.
        if (cff2_) {
          vsindex_ = truncateOperand(pop());
        }
        stack_.clear();
        break;
      case 16:  // blend
        if (cff2_) {
          // The blended values stay on the stack as arguments for the next operator, so nothing is
          // cleared here.
          blend();
        } else {
          stack_.clear();
        }
        break;
      case 12: {
        const int e = static_cast<int>(reader_.readFontUint8(pos));
        pos += 1;
        escape(e);
        break;
      }
      default:
        stack_.clear();
        break;
    }
  }
}

}  // namespace karvex
