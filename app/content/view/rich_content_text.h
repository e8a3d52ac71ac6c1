#pragma once

// The one view of markdown-with-math content in the app (question stems, choices,
// explanations, passages, essays, the companion): a MarkdownView built for a text and a text
// style, kept while both stay equal or the text only grows at its end, so rebuilding a screen
// never parses unchanged content.
// The view is laid out left to right unless it is given another base direction (a passage in
// Arabic).
//
//   auto* stem = new RichContentText(question.questionText, bodyStyle);
//   stem->setContent(question.questionText, bodyStyle);  // same inputs: nothing happens

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/app_theme.h"

namespace velmark {
class MarkdownView;
}

namespace lumora {

// How the pictures of a text show when a screen asks for more than the default: only the
// addresses `accept` lets through (the others take no space), clipped to rounded corners with
// space above and below, and a tap action; a picture that fails leaves no trace.
struct RichContentImages {
  std::function<bool(const QString& url)> accept;
  double radius = 0;
  double verticalMargin = 0;
  std::function<void(const QString& url)> onTap;
};

class RichContentText : public QWidget {
  Q_OBJECT
 public:
  explicit RichContentText(const QString& text, std::optional<TextStyle> textStyle = std::nullopt,
                           QWidget* parent = nullptr);

  // A new base direction builds the content view again.
  void setBaseDirection(Qt::LayoutDirection direction);
  Qt::LayoutDirection baseDirection() const { return direction_; }

  // New inputs: the content view is built again only when the text or the style differs.
  void setContent(const QString& text, std::optional<TextStyle> textStyle);
  // Text that grew at its end (a reply revealed or streamed in) goes to the shown view, which
  // parses and lays out again only its changed tail; any other text is as setContent.
  void growContent(const QString& text, std::optional<TextStyle> textStyle);
  // A tapped link's address; none leaves links to the view's own handling.
  void setOnLinkTap(std::function<void(const QString& url)> onTap);
  void setImages(std::optional<RichContentImages> images);

  const QString& text() const { return text_; }
  const std::optional<TextStyle>& textStyle() const { return textStyle_; }
  velmark::MarkdownView* renderedView() const { return renderedView_; }
  // How many content views this widget has built.
  int buildCount() const { return builds_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void buildRichContentView();
  QString text_;
  std::optional<TextStyle> textStyle_;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
  std::function<void(const QString&)> onLinkTap_;
  std::optional<RichContentImages> images_;
  velmark::MarkdownView* renderedView_ = nullptr;
  int builds_ = 0;
};

}  // namespace lumora
