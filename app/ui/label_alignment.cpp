/*
 * Turns a label's leading or trailing alignment into an absolute left or right one that follows
 * the label's layout direction. One shared event filter redoes this when a label is polished or
 * its direction changes, with the chosen side remembered in dynamic properties on the label
 * itself.
 */
#include "app/ui/label_alignment.h"

#include <QEvent>
#include <QLabel>

namespace lumora {
namespace {

constexpr char kSide[] = "lumoraLineSide";          // 1: start, 2: end
constexpr char kApplied[] = "lumoraLineSideAlign";  // the alignment last set here

void applyLineSide(QLabel* label) {
  const Qt::Alignment current = label->alignment();
  const QVariant applied = label->property(kApplied);
  int side = 0;
  // If the alignment is still the one set here, the stored side counts, because an absolute
  // alignment no longer tells start from end. Otherwise the caller has changed it and the side is
  // read afresh.
  if (applied.isValid() && Qt::Alignment(applied.toInt()) == current) {
    side = label->property(kSide).toInt();
  } else if (!(current & Qt::AlignAbsolute)) {
    const Qt::Alignment h = current & Qt::AlignHorizontal_Mask;
    side = h == Qt::AlignLeft ? 1 : h == Qt::AlignRight ? 2 : 0;
  }
  label->setProperty(kSide, side);
  if (side == 0) {
    label->setProperty(kApplied, QVariant());
    return;
  }
  const bool rtl = label->layoutDirection() == Qt::RightToLeft;
  // Start in right to left and end in left to right both give the right edge.
  const bool right = (side == 1) == rtl;
  const Qt::Alignment next = (current & ~Qt::AlignHorizontal_Mask) |
                             (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
  label->setProperty(kApplied, int(next));
  if (next != current) {
    label->setAlignment(next);
  }
}

class LineSideFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish || event->type() == QEvent::LayoutDirectionChange) {
      if (auto* label = qobject_cast<QLabel*>(watched)) {
        applyLineSide(label);
      }
    }
    return false;
  }
};

}  // namespace

void keepAtLineSide(QLabel* label) {
  static LineSideFilter* filter = new LineSideFilter;  // lives as long as the process
  label->installEventFilter(filter);
  // A visible label has already been polished, so that event can't be waited for.
  if (label->isVisible()) {
    applyLineSide(label);
  }
}

}  // namespace lumora
