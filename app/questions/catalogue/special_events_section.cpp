/*
 * Builds the section of special events: one card per event, with a header of titles and chips
 * above a grid of subject cards. The section keeps its own copy of the events that have subjects,
 * and the button callbacks find their event and subject in it by index, so that list must stay
 * unchanged once the cards exist. Heights follow from widths all the way down: the section asks
 * its layout, which asks each card's header and grid. The grid counts on a fixed card height, and
 * the subject cards paint their name and counts into space their layout leaves free.
 */
#include "app/questions/catalogue/special_events_section.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "app/core/navigator.h"
#include "app/ui/app_localizations.h"
#include "app/ui/kit_paint.h"
#include "app/ui/styled_views.h"
#include "app/ui/subject_avatar.h"

namespace lumora {
namespace {

constexpr QRgb kOrange = 0xFFB85D00;
constexpr Icon kShuffle = static_cast<Icon>(0xe043);
// The grid works out its height from this number without asking the cards, so everything in a
// subject card must fit into it. Changing the avatar, the text lines or the buttons means checking
// this sum again.
constexpr int kCardHeight = 196;
constexpr int kCardPadding = 14;
constexpr int kAvatarSize = 56;
constexpr int kButtonHeight = 36;

struct SlugLook {
  const char* slug;
  char16_t icon;
  QRgb accent;
};

// The slugs must be written in lower case, because lookOf lower-cases what it is given before
// comparing.
constexpr SlugLook kSlugLooks[] = {
    {"biology", 0xea3a, 0xFF10B981},    // biotech
    {"chemistry", 0xea4b, 0xFF1B4DFF},  // science
    {"physics", 0xea0b, 0xFF0369A1},    // electric bolt
    {"english", 0xe8e2, 0xFFB85D00},    // translate
    {"geology", 0xe80b, 0xFFF59E0B},    // public
};

// The result points into the constant table, so it stays valid for the whole run; it is null for a
// slug that is not listed, and callers supply their own fallback.
const SlugLook* lookOf(const QString& slug) {
  const QString key = slug.toLower();
  for (const SlugLook& look : kSlugLooks) {
    if (key == QLatin1String(look.slug)) {
      return &look;
    }
  }
  return nullptr;
}

// A pill button: a tinted fill, an icon and its label in the accent colour.
class CardActionButton : public QAbstractButton {
 public:
  CardActionButton(Icon icon, const QString& label, QColor accent, bool filled, QWidget* parent)
      : QAbstractButton(parent), icon_(icon), accent_(accent), filled_(filled) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kButtonHeight);
  }
  QSize sizeHint() const override {
    // The colour has no effect here, as the style is used just to measure the text.
    const TextStyle s = bodyTextStyle(this, 13, 700, 0xFF000000);
    // The 44 covers the 18 of the icon, the gap of 6 and 20 of free space. A label 100 wide asks
    // for 144; painting then uses 124 of it and leaves 10 on either side.
    return QSize(int(kit::textWidth(s, text())) + 44, kButtonHeight);
  }
  // A least width of 0 lets two buttons share a narrow card; the label's box then shrinks with the
  // button.
  QSize minimumSizeHint() const override { return QSize(0, kButtonHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hover = underMouse();
    const QColor fill = filled_ ? accent_ : withAlpha(accent_.rgba(), hover ? 0.18 : 0.1);
    const QColor ink =
        filled_ ? QColor(Qt::white) : (appThemeOf(this).isDark() ? accent_.lighter(160) : accent_);
    kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10,
                     filled_ && hover ? fill.darker(108) : fill);
    const TextStyle s = bodyTextStyle(this, 13, 700, ink.rgba());
    const double tw = kit::textWidth(s, text());
    // In a button narrower than its hint the content is capped at the width less 12, so the icon
    // keeps a margin of 6 and the label's box takes the loss.
    const double total = std::min<double>(width() - 12, 18 + 6 + tw);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = (width() - total) / 2;
    // The boxes are laid out from left to right and mirrored afterwards, which puts the icon on
    // the right in a right-to-left layout. AlignAbsolute stops Qt from flipping the label's
    // alignment a second time.
    kit::drawIcon(p, kit::mirrored(QRectF(x, 0, 18, height()), width(), rtl), icon_, 17, ink);
    kit::drawText(p, kit::mirrored(QRectF(x + 24, 0, total - 24, height()), width(), rtl), s,
                  text(), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute, ink);
  }
  // The fill depends on underMouse, so entering and leaving must both trigger a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  Icon icon_;
  QColor accent_;
  bool filled_;
};

