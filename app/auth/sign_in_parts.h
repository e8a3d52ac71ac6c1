#pragma once

// The building blocks of the sign-in views: the header, the icon badge, the primary and Google
// buttons, the e-mail divider, labelled text and choice fields, and the form that validates
// them on request.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "app/auth/form_validators.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

class QVBoxLayout;

namespace lumora {

class AppButton;
class AppDropDown;
class AppLocalizations;
class AppTextField;
class TextBlock;

namespace signin {

// The header title: 26 pt, weight 700, line height 1.2; Bricolage Grotesque with letter spacing
// -0.6, or Cairo without letter spacing in Arabic.
TextStyle titleStyle(const AppTheme& t);
// 14.5 pt, line height 1.55, secondary text colour.
TextStyle subtitleStyle(const AppTheme& t);
// The label over a field: 13 pt, weight 600.
TextStyle fieldLabelStyle(const AppTheme& t);
// The IBM Plex Mono captions (the divider, the review titles, the step counter).
TextStyle monoCaptionStyle(const AppTheme& t, double size, QRgb color);

// A vertical stack of widgets and fixed gaps, as high as its children at its width.
class Column : public QWidget {
  Q_OBJECT
 public:
  explicit Column(QWidget* parent = nullptr);
  // Adds a widget across the full width, or aligned (start, end or centre) at its own width.
  template <class W>
  W* add(W* widget, Qt::Alignment alignment = {}) {
    addWidget(widget, alignment);
    return widget;
  }
  void gap(int pixels);
  // Removes and deletes every child.
  void clear();

 private:
  void addWidget(QWidget* widget, Qt::Alignment alignment);
  QVBoxLayout* layout_;
};

// A short text on an accent-soft box with radius 6 (the welcome tag, the step counter).
class AccentTag : public QWidget {
  Q_OBJECT
 public:
  using StyleOf = std::function<TextStyle(const AppTheme&)>;
  // `padding`: horizontal and vertical space around the text; `leftToRight` keeps digits in
  // order in Arabic.
  AccentTag(const QString& text, StyleOf style, QSizeF padding, bool leftToRight = false);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  StyleOf style_;
  QSizeF padding_;
  bool leftToRight_;
};

// A row of widgets at their own widths: at the start, the end or centred.
QWidget* row(std::initializer_list<QWidget*> items, Qt::Alignment alignment, int spacing = 4);

// A title over a subtitle, 8 apart, with 24 below.
QWidget* header(const QString& title, const QString& subtitle);

// A 46 by 46 box, radius 8, in a soft colour with a border of the badge colour at 30 % and a
// 22 px icon; aligned to the start edge by its column.
class IconBadge : public QWidget {
  Q_OBJECT
 public:
  enum class Tone { accent, success, info, danger };
  IconBadge(Icon icon, Tone tone = Tone::accent, QWidget* parent = nullptr);
  Icon icon() const { return icon_; }
  QSize sizeHint() const override { return QSize(46, 46); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  Tone tone_;
};

// A filled button with a centred label; busy: disabled with a ring and "Working on it…".
// Without an action it is disabled.
AppButton* primaryButton(const AppLocalizations& l, const QString& label,
                         std::function<void()> action, bool busy);
// The Google mark and the label; disabled while busy.
AppButton* googleButton(const QString& label, std::function<void()> action, bool busy);
// A text button; disabled while `disabled`.
AppButton* textButton(const QString& label, std::function<void()> action, bool disabled);

// A rule on each side of "or use email", 20 above and below.
class EmailDivider : public QWidget {
  Q_OBJECT
 public:
  explicit EmailDivider(QWidget* parent = nullptr);
  QString label() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// How a field behaves; what the desktop has no use for (autofill hints, keyboard kinds) is
// left out.
struct FieldSpec {
  const AppLocalizations* catalogue = nullptr;  // for the eye button's tooltip
  QString key;
  QString label;
  QString text;  // the start text
  std::function<void(const QString&)> onChanged;
  std::function<FieldMessage(const QString&)> validator;
  std::optional<Icon> icon;
  bool password = false;
  bool leftToRight = false;  // e-mail and phone fields
  bool verified = false;
  bool done = false;  // input action "done": Enter submits; otherwise it moves to the next field
  std::function<void()> onSubmit;
  int gapBelow = 16;
};

// A label over a text field, 7 apart. Its message appears only when its form validates.
class LabelledField : public QWidget {
  Q_OBJECT
 public:
  LabelledField(FieldSpec spec, QWidget* parent = nullptr);

  const QString& key() const { return spec_.key; }
  AppTextField* field() const { return field_; }
  // Runs the validator; shows or clears the message; true when valid.
  bool validate();
  QString message() const;
  // Obscured unless `visible`; the eye button's tooltip and icon follow.
  void setPasswordVisible(bool visible);
  // The eye button of a password field (null otherwise).
  AppButton* eyeButton() const { return eye_; }

 private:
  FieldSpec spec_;
  AppTextField* field_;
  AppButton* eye_ = nullptr;
};

// A label over a drop-down of options with the hint "Select an option"; it opens only when
// enabled and given options, and shows a note under it when it has none. 16 below.
class ChoiceField : public QWidget {
  Q_OBJECT
 public:
  ChoiceField(const AppLocalizations& l, const QString& key, const QString& label,
              QStringList options, int current, std::function<void(int)> onChosen,
              QWidget* parent = nullptr);
  const QString& key() const { return key_; }
  AppDropDown* dropDown() const { return dropDown_; }
  bool validate();
  QString message() const;

 private:
  QString key_;
  const AppLocalizations* catalogue_;
  AppDropDown* dropDown_;
  TextBlock* note_ = nullptr;
};

// The fields of one form. Validating runs every validator and shows each message.
class FormFields {
 public:
  void add(LabelledField* field);
  void add(ChoiceField* field);
  bool validate();
  const std::vector<QPointer<LabelledField>>& fields() const { return fields_; }
  LabelledField* field(const QString& key) const;
  ChoiceField* choice(const QString& key) const;

 private:
  std::vector<QPointer<LabelledField>> fields_;
  std::vector<QPointer<ChoiceField>> choices_;
};

}  // namespace signin
}  // namespace lumora
