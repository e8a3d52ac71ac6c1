#pragma once

// The answer panel under an essay prompt: the text area with its live word count against the
// prompt's minimum, a photo of a handwritten answer (picked, reduced on a worker thread and
// handed to the player), the error line and the submit button. The player makes one composer
// per prompt and hands it new inputs on every change of its state.

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;

namespace lumora {
class AppButton;
class BarIconButton;
class IconGlyph;
}  // namespace lumora

namespace lumora::essays {

// The system file picker: the chosen file's path, none when cancelled.
using EssayPhotoPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;
// Replaces the picker of every composer (tests); an empty one restores the file dialog.
void setEssayPhotoPicker(EssayPhotoPicker picker);

struct EssayComposerProps {
  bool textAllowed = true;
  bool imageAllowed = true;
  std::int64_t minWords = 0;
  bool submitting = false;
  bool quotaReached = false;
  std::optional<QString> errorText;
  std::optional<QByteArray> attachedImage;
  std::optional<QString> attachedImageName;
  friend bool operator==(const EssayComposerProps&, const EssayComposerProps&) = default;
};

struct EssayComposerActions {
  std::function<void(const QByteArray& bytes, const QString& fileName)> photoPrepared;
  std::function<void()> removePhoto;
  std::function<QCoro::Task<bool>(QString text)> submit;
  std::function<void(const QString& text)> textChanged;
};

class EssayAnswerComposer : public QWidget {
  Q_OBJECT
 public:
  EssayAnswerComposer(EssayComposerProps props, EssayComposerActions actions,
                      const QString& initialText, QWidget* parent = nullptr);
  ~EssayAnswerComposer() override;

  void setProps(EssayComposerProps props);
  // The player moved on: results of steps still running are dropped.
  void retire();
  const EssayComposerProps& props() const { return props_; }

  QCoro::Task<void> submitComposedAnswer();
  QCoro::Task<void> pickEssayPhoto();
  QCoro::Task<void> prepareEssayPhoto(QByteArray bytes, QString fileName);

  bool canSubmit() const;
  bool optimizing() const { return optimizing_; }
  std::optional<std::int64_t> pickedSize() const { return pickedSize_; }
  const std::optional<QString>& localError() const { return localError_; }
  // The error shown: the local one first.
  QString shownError() const;
  QString wordLabelText() const;
  bool wordLabelWarns() const;

  QPlainTextEdit* editor() const { return editor_; }
  QLabel* wordLabel() const { return words_; }
  AppButton* attachButton() const { return attach_; }
  AppButton* submitButton() const { return submit_; }
  QLabel* photoNameLabel() const { return photoName_; }
  QLabel* photoSizeLabel() const { return photoSize_; }
  BarIconButton* removeButton() const { return remove_; }
  QLabel* errorLabel() const { return error_; }

 protected:
  void changeEvent(QEvent*) override;

 private:
  class Thumbnail;
  void build();
  void sync();
  void restyle();

  EssayComposerProps props_;
  EssayComposerActions actions_;
  std::optional<QString> localError_;
  bool optimizing_ = false;
  std::optional<std::int64_t> pickedSize_;
  bool clearing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QWidget* titleRow_ = nullptr;
  IconGlyph* titleIcon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* words_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QWidget* attachBox_ = nullptr;
  AppButton* attach_ = nullptr;
  QLabel* hint_ = nullptr;
  QWidget* attached_ = nullptr;
  Thumbnail* thumb_ = nullptr;
  QLabel* photoName_ = nullptr;
  QLabel* photoSize_ = nullptr;
  BarIconButton* remove_ = nullptr;
  QWidget* errorRow_ = nullptr;
  IconGlyph* errorIcon_ = nullptr;
  QLabel* error_ = nullptr;
  AppButton* submit_ = nullptr;
};

}  // namespace lumora::essays