// A chip of the event header: the tests count.
class CountChip : public QWidget {
 public:
  CountChip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAccessibleName(text);
    setFixedHeight(32);
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    return QSize(int(kit::textWidth(bodyTextStyle(this, 12.5, 700, 0xFF000000), text_)) + 24, 32);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16,
                     kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
    kit::drawText(p, QRectF(rect()), bodyTextStyle(this, 12.5, 700, pal.textSecondary), text_,
                  Qt::AlignCenter);
  }

 private:
  QString text_;
};

// The subject cards of one event in rows of the columns the width allows.
class EventSubjectGrid : public QWidget {
 public:
  explicit EventSubjectGrid(QWidget* parent) : QWidget(parent) {}
  void add(SubjectGridCard* card) {
    card->setParent(this);
    cards_.push_back(card);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    if (cards_.empty()) {
      return 0;
    }
    const int columns = eventSubjectColumns(width);
    // Rounds up so that a partly filled row counts: 7 cards in 3 columns give (7 + 2) / 3 = 3
    // rows, with 2 gaps between them.
    const int rows = int((cards_.size() + columns - 1) / columns);
    return rows * kCardHeight + (rows - 1) * SpecialEventsSection::kGap;
  }
  QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Must use the same column rule as heightForWidth; otherwise the rows placed here would not
    // match the height that was asked for.
    const int columns = eventSubjectColumns(width());
    const int gap = SpecialEventsSection::kGap;
    const double cardWidth = (width() - (columns - 1) * gap) / double(columns);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      const int column = int(i % columns);
      const int row = int(i / columns);
      // Both edges are rounded from the exact position instead of adding up a rounded width. The
      // last column then ends exactly at the widget's edge, and rounding errors do not build up
      // from card to card.
      const int left = int(std::round(column * (cardWidth + gap)));
      const int right = int(std::round(column * (cardWidth + gap) + cardWidth));
      QRect box(left, row * (kCardHeight + gap), right - left, kCardHeight);
      if (rtl) {
        // QRect::right() is the last pixel inside the box, hence the extra 1. In a grid 210 wide,
        // a box at 0 with width 100 has its right at 99 and moves to 110, ending flush with the
        // right edge.
        box.moveLeft(width() - box.right() - 1);
      }
      cards_[i]->setGeometry(box);
    }
  }

 private:
  std::vector<SubjectGridCard*> cards_;
};

// An event's titles with its chips beside them, or under them where the header is narrower
// than `narrowBelow`. Its height at a width is that of the arrangement of that width, so a
// parent can measure any width without turning it.
class EventHeaderLayout : public QLayout {
 public:
  EventHeaderLayout(QLayout* titles, QLayout* chips, int narrowBelow) : narrowBelow_(narrowBelow) {
    setContentsMargins(0, 0, 0, 0);
    addChildLayout(titles);
    addChildLayout(chips);
    // The order carries meaning: index 0 is the titles and index 1 the chips in every measurement
    // below. With fewer than two items, as after takeAt, the measurements give zero or an empty
    // size.
    items_ = {titles, chips};
  }
  ~EventHeaderLayout() override {
    for (QLayoutItem* item : items_) {
      delete item;
    }
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
  }
  // As QLayout expects, the item leaves the list without being deleted, and the caller becomes its
  // owner.
  QLayoutItem* takeAt(int index) override {
    QLayoutItem* item = itemAt(index);
    if (item) {
      items_.erase(items_.begin() + index);
    }
    return item;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    if (items_.size() < 2) {
      return 0;
    }
    if (width < narrowBelow_) {
      return titlesHeight(width) + kSpacing + chipsSize().height();
    }
    // Side by side, the titles are measured at the width left after the chips and the spacing, so
    // text that wraps there is counted at its real height. The taller of the two sets the height.
    return std::max(titlesHeight(width - chipsWidth(width)), chipsSize().height());
  }
  QSize sizeHint() const override {
    if (items_.size() < 2) {
      return {};
    }
    const QSize titles = items_[0]->sizeHint();
    const QSize chips = chipsSize();
    return {titles.width() + kSpacing + chips.width(), std::max(titles.height(), chips.height())};
  }
  // Describes the stacked arrangement, while sizeHint describes the one side by side. This way the
  // header can shrink below the width at which it changes over; the wider of the two parts sets
  // the limit.
  QSize minimumSize() const override {
    if (items_.size() < 2) {
      return {};
    }
    const QSize titles = items_[0]->minimumSize();
    const QSize chips = items_[1]->minimumSize();
    return {std::max(titles.width(), chips.width()), titles.height() + kSpacing + chips.height()};
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    if (items_.size() < 2) {
      return;
    }
    const QWidget* owner = parentWidget();
    const Qt::LayoutDirection direction = owner ? owner->layoutDirection() : Qt::LeftToRight;
    // Boxes are computed as for left to right, and visualRect mirrors them inside the header's
    // rectangle when the owner runs right to left.
    const auto place = [&](QLayoutItem* item, const QRect& box) {
      item->setGeometry(QStyle::visualRect(direction, rect, box));
    };
    if (rect.width() < narrowBelow_) {
      const int titles = titlesHeight(rect.width());
      place(items_[0], QRect(rect.x(), rect.y(), rect.width(), titles));
      place(items_[1],
            QRect(rect.x(), rect.y() + titles + kSpacing, rect.width(), chipsSize().height()));
      return;
    }
    // chipsWidth includes the spacing, which is taken off here to get the chips alone. At width
    // 600, with chips of 200 and titles of at least 100, the chips get 200, the titles 388, and
    // the chips start at 400.
    const int chips = chipsWidth(rect.width()) - kSpacing;
    const int titles = rect.width() - chips - kSpacing;
    place(items_[0], QRect(rect.x(), rect.y(), titles, rect.height()));
    place(items_[1], QRect(rect.x() + titles + kSpacing, rect.y(), chips, rect.height()));
  }

