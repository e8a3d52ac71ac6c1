/*
 * Provides the small widgets and text styles from which the sign-in views are assembled. Styles
 * are functions of the theme, so text blocks and painted widgets take their fonts and colours from
 * it when needed. A field joins a label with an input, and FormFields keeps guarded pointers to
 * such fields: its validate runs their validators, and each field then shows or clears its own
 * message. The button helpers return widgets without a parent, so the caller must place them in a
 * layout.
 */
#include "app/auth/sign_in_parts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/auth/auth_stage_view.h"
#include "app/ui/app_button.h"
#include "app/ui/app_drop_down.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_text_field.h"
#include "app/ui/kit_paint.h"
#include "app/ui/shared_views.h"

namespace lumora::signin {

namespace {

TextStyle bodyStyle(const AppTheme& t, double size, int weight, double height, QRgb color) {
  TextStyle s = t.textTheme.bodyMedium;
  s.size = size;
  s.weight = weight;
  s.height = height;
  // Drops the letter spacing that comes with bodyMedium, so it does not leak into the styles built
  // here.
  s.letterSpacing.reset();
  s.color = color;
  return s;
}

const AppLocalizations& catalogueOf(const QWidget* w) {
  return appLocalizationsOf(w);
}

}  // namespace

TextStyle titleStyle(const AppTheme& t) {
  TextStyle s = t.textTheme.headlineMedium;
  s.size = 26;
  s.weight = 700;
  s.height = 1.2;
  if (t.arabic) {
    s.families = {fonts::kCairo, fonts::kPlexSansArabic};
    s.letterSpacing = 0.0;
  } else {
    s.families = {fonts::kBricolage, fonts::kCairo};
    s.letterSpacing = -0.6;
  }
  s.color = paletteOfTheme(t).textPrimary;
  return s;
}

TextStyle subtitleStyle(const AppTheme& t) {
  return bodyStyle(t, 14.5, 400, 1.55, paletteOfTheme(t).textSecondary);
}

TextStyle fieldLabelStyle(const AppTheme& t) {
  return bodyStyle(t, 13, 600, 1.3, paletteOfTheme(t).textPrimary);
}

TextStyle monoCaptionStyle(const AppTheme& t, double size, QRgb color) {
  if (t.arabic) {
    // Arabic captions use a text face one unit larger than asked: the divider's 11.5 becomes 12.5.
    // Other languages get the mono style at the asked size.
    TextStyle s = bodyStyle(t, size + 1, 600, 1.4, color);
    s.families = {fonts::kPlexSansArabic, fonts::kCairo};
    return s;
  }
  return monoNumberStyle(color, size, 600, 0.4);
}

// Column

Column::Column(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void Column::addWidget(QWidget* widget, Qt::Alignment alignment) {
  layout_->addWidget(widget, 0, alignment);
}

void Column::gap(int pixels) {
  layout_->addSpacing(pixels);
}

void Column::clear() {
  // takeAt only hands over the item, so widget and item are deleted separately. For a gap widget()
  // is null, and deleting null does nothing. The deletion is immediate, so a child must not
  // trigger this from its own signal handler.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

QWidget* header(const QString& title, const QString& subtitle) {
  auto* c = new Column;
  c->setObjectName(QStringLiteral("header"));
  QString shown = title;
  // U+2028 breaks the line inside one paragraph, where a newline would stand for a paragraph's
  // end.
  shown.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  c->add(new TextBlock(shown, titleStyle))->setObjectName(QStringLiteral("title"));
  c->gap(8);
  c->add(new TextBlock(subtitle, subtitleStyle))->setObjectName(QStringLiteral("subtitle"));
  c->gap(24);
  return c;
}

// A row of widgets, centred or at the start.
QWidget* row(std::initializer_list<QWidget*> items, Qt::Alignment alignment, int spacing) {
  auto* w = new QWidget;
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Centring puts a stretch on both sides, trailing only before the items and leading only after
  // them. The stretches take up the spare width, so the items keep their own.
  if (alignment & (Qt::AlignHCenter | Qt::AlignTrailing)) {
    layout->addStretch();
  }
  for (QWidget* item : items) {
    layout->addWidget(item, 0, Qt::AlignVCenter);
  }
  if (alignment & (Qt::AlignHCenter | Qt::AlignLeading)) {
    layout->addStretch();
  }
  return w;
}

// AccentTag

AccentTag::AccentTag(const QString& text, StyleOf style, QSizeF padding, bool leftToRight)
    : text_(text), style_(std::move(style)), padding_(padding), leftToRight_(leftToRight) {
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setAccessibleName(text);
}

QSize AccentTag::sizeHint() const {
  const TextStyle s = style_(appThemeOf(this));
  // The padding counts on both sides: {8, 3} makes the tag 16 wider than its text and 6 higher
  // than a line.
  return QSizeF(kit::textWidth(s, text_) + 2 * padding_.width(),
                kit::lineHeight(s) + 2 * padding_.height())
      .toSize();
}

void AccentTag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  kit::fillRounded(p, QRectF(rect()), 6, kit::rgba(appPaletteOf(this).accentSoft));
  p.setLayoutDirection(leftToRight_ ? Qt::LeftToRight : layoutDirection());
  // Takes off only half of the horizontal padding. With a padding of 10 the text gets a box 10
  // wider than itself, so rounding in the size hint cannot squeeze it.
  kit::drawText(p, QRectF(rect()).adjusted(padding_.width() / 2, 0, -padding_.width() / 2, 0),
                style_(appThemeOf(this)), text_, Qt::AlignCenter);
}

// IconBadge

IconBadge::IconBadge(Icon icon, Tone tone, QWidget* parent)
    : QWidget(parent), icon_(icon), tone_(tone) {
  setFixedSize(46, 46);
}

void IconBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  // Accent is the starting pair, which is why its case below changes nothing.
  QRgb colour = pal.accent, soft = pal.accentSoft;
  switch (tone_) {
    case Tone::success:
      colour = pal.success;
      soft = pal.successSoft;
      break;
    case Tone::info:
      colour = pal.info;
      soft = pal.infoSoft;
      break;
    case Tone::danger:
      colour = pal.danger;
      soft = pal.dangerSoft;
      break;
    case Tone::accent:
      break;
  }
  kit::fillRounded(p, QRectF(rect()), 8, kit::rgba(soft), kit::withOpacity(colour, 0.3), 1);
  kit::drawIcon(p, QRectF(rect()), icon_, 22, kit::rgba(colour));
}

// Buttons

AppButton* primaryButton(const AppLocalizations& l, const QString& label,
                         std::function<void()> action, bool busy) {
  auto* b = new AppButton(AppButton::Kind::filled, label);
  b->setObjectName(QStringLiteral("primary"));
  if (busy) {
    b->setBusy(l.workingOnIt());
  }
  // An empty action means the button cannot be used yet, as in the wizard while its options load.
  // It is then disabled even when `busy` is false.
  if (action) {
    QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
  } else {
    b->setEnabled(false);
  }
  return b;
}

AppButton* googleButton(const QString& label, std::function<void()> action, bool busy) {
  auto* b = new AppButton(AppButton::Kind::outlined, label);
  b->setObjectName(QStringLiteral("google"));
  b->setLeadingPixmap(googleLogo(2.0), kGoogleLogoSize);
  b->setEnabled(!busy);
  // Unlike in primaryButton, the action is not checked, so callers must pass one that can be
  // called.
  QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
  return b;
}

AppButton* textButton(const QString& label, std::function<void()> action, bool disabled) {
  auto* b = new AppButton(AppButton::Kind::text, label);
  b->setEnabled(!disabled);
  QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
  return b;
}

// EmailDivider

EmailDivider::EmailDivider(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString EmailDivider::label() const {
  return catalogueOf(this).orUseEmail();
}

namespace {
TextStyle dividerStyle(const QWidget* w) {
  const AppTheme& t = appThemeOf(w);
  return monoCaptionStyle(t, 11.5, paletteOfTheme(t).textSecondary);
}
}  // namespace

QSize EmailDivider::sizeHint() const {
  // Leaves 20 above and 20 below the text line and rounds up, so a fractional line height is not
  // cut off.
  return QSize(240, static_cast<int>(std::ceil(40 + kit::lineHeight(dividerStyle(this)))));
}

void EmailDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TextStyle s = dividerStyle(this);
  const double textW = kit::textWidth(s, label()) + 2;
  const double lineH = kit::lineHeight(s);
  const double y = 20;
  const double gap = 12;
  // Each rule gets half of what the text leaves, less the gap: at width 360 with a text width of
  // 96 that is (360 - 96) / 2 - 12 = 120. In a narrow widget the clamp stops the rules at zero
  // instead of a negative width.
  const double side = std::max(0.0, (width() - textW) / 2 - gap);
  const QColor rule = kit::rgba(appPaletteOf(this).border);
  p.fillRect(QRectF(0, y + lineH / 2, side, 1), rule);
  p.fillRect(QRectF(width() - side, y + lineH / 2, side, 1), rule);
  p.setLayoutDirection(layoutDirection());
  kit::drawText(p, QRectF(side + gap, y, textW, lineH), s, label(), Qt::AlignCenter);
}

// LabelledField

LabelledField::LabelledField(FieldSpec spec, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), field_(new AppTextField(QString())) {
  setObjectName(spec_.key);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* label = new TextBlock(spec_.label, fieldLabelStyle);
  column->addWidget(label);
  column->addSpacing(7);
  column->addWidget(field_);
  column->addSpacing(spec_.gapBelow);

  field_->setObjectName(spec_.key + QStringLiteral("-field"));
  field_->lineEdit()->setAccessibleName(spec_.label);
  // Set before textChanged is connected below, so the start text is not reported back through
  // onChanged as an edit.
  field_->setText(spec_.text);
  field_->setLeadingIcon(spec_.icon);
  if (spec_.leftToRight) {
    // The whole box, icon included; the message under it still follows its own text.
    field_->setLayoutDirection(Qt::LeftToRight);
  }
  if (spec_.verified) {
    auto* verified = new TextBlock(iconText(Icon::verified), [](const AppTheme& t) {
      TextStyle s;
      s.families = {fonts::kIcons};
      s.size = 20;
      s.height = 1.0;
      s.color = paletteOfTheme(t).success;
      return s;
    });
    verified->setObjectName(QStringLiteral("verified"));
    verified->setFixedSize(24, 24);
    field_->setTrailing(verified);
  }
  if (spec_.password) {
    eye_ = new AppButton(AppButton::Kind::text, QString());
    eye_->setObjectName(QStringLiteral("eye"));
    eye_->setFixedSize(40, 36);
    field_->setTrailing(eye_);
    // Needs eye_ to exist and `spec_.catalogue` to be set, since it gives the button its icon and
    // tooltip; a password field must therefore come with a catalogue.
    setPasswordVisible(false);
  }
  if (spec_.onChanged) {
    connect(field_, &AppTextField::textChanged, this,
            [this](const QString& text) { spec_.onChanged(text); });
  }
  connect(field_, &AppTextField::submitted, this, [this] {
    if (spec_.done) {
      if (spec_.onSubmit) {
        spec_.onSubmit();
      }
    } else {
      focusNextChild();
    }
  });
}

void LabelledField::setPasswordVisible(bool visible) {
  // Lets callers apply one visibility to a whole form without asking which fields hold passwords.
  if (!spec_.password) {
    return;
  }
  field_->setObscured(!visible);
  const AppLocalizations& l = *spec_.catalogue;
  eye_->setLeadingIcon(visible ? Icon::visibilityOff : Icon::visibility);
  eye_->setToolTip(visible ? l.hidePassword() : l.showPassword());
  eye_->setAccessibleName(eye_->toolTip());
}

bool LabelledField::validate() {
  // A field without a validator counts as valid, and its message is cleared.
  const FieldMessage message =
      spec_.validator ? spec_.validator(field_->text()) : FieldMessage(std::nullopt);
  field_->setErrorText(message.value_or(QString()));
  return !message.has_value();
}

QString LabelledField::message() const {
  return field_->errorText();
}

// ChoiceField

ChoiceField::ChoiceField(const AppLocalizations& l, const QString& key, const QString& label,
                         QStringList options, int current, std::function<void(int)> onChosen,
                         QWidget* parent)
    : QWidget(parent),
      key_(key),
      catalogue_(&l),
      dropDown_(new AppDropDown(l.selectAnOption(), options)) {
  setObjectName(key);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new TextBlock(label, fieldLabelStyle));
  column->addSpacing(7);
  column->addWidget(dropDown_);
  dropDown_->setAccessibleName(label);
  // Set before the change signal is connected, so showing the present choice does not call
  // onChosen. An index of -1 stands for no choice, which validate rejects.
  dropDown_->setCurrentIndex(current);
  const bool empty = options.isEmpty();
  note_ = new TextBlock(empty ? l.noOptionsAvailable() : QString(), [](const AppTheme& t) {
    TextStyle s = t.textTheme.bodySmall;
    s.color = paletteOfTheme(t).textSecondary;
    return s;
  });
  note_->setObjectName(QStringLiteral("note"));
  column->addSpacing(4);
  column->addWidget(note_);
  note_->setVisible(empty);
  column->addSpacing(12);
  connect(dropDown_, &AppDropDown::currentIndexChanged, this,
          [onChosen](int index) { onChosen(index); });
}

