#include "app/content/view/rich_content_text.h"

#include "app/content/view/markdown_view.h"
#include "app/content/view/span_style.h"

namespace lumora {

RichContentText::RichContentText(const QString& text, std::optional<TextStyle> textStyle,
                                 QWidget* parent)
    : QWidget(parent), text_(text), textStyle_(std::move(textStyle)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  buildRichContentView();
}

void RichContentText::setContent(const QString& text, std::optional<TextStyle> textStyle) {
  if (text == text_ && textStyle == textStyle_) {
    return;
  }
  text_ = text;
  textStyle_ = std::move(textStyle);
  buildRichContentView();
}

void RichContentText::setBaseDirection(Qt::LayoutDirection direction) {
  if (direction == direction_) {
    return;
  }
  direction_ = direction;
  buildRichContentView();
}

void RichContentText::buildRichContentView() {
  auto* view = new velmark::MarkdownView(this);
  view->setLayoutDirection(direction_);
  if (textStyle_) {
    view->setTextStyle(velmark::SpanStyle::fromAppStyle(*textStyle_));
  }
  view->setText(text_);
  if (renderedView_) {
    renderedView_->hide();
    renderedView_->deleteLater();
  }
  renderedView_ = view;
  ++builds_;
  view->setGeometry(rect());
  view->show();
  updateGeometry();
}

int RichContentText::heightForWidth(int width) const {
  return renderedView_->heightForWidth(width);
}

QSize RichContentText::sizeHint() const {
  return renderedView_->sizeHint();
}

QSize RichContentText::minimumSizeHint() const {
  return QSize(0, 0);
}

void RichContentText::resizeEvent(QResizeEvent*) {
  renderedView_->setGeometry(rect());
}

}  // namespace lumora