 private:
  static constexpr int kSpacing = 12;
  QSize chipsSize() const { return items_[1]->sizeHint(); }
  // The chips' width with the spacing before them, beside titles of at least their least width.
  int chipsWidth(int width) const {
    // Titles come before chips when room is short: at width 504 with a least title width of 400,
    // 92 remain for chips that would like 200. The lower bound of 0 covers a header narrower than
    // the titles' least width.
    const int room = std::max(0, width - items_[0]->minimumSize().width() - kSpacing);
    return std::min(chipsSize().width(), room) + kSpacing;
  }
  int titlesHeight(int width) const {
    QLayoutItem* titles = items_[0];
    return titles->hasHeightForWidth() ? titles->heightForWidth(width)
                                       : titles->sizeHint().height();
  }
  int narrowBelow_;
  std::vector<QLayoutItem*> items_;
};

// One event: its title, description and chips above the subject grid. The chips stand under
// the title where the card is narrower than 540.
class EventCard : public QWidget {
 public:
  EventCard(const SpecialEvent& event, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SpecialEventCard"));
    const AppPalette pal = appPaletteOf(parent);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 16, 18, 18);
    col->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title =
        styledLabel(event.title, bodyTextStyle(parent, 17, 800, pal.textPrimary), this, true);
    title->setObjectName(QStringLiteral("event-title"));
    titles->addWidget(title);
    // A description of nothing but spaces adds no label, so no empty line opens under the title.
    if (event.description && !event.description->trimmed().isEmpty()) {
      auto* description = styledLabel(
          *event.description, bodyTextStyle(parent, 13, 500, pal.textSecondary), this, true);
      description->setObjectName(QStringLiteral("event-description"));
      titles->addWidget(description);
    }
    chips_ = new QHBoxLayout;
    chips_->setSpacing(8);
    // The header is narrower than the card by the two side margins of 18, so a card 540 wide gives
    // it exactly 504. If the margins above change, this subtraction has to follow.
    col->addLayout(new EventHeaderLayout(titles, chips_, 540 - 18 - 18));
    grid_ = new EventSubjectGrid(this);
    col->addWidget(grid_);
  }
  QHBoxLayout* chips() const { return chips_; }
  EventSubjectGrid* grid() const { return grid_; }
  QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, kit::rgba(pal.surface),
                     kit::rgba(pal.border), 1);
  }

 private:
  QHBoxLayout* chips_;
  EventSubjectGrid* grid_;
};

}  // namespace

Icon eventSubjectIcon(const QString& slug) {
  const SlugLook* look = lookOf(slug);
  return look ? static_cast<Icon>(look->icon) : Icon::menuBook;
}

QRgb eventSubjectAccentColor(const QString& slug) {
  const SlugLook* look = lookOf(slug);
  return look ? look->accent : kOrange;
}