bool ChoiceField::validate() {
  // Uses the catalogue given to the constructor, of which only the address is kept, so it must
  // outlive the field.
  const FieldMessage message =
      validators::requiredChoice(*catalogue_, dropDown_->currentIndex() >= 0);
  dropDown_->setErrorText(message.value_or(QString()));
  return !message.has_value();
}

QString ChoiceField::message() const {
  return dropDown_->errorText();
}

// FormFields

void FormFields::add(LabelledField* field) {
  fields_.push_back(field);
}

void FormFields::add(ChoiceField* field) {
  choices_.push_back(field);
}

// Goes on after a failure so that the messages of all invalid fields show together. A guarded
// pointer turns null when its field is deleted, and such entries are skipped. A form without
// fields is valid.
bool FormFields::validate() {
  bool valid = true;
  for (const auto& f : fields_) {
    if (f && !f->validate()) {
      valid = false;
    }
  }
  for (const auto& c : choices_) {
    if (c && !c->validate()) {
      valid = false;
    }
  }
  return valid;
}

// Returns the first live field with this key, or null when there is none.
LabelledField* FormFields::field(const QString& key) const {
  for (const auto& f : fields_) {
    if (f && f->key() == key) {
      return f;
    }
  }
  return nullptr;
}

ChoiceField* FormFields::choice(const QString& key) const {
  for (const auto& c : choices_) {
    if (c && c->key() == key) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace lumora::signin
