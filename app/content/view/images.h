// Images in content: the app's image builder when the view has one, else a raster picture
// (network or data URI), an SVG drawing from memory, or an SVG drawing fetched over HTTP;
// the data-URI byte cache and the network SVG cache; tiles while loading and on failure.
//
// Every download goes through the app's network image loader (http and https only, its own
// network manager, limits on time and size). Before an SVG is drawn, the hrefs of <image>
// and <use> that are not data: URIs or "#id" references are dropped, so a drawing never
// reads a file or the network.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QRgb>
#include <QSize>
#include <QString>

#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

#include "app/content/view/box.h"
#include "app/content/view/build_context.h"
#include "app/content/view/containers.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"

class QSvgRenderer;

namespace velmark {

bool isSvgSource(const QString& source);
bool isDataUri(const QString& source);
// "<svg" within the first 2048 bytes, in any letter case.
bool isSvgData(const QByteArray& bytes);

// Decoded data-URI bytes by URI text, least recently used first out: at most 32 entries and
// 32 MiB unless one entry is left. A URI that does not decode, is not of an image type, or
// decodes to more than 16 MiB gives empty bytes (cached too).
class DataUriCache {
 public:
  static constexpr int kMaxEntries = 32;
  static constexpr qsizetype kMaxTotalBytes = 32LL * 1024 * 1024;
  static constexpr qsizetype kMaxDecodedBytes = 16LL * 1024 * 1024;

  static DataUriCache& shared();
  QByteArray bytes(const QString& uri);
  bool contains(const QString& uri) const { return index_.count(uri) != 0; }
  int size() const { return static_cast<int>(entries_.size()); }
  qsizetype totalBytes() const { return total_; }
  void clear();

 private:
  struct Entry {
    QString uri;
    QByteArray bytes;
  };
  std::list<Entry> entries_;
  std::unordered_map<QString, std::list<Entry>::iterator> index_;
  qsizetype total_ = 0;
};
QByteArray dataUriBytes(const QString& uri);

// A fetch of normalised SVG bytes, or none when it failed. Awaitable with QCoro.
using SvgBytesFuture = QFuture<std::optional<QByteArray>>;

// One fetch per URL shared by every view, failures included, least recently used first out
// (64 entries).
class NetworkSvgCache {
 public:
  static constexpr int kMaxEntries = 64;
  static NetworkSvgCache& shared();
  SvgBytesFuture fetch(const QString& url);
  // A body that was already downloaded for the URL (a raster address that answered SVG).
  void remember(const QString& url, const QByteArray& body);
  bool contains(const QString& url) const { return index_.count(url) != 0; }
  void clear();

 private:
  struct Entry {
    QString url;
    SvgBytesFuture future;
  };
  void store(const QString& url, SvgBytesFuture future);
  std::list<Entry> entries_;
  std::unordered_map<QString, std::list<Entry>::iterator> index_;
};
SvgBytesFuture fetchSvgBytes(const QString& url);

// The bytes as drawn: hrefs of <image> and <use> dropped unless data: or "#id", the current
// colour and a font size of 14 on the root element when it has none. None when the text is
// not well-formed UTF-8 XML.
std::optional<QByteArray> svgForDrawing(const QByteArray& bytes, QRgb currentColor);

// Downloads and decodes of content images still running.
int pendingImageLoads();

// An SVG drawing fitted inside its box ("contain", centred, clipped); its size is the given
// width and height, else the drawing's own, within the constraints and its aspect ratio.
class SvgPictureBox : public Box {
 public:
  SvgPictureBox(std::shared_ptr<QSvgRenderer> renderer, std::optional<double> width,
                std::optional<double> height, std::optional<QString> label);
  QSizeF naturalSize() const;
  QString accessibleText() const override { return label_.value_or(QString()); }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override { return sizeFor(c); }
  QSizeF computeDryLayout(const BoxConstraints& c) override { return sizeFor(c); }
  double computeMinIntrinsicWidth(double) override;
  double computeMaxIntrinsicWidth(double) override;
  void paintSelf(PaintContext& context) override;

 private:
  QSizeF sizeFor(const BoxConstraints& c) const;
  std::shared_ptr<QSvgRenderer> renderer_;
  std::optional<double> width_, height_;
  std::optional<QString> label_;
};

// A raster picture drawn to fill its box; sized like an SVG picture.
class RasterPictureBox : public Box {
 public:
  RasterPictureBox(QImage image, std::optional<double> width, std::optional<double> height);
  const QImage& image() const { return image_; }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override { return sizeFor(c); }
  QSizeF computeDryLayout(const BoxConstraints& c) override { return sizeFor(c); }
  double computeMinIntrinsicWidth(double) override;
  double computeMaxIntrinsicWidth(double) override;
  void paintSelf(PaintContext& context) override;

 private:
  QSizeF sizeFor(const BoxConstraints& c) const;
  QImage image_;
  std::optional<double> width_, height_;
};

// The drawing of SVG bytes (normalised first), or the error view when they are not an SVG
// or do not draw. currentColor: the colour "currentColor" stands for.
View svgFromBytes(const QByteArray& bytes, View errorView, std::optional<double> width,
                  std::optional<double> height, QRgb currentColor = 0xFF000000,
                  std::optional<QString> label = std::nullopt);

// An SVG fetched over HTTP: the loading view until the shared fetch ends, then the drawing
// or the error view.
class NetworkSvgImageBox : public SingleChildBox {
 public:
  NetworkSvgImageBox(const BuildContext& context, QString url, std::optional<double> width,
                     std::optional<double> height, View loading, View error);
  ~NetworkSvgImageBox() override;
  const QString& url() const { return url_; }

 private:
  void showResult();
  BuildContext context_;
  QString url_;
  std::optional<double> width_, height_;
  View error_;
  SvgBytesFuture future_;
  std::unique_ptr<QFutureWatcher<std::optional<QByteArray>>> watcher_;
};

// A raster image from the network or a data URI: the loading tile with its progress, then
// the picture; the error view (by default the error tile) for a status other than 200 and
// for data URIs; a download that is not a raster picture is drawn as SVG. Once the picture's
// header is read the loading tile takes the picture's aspect ratio.
class RasterImageBox : public SingleChildBox {
 public:
  RasterImageBox(const BuildContext& context, QString source, std::optional<double> width,
                 std::optional<double> height, View error = nullptr);
  ~RasterImageBox() override;
  const QString& source() const { return source_; }

 private:
  void show(const QImage& image);
  void showPictureSize(QSize size);
  // The error view; its tile keeps the picture's size once the header gave it.
  View errorView() const;
  BuildContext context_;
  QString source_;
  std::optional<double> width_, height_;
  View error_;
  std::optional<QSize> pictureSize_;
  std::unique_ptr<QObject> guard_;  // ends the callbacks with the box
};

// Shows a box and calls an action when it is tapped, with the pointing hand over it.
class TapBox : public SingleChildBox {
 public:
  TapBox(TapCallback onTap, BoxPtr child)
      : SingleChildBox(std::move(child)), onTap_(std::move(onTap)) {}
  bool tap(QPointF) override;
  std::optional<Qt::CursorShape> cursorAt(QPointF) const override;

 protected:
  bool hitTestSelf(QPointF) const override { return static_cast<bool>(onTap_); }

 private:
  TapCallback onTap_;
};

// The span of one content image, bottom-aligned in the line without a baseline.
SpanPtr buildImageSpan(const BuildContext& context, const MarkdownRenderConfig& config,
                       const QString& source, std::optional<double> width,
                       std::optional<double> height, TapCallback onTap = nullptr);

}  // namespace velmark