int eventTestCount(const SpecialEvent& event) {
  int n = 0;
  for (const SpecialEventSubject& subject : event.subjects) {
    n += int(subject.tests.size());
  }
  return n;
}

std::int64_t eventSubjectQuestionCount(const SpecialEventSubject& subject) {
  std::int64_t n = 0;
  for (const TestListItem& test : subject.tests) {
    n += test.questionCount;
  }
  return n;
}

QString eventSubjectCountText(const SpecialEventSubject& subject) {
  const std::size_t tests = subject.tests.size();
  return QString::number(tests) + QLatin1Char(' ') +
         (tests == 1 ? QStringLiteral("test") : QStringLiteral("tests")) + QStringLiteral(" • ") +
         countText(eventSubjectQuestionCount(subject), QStringLiteral("question"),
                   QStringLiteral("questions"));
}

// The width is that of the grid, not of the event card around it. With the card's side margins of
// 18, two columns start at a card width of 576 and three at 936.
int eventSubjectColumns(int width) {
  if (width >= 900) {
    return 3;
  }
  return width >= 540 ? 2 : 1;
}

SubjectGridCard::SubjectGridCard(const SpecialEventSubject& subject, QColor accentColor,
                                 Icon fallbackIcon, bool dark,
                                 std::function<void()> onPracticeRandom,
                                 std::function<void()> onViewTests,
                                 std::shared_ptr<SubjectIconSource> icons, QWidget* parent)
    : QWidget(parent),
      subject_(subject),
      accent_(accentColor),
      icon_(fallbackIcon),
      onViewTests_(std::move(onViewTests)) {
  setObjectName(QStringLiteral("SubjectGridCard"));
  setAccessibleName(subject.name);
  setCursor(Qt::PointingHandCursor);
  SubjectAvatar::Inputs inputs;
  inputs.subjectSlug = subject.slug;
  inputs.iconUrl = subject.iconUrl;
  inputs.iconVersion = subject.iconVersion;
  inputs.size = kAvatarSize;
  inputs.fallbackIconSize = 28;
  inputs.accent = accentColor;
  inputs.fallbackIcon = fallbackIcon;
  inputs.dark = dark;
  auto* avatar = new SubjectAvatar(inputs, this);
  avatar->setIconSource(std::move(icons));
  // Lets a click on the avatar fall through to the card, which opens the tests on release.
  avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  avatar->setObjectName(QStringLiteral("subject-avatar"));
  auto* practice =
      new CardActionButton(kShuffle, QStringLiteral("Practice Random"), accentColor, true, this);
  practice->setObjectName(QStringLiteral("practice-random"));
  auto* view =
      new CardActionButton(Icon::book, QStringLiteral("View Tests"), accentColor, false, this);
  view->setObjectName(QStringLiteral("view-tests"));
  connect(practice, &QAbstractButton::clicked, this, [onPracticeRandom] {
    if (onPracticeRandom) {
      onPracticeRandom();
    }
  });
  // Reads the stored callback, since a click on the card itself runs the same one from
  // mouseReleaseEvent.
  connect(view, &QAbstractButton::clicked, this, [this] {
    if (onViewTests_) {
      onViewTests_();
    }
  });
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(kCardPadding, 16, kCardPadding, kCardPadding);
  col->setSpacing(0);
  col->addWidget(avatar, 0, Qt::AlignHCenter);
  // The stretch keeps the area between avatar and buttons free; paintEvent draws the name and the
  // counts there, and the layout knows nothing of them.
  col->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(practice, 1);
  buttons->addWidget(view, 1);
  col->addLayout(buttons);
}

// Inside the class this member hides the free countText function, so the text is built by
// eventSubjectCountText outside it.
QString SubjectGridCard::countText() const {
  return eventSubjectCountText(subject_);
}

void SubjectGridCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  kit::fillRounded(p, box, 16, withAlpha(accent_.rgba(), appThemeOf(this).isDark() ? 0.1 : 0.06),
                   withAlpha(accent_.rgba(), 0.3), 1);
  // The 16 repeats the layout's top margin, and both must change together. The name then spans 82
  // to 104 and the counts 106 to 124, while the buttons begin at 196 - 14 - 36 = 146.
  const double top = 16 + kAvatarSize + 10;
  const QRectF nameBox(kCardPadding, top, width() - 2 * kCardPadding, 22);
  kit::drawText(p, nameBox, bodyTextStyle(this, 15, 800, pal.textPrimary), subject_.name,
                Qt::AlignCenter);
  const QRectF countBox(kCardPadding, top + 24, width() - 2 * kCardPadding, 18);
  kit::drawText(p, countBox, bodyTextStyle(this, 12, 600, pal.textSecondary), countText(),
                Qt::AlignCenter);
}

