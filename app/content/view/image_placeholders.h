// The tiles an image shows while it loads and when it fails: a square in the colour scheme
// with an icon glyph, the loading one with a progress bar along its bottom edge. A tile
// whose picture's size is known takes the size the picture will take.
#pragma once

#include <QRgb>
#include <QSizeF>

#include <optional>

#include "app/content/view/box.h"
#include "app/content/view/build_context.h"

namespace velmark {

// The size of a picture of natural size n: the given sides, the missing one by the aspect
// ratio, then within the constraints keeping the aspect ratio where it can.
QSizeF pictureSize(const BoxConstraints& c, QSizeF natural, std::optional<double> width,
                   std::optional<double> height);

class ImagePlaceholderBox : public Box {
 public:
  // Icon glyphs of the Material Icons font: "image" and "image_not_supported".
  static constexpr char16_t kLoadingGlyph = 0xE3F4;
  static constexpr char16_t kErrorGlyph = 0xF116;
  static constexpr double kUnconstrainedSide = 80;
  static constexpr double kMaxGlyphSize = 35;
  static constexpr double kBarHeight = 5;

  char16_t glyph() const { return glyph_; }
  QRgb iconColor() const { return iconColor_; }
  QRgb background() const { return background_; }
  QRgb borderColor() const { return borderColor_; }
  // The glyph's pixel size for the current size.
  double glyphSize() const;
  // The colours from the context's colour scheme.
  void updateColors(const BuildContext& context);
  // The picture's own size (from its header): the tile keeps its aspect ratio from then on.
  void setPictureSize(QSizeF size);
  std::optional<QSizeF> knownPictureSize() const { return pictureSize_; }

 protected:
  ImagePlaceholderBox(const BuildContext& context, char16_t glyph);
  QSizeF performLayout(const BoxConstraints& constraints) override;
  QSizeF computeDryLayout(const BoxConstraints& constraints) override;
  void paintSelf(PaintContext& context) override;
  virtual void paintProgress(PaintContext&) {}

 private:
  QSizeF sizeFor(const BoxConstraints& constraints) const;
  char16_t glyph_;
  std::optional<QSizeF> pictureSize_;
  QRgb iconColor_ = 0;
  QRgb background_ = 0;
  QRgb borderColor_ = 0;
};

class ImageErrorPlaceholderBox final : public ImagePlaceholderBox {
 public:
  explicit ImageErrorPlaceholderBox(const BuildContext& context)
      : ImagePlaceholderBox(context, kErrorGlyph) {}
};

class ImageLoadingPlaceholderBox final : public ImagePlaceholderBox {
 public:
  ImageLoadingPlaceholderBox(const BuildContext& context, double progress)
      : ImagePlaceholderBox(context, kLoadingGlyph), progress_(progress) {}
  double progress() const { return progress_; }
  // A changed value repaints.
  void setProgress(double progress);

 protected:
  void paintProgress(PaintContext& context) override;

 private:
  double progress_;
};

View imageErrorPlaceholder();
View imageLoadingPlaceholder(double progress);

}  // namespace velmark
