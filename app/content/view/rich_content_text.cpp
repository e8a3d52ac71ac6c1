/*
 * Shows one markdown text in a child MarkdownView that fills the widget. The text, style,
 * direction, link handler and picture settings are kept as members, and a change to one of them
 * builds a fresh view from them all, while text that only grew at its end goes into the shown
 * view. Size questions are passed on to that view, so it must exist from the constructor on, and
 * its geometry is set by hand.
 */
#include "app/content/view/rich_content_text.h"

#include "app/content/view/containers.h"
#include "app/content/view/images.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/span_style.h"

namespace lumora {

RichContentText::RichContentText(const QString& text, std::optional<TextStyle> textStyle,
                                 QWidget* parent)
    : QWidget(parent), text_(text), textStyle_(std::move(textStyle)) {
  // Without the height-for-width flag a layout would not ask heightForWidth, and wrapped text
  // would get a height that ignores its width.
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

void RichContentText::growContent(const QString& text, std::optional<TextStyle> textStyle) {
  if (textStyle != textStyle_ || !text.startsWith(text_)) {
    setContent(text, std::move(textStyle));
    return;
  }
  // The new text starts with the old one here, so equal length means equal text.
  if (text.size() == text_.size()) {
    return;
  }
  text_ = text;
  renderedView_->setText(text_);
  updateGeometry();
}

void RichContentText::setBaseDirection(Qt::LayoutDirection direction) {
  if (direction == direction_) {
    return;
  }
  direction_ = direction;
  buildRichContentView();
}

// Functions cannot be compared, so each call rebuilds the view, even with the same handler.
void RichContentText::setOnLinkTap(std::function<void(const QString& url)> onTap) {
  onLinkTap_ = std::move(onTap);
  buildRichContentView();
}

void RichContentText::setImages(std::optional<RichContentImages> images) {
  images_ = std::move(images);
  buildRichContentView();
}

void RichContentText::buildRichContentView() {
  auto* view = new velmark::MarkdownView(this);
  view->setLayoutDirection(direction_);
  if (textStyle_) {
    view->setTextStyle(velmark::SpanStyle::fromAppStyle(*textStyle_));
  }
  if (onLinkTap_) {
    view->setOnLinkTap(
        [tap = onLinkTap_](const QString& url, const std::optional<QString>&) { tap(url); });
  }
  if (images_) {
    view->setImageBuilder([images = *images_](const velmark::BuildContext& context,
                                              const QString& source, std::optional<double> width,
                                              std::optional<double> height) -> velmark::BoxPtr {
      const QString url = source.trimmed();
      // A refused address returns before the padding is added, so it takes no margin either.
      // Without an accept function every address passes.
      if (images.accept && !images.accept(url)) {
        return std::make_unique<velmark::SizedBox>(0.0, 0.0);
      }
      velmark::BoxPtr picture = std::make_unique<velmark::RasterImageBox>(
          context, url, width, height, [](const velmark::BuildContext&) -> velmark::BoxPtr {
            return std::make_unique<velmark::SizedBox>(0.0, 0.0);
          });
      picture = std::make_unique<velmark::ClipBox>(images.radius, std::move(picture));
      // The tap box goes inside the padding, so the margins stay outside it.
      if (images.onTap) {
        auto tap =
            std::make_shared<std::function<void()>>([onTap = images.onTap, url] { onTap(url); });
        picture = std::make_unique<velmark::TapBox>(tap, std::move(picture));
      }
      const double m = images.verticalMargin;
      return std::make_unique<velmark::PaddingBox>(QMarginsF(0, m, 0, m), std::move(picture));
    });
  }
  view->setText(text_);
  // The first build has no earlier view. deleteLater keeps the old one alive until control is back
  // in the event loop, as a rebuild may be started from one of its own handlers.
  if (renderedView_) {
    renderedView_->hide();
    renderedView_->deleteLater();
  }
  renderedView_ = view;
  ++builds_;
  // A rebuild brings no resize event, and a child created while its parent is on screen stays
  // hidden until shown.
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