void SubjectGridCard::mousePressEvent(QMouseEvent* e) {
  // Accepting the left press makes Qt send the matching release to this card; other buttons are
  // passed on to the parent.
  e->setAccepted(e->button() == Qt::LeftButton);
}

void SubjectGridCard::mouseReleaseEvent(QMouseEvent* e) {
  // The release must happen over the card, so dragging off it before letting go cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onViewTests_) {
    onViewTests_();
  }
}

SpecialEventsSection::SpecialEventsSection(const SpecialEvents& events,
                                           PracticeSubject onPracticeSubject,
                                           PracticeEvent onPracticeEvent, OpenSubject onOpenSubject,
                                           std::shared_ptr<SubjectIconSource> icons,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("SpecialEventsSection"));
  for (const SpecialEvent& event : events) {
    // Events without subjects get no card. The indices used from here on refer to the filtered
    // list, not to the one passed in.
    if (!event.subjects.empty()) {
      events_.push_back(event);
    }
  }
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(kGap + 4);
  const bool dark = appThemeOf(parent).isDark();
  for (std::size_t e = 0; e < events_.size(); ++e) {
    const SpecialEvent& event = events_[e];
    // The card takes its palette and text styles from the widget given to its constructor, so it
    // is built with the outer parent and moved into the section afterwards.
    auto* card = new EventCard(event, parent ? parent : this);
    card->setParent(this);
    if (event.allowEventWideRandomPractice) {
      auto* all = new CardActionButton(kShuffle, QStringLiteral("Practice All"), kit::rgba(kOrange),
                                       true, card);
      all->setObjectName(QStringLiteral("practice-all"));
      // Fixed at the full hint so the layout cannot squeeze the label; this also raises the least
      // width of the chips row and with it that of the header.
      all->setFixedWidth(all->sizeHint().width());
      connect(all, &QAbstractButton::clicked, this, [this, e, onPracticeEvent] {
        if (onPracticeEvent) {
          onPracticeEvent(events_[e]);
        }
      });
      card->chips()->addWidget(all, 0, Qt::AlignTop);
    }
    auto* chip =
        new CountChip(QString::number(eventTestCount(event)) + QStringLiteral(" Tests"), card);
    chip->setObjectName(QStringLiteral("tests-chip"));
    chip->setFixedWidth(chip->sizeHint().width());
    card->chips()->addWidget(chip, 0, Qt::AlignTop);
    // Takes up the spare width after the chips, which keeps them together at the leading end when
    // they stand under the titles.
    card->chips()->addStretch(1);
    for (std::size_t s = 0; s < event.subjects.size(); ++s) {
      const SpecialEventSubject& subject = event.subjects[s];
      auto* subjectCard = new SubjectGridCard(
          subject, kit::rgba(eventSubjectAccentColor(subject.slug)), eventSubjectIcon(subject.slug),
          dark,
          [this, e, s, onPracticeSubject] {
            if (onPracticeSubject) {
              onPracticeSubject(events_[e], events_[e].subjects[s]);
            }
          },
          [this, e, s, onOpenSubject] {
            // The slug is copied before the callback runs, and the tab changes after it, so the
            // receiver knows the subject before the new tab comes up. The tab change also happens
            // when no callback was given.
            const QString slug = events_[e].subjects[s].slug;
            if (onOpenSubject) {
              onOpenSubject(slug);
            }
            if (Navigator* navigator = Navigator::of(this)) {
              navigator->goToTabByPath(QStringLiteral("/tolmi"));
            }
          },
          icons, card->grid());
      card->grid()->add(subjectCard);
      cards_.push_back(subjectCard);
    }
    eventCards_.push_back(card);
    col->addWidget(card);
  }
  if (events_.empty()) {
    setVisible(false);
  }
}

// Without events there is no card to measure, and the section, hidden by its constructor, reports
// no height.
int SpecialEventsSection::heightForWidth(int width) const {
  if (events_.empty()) {
    return 0;
  }
  return layout()->totalHeightForWidth(width);
}

QSize SpecialEventsSection::sizeHint() const {
  return QSize(800, heightForWidth(800));
}

}  // namespace lumora
