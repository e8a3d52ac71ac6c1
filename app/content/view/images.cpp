/*
 * Turns an image source into a box inside text, with Qt's SVG renderer for SVG and an image loader
 * for raster pictures. buildImageSpan picks the path from the source's spelling, but a raster
 * download that does not decode moves to the SVG path with the body it already has. SVG bytes are
 * tested, normalised and prepared by svgForDrawing before the renderer reads them, and bytes that
 * fail a step give the error view. Boxes show a tile first and replace their child when a result
 * arrives. The caches here live as long as the process and drop the least recently used entries.
 */
#include "app/content/view/images.h"

#include <QColor>
#include <QPainter>
#include <QPromise>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "app/content/view/image_placeholders.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/svg_normalizer.h"
#include "app/ui/network_image.h"

namespace velmark {

namespace {

lumora::NetworkImageLoader& loader() {
  return lumora::NetworkImageLoader::shared();
}

// Wraps a known value in the future type that downloads use, so both kinds fit one cache. finish()
// must come before the promise is destroyed, or the future would count as cancelled.
SvgBytesFuture readyFuture(std::optional<QByteArray> value) {
  QPromise<std::optional<QByteArray>> promise;
  SvgBytesFuture future = promise.future();
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return future;
}

View errorTile() {
  return imageErrorPlaceholder();
}

// Drawn bytes by their text and colour, least recently used first out.
class DrawnSvgCache {
 public:
  static constexpr int kCapacity = 32;
  // The outer optional tells whether an entry exists, the inner one whether the bytes could be
  // drawn. A failed parse is thus remembered too and not tried again.
  std::optional<std::optional<QByteArray>> find(const QByteArray& bytes, QRgb color) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->color == color && it->bytes == bytes) {
        // Moving the hit to the end marks it as the newest; the front is then the one to drop.
        entries_.splice(entries_.end(), entries_, it);
        return entries_.back().drawn;
      }
    }
    return std::nullopt;
  }
  void insert(const QByteArray& bytes, QRgb color, std::optional<QByteArray> drawn) {
    // Duplicates are not looked for here: the caller inserts only after find() has failed.
    entries_.push_back({bytes, color, std::move(drawn)});
    while (static_cast<int>(entries_.size()) > kCapacity) {
      entries_.pop_front();
    }
  }

 private:
  struct Entry {
    QByteArray bytes;
    QRgb color;
    std::optional<QByteArray> drawn;
  };
  std::list<Entry> entries_;
};

}  // namespace

// ---- Sources ----

bool isSvgSource(const QString& source) {
  const QString lower = source.toLower();
  // A data URI is judged by its media type alone, since its payload could end in ".svg" by chance.
  if (lower.startsWith(QLatin1String("data:"))) {
    return lower.startsWith(QLatin1String("data:image/svg+xml"));
  }
  // The query and fragment are cut off before the ending is tested: "a/logo.SVG?v=2" counts as
  // SVG, "photo.png?f=.svg" does not.
  qsizetype cut = lower.size();
  for (const QChar mark : {QChar(u'?'), QChar(u'#')}) {
    const qsizetype at = lower.indexOf(mark);
    if (at >= 0) {
      cut = std::min(cut, at);
    }
  }
  return QStringView(lower).left(cut).endsWith(QLatin1String(".svg"));
}

bool isDataUri(const QString& source) {
  // Six characters mean the prefix and at least one more, so a bare "data:" is not a data URI.
  return source.size() >= 6 &&
         QStringView(source).left(5).compare(QLatin1String("data:"), Qt::CaseInsensitive) == 0;
}

bool isSvgData(const QByteArray& bytes) {
  // An XML declaration or comment may come before the tag, so the start is searched rather than
  // compared. A tag beginning after the first 2048 bytes is not found.
  return bytes.left(2048).toLower().contains("<svg");
}

// ---- Data URIs ----

namespace {

// RFC 2397: data:[<media type>][;base64],<data>. Empty bytes unless the media type is an
// image type and the data decodes within the size limit.
QByteArray decodeImageDataUri(const QString& uri) {
  if (!isDataUri(uri)) {
    return {};
  }
  const qsizetype comma = uri.indexOf(u',');
  if (comma < 0) {
    return {};
  }
  // The header lies between the five characters of "data:" and the comma: in
  // "data:image/png;base64,AAAA" the comma is at 21, which leaves the 16 characters
  // "image/png;base64".
  const QString header = uri.mid(5, comma - 5).trimmed().toLower();
  const QStringList parts = header.split(u';');
  const QString mediaType = parts.front().trimmed();
  if (!mediaType.startsWith(QLatin1String("image/"))) {
    return {};
  }
  // Only the last parameter can be the base64 mark; anywhere else the payload is read as
  // percent-encoded.
  const bool base64 = parts.size() > 1 && parts.back().trimmed() == QLatin1String("base64");
  const QStringView payload = QStringView(uri).mid(comma + 1);
  // Decoded bytes are at most the payload's length: refuse early what cannot fit.
  const qsizetype bound = base64 ? payload.size() / 4 * 3 : payload.size();
  // A percent-encoded byte takes three characters, so a payload can be much longer than its bytes.
  // This early limit is therefore wider, and the exact one is tested after decoding.
  if (bound > 4 * DataUriCache::kMaxDecodedBytes) {
    return {};
  }
  QByteArray ascii;
  ascii.reserve(payload.size());
  for (const QChar c : payload) {
    if (c.unicode() > 0x7F) {
      // Not a URI character: percent-encode it as UTF-8.
      ascii += QString(c).toUtf8().toPercentEncoding();
    } else if (!(base64 && c.isSpace())) {
      // Spaces and line breaks are dropped from base64, where the strict decoder would stop at
      // them. In a plain payload they are content and stay.
      ascii += static_cast<char>(c.unicode());
    }
  }
  QByteArray bytes;
  if (base64) {
    // Percent decoding comes first, as base64 characters may be escaped, such as "%2B" for a plus.
    // A bad character gives no bytes at all rather than part of a picture.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(ascii),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      return {};
    }
    bytes = *decoded;
  } else {
    bytes = QByteArray::fromPercentEncoding(ascii);
  }
  if (bytes.size() > DataUriCache::kMaxDecodedBytes) {
    return {};
  }
  return bytes;
}

}  // namespace

DataUriCache& DataUriCache::shared() {
  static auto* cache = new DataUriCache;  // kept to the end of the process
  return *cache;
}

QByteArray DataUriCache::bytes(const QString& uri) {
  if (const auto it = index_.find(uri); it != index_.end()) {
    entries_.splice(entries_.end(), entries_, it->second);
    return entries_.back().bytes;
  }
  QByteArray decoded = decodeImageDataUri(uri);
  // Empty bytes from a failed decoding are stored as well, so a bad URI is not decoded again while
  // its entry lasts.
  entries_.push_back({uri, decoded});
  index_[uri] = std::prev(entries_.end());
  total_ += decoded.size();
  // The byte limit removes entries only while two or more are left, so the newest one stays even
  // if it alone exceeds the total.
  while (static_cast<int>(entries_.size()) > kMaxEntries ||
         (total_ > kMaxTotalBytes && entries_.size() >= 2)) {
    // The size and the key are read from the front entry, so both must be used before it is
    // removed. total_ stays the sum of the stored sizes.
    total_ -= entries_.front().bytes.size();
    index_.erase(entries_.front().uri);
    entries_.pop_front();
  }
  return decoded;
}

void DataUriCache::clear() {
  entries_.clear();
  index_.clear();
  total_ = 0;
}

QByteArray dataUriBytes(const QString& uri) {
  return DataUriCache::shared().bytes(uri);
}

// ---- Network SVG ----

NetworkSvgCache& NetworkSvgCache::shared() {
  static auto* cache = new NetworkSvgCache;  // kept to the end of the process
  return *cache;
}

void NetworkSvgCache::store(const QString& url, SvgBytesFuture future) {
  if (const auto it = index_.find(url); it != index_.end()) {
    // The list entry goes first, because its iterator is held by the index entry erased next.
    entries_.erase(it->second);
    index_.erase(it);
  }
  // The new entry goes to the end, where fetch() reads it back.
  entries_.push_back({url, std::move(future)});
  index_[url] = std::prev(entries_.end());
  while (static_cast<int>(entries_.size()) > kMaxEntries) {
    index_.erase(entries_.front().url);
    entries_.pop_front();
  }
}

SvgBytesFuture NetworkSvgCache::fetch(const QString& url) {
  if (const auto it = index_.find(url); it != index_.end()) {
    entries_.splice(entries_.end(), entries_, it->second);
    return entries_.back().future;
  }
  // QPromise can only be moved. The shared pointer lets the callback be copied and keeps the
  // promise alive until the download reports back, even if the cache entry is dropped.
  auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
  promise->start();
  // Stored before the download starts, so a second request for the same url meanwhile gets the
  // same future and not a new download.
  store(url, promise->future());
  loader().fetch(url, lumora::NetworkImageLoader::kMaxSvgBodyBytes, &loader(),
                 [promise](lumora::NetworkFetchResult result) {
                   std::optional<QByteArray> bytes;
                   // A failed download or a body that is not SVG leaves the value empty. That
                   // result is cached too, so the url is not fetched again while its entry lasts.
                   if (result.ok() && isSvgData(result.body)) {
                     bytes = normalizeSvgBytes(result.body);
                   }
                   promise->addResult(std::move(bytes));
                   promise->finish();
                 });
  return entries_.back().future;
}

void NetworkSvgCache::remember(const QString& url, const QByteArray& body) {
  // An entry already there, pending or finished, is kept, so boxes waiting on it and later ones
  // see the same result.
  if (index_.count(url) != 0) {
    return;
  }
  std::optional<QByteArray> bytes;
  if (isSvgData(body)) {
    bytes = normalizeSvgBytes(body);
  }
  store(url, readyFuture(std::move(bytes)));
}

void NetworkSvgCache::clear() {
  // Futures already handed out keep working, as they share their state with the promise; only
  // later calls download again.
  entries_.clear();
  index_.clear();
}

SvgBytesFuture fetchSvgBytes(const QString& url) {
  return NetworkSvgCache::shared().fetch(url);
}

int pendingImageLoads() {
  return loader().pending();
}

// ---- Drawing SVG ----

std::optional<QByteArray> svgForDrawing(const QByteArray& bytes, QRgb currentColor) {
  static auto* cache = new DrawnSvgCache;  // kept to the end of the process
  // The colour is written into the drawn text, so the same bytes in another colour are another
  // entry.
  if (auto known = cache->find(bytes, currentColor)) {
    return *known;
  }
  std::optional<QByteArray> drawn;
  if (const std::optional<QString> text = decodeUtf8Strictly(bytes)) {
    if (std::optional<SvgDocument> document = parseSvgDocument(*text)) {
      SvgNode* root = document->documentElement();
      // The root is listed with its descendants so that one loop treats them alike. The loop
      // changes attributes only, so the collected pointers stay valid.
      std::vector<SvgNode*> elements{root};
      const std::vector<SvgNode*> below = root->descendantElements();
      elements.insert(elements.end(), below.begin(), below.end());
      for (SvgNode* e : elements) {
        const QString local = e->localName();
        if (local != QLatin1String("image") && local != QLatin1String("use")) {
          continue;
        }
        // SVG 2 writes href and older files xlink:href; an element may carry both, so each is
        // tested.
        for (const QString name : {QStringLiteral("href"), QStringLiteral("xlink:href")}) {
          const QString* value = e->attribute(name);
          if (value == nullptr) {
            continue;
          }
          const QString v = value->trimmed();
          // References within the document, such as "#a", and embedded data stay. Others, such as
          // "pic.png", are removed, so the element no longer names an outside file or address.
          if (!v.startsWith(u'#') && !v.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            e->removeAttribute(name);
          }
        }
      }
      if (root->attribute(QStringLiteral("color")) == nullptr) {
        // currentColor takes its value from the inherited color property, so setting it on the
        // root reaches the whole drawing. A color already there wins. The alpha is dropped:
        // 0x80FF0000 becomes "#ff0000".
        root->setAttribute(
            QStringLiteral("color"),
            QColor::fromRgb(qRgb(qRed(currentColor), qGreen(currentColor), qBlue(currentColor)))
                .name(QColor::HexRgb));
      }
      // Text without a size of its own inherits this one.
      if (root->attribute(QStringLiteral("font-size")) == nullptr) {
        root->setAttribute(QStringLiteral("font-size"), QStringLiteral("14"));
      }
      drawn = writeSvgDocument(*document).toUtf8();
    }
  }
  // An empty result is stored as well, so bytes that are not valid UTF-8 or do not parse are
  // rejected only once.
  cache->insert(bytes, currentColor, drawn);
  return drawn;
}

SvgPictureBox::SvgPictureBox(std::shared_ptr<QSvgRenderer> renderer, std::optional<double> width,
                             std::optional<double> height, std::optional<QString> label)
    : renderer_(std::move(renderer)), width_(width), height_(height), label_(std::move(label)) {}

QSizeF SvgPictureBox::naturalSize() const {
  const QRectF box = renderer_->viewBoxF();
  // With a usable view box the renderer's default size still comes first, and the view box serves
  // when that size is empty. Without one, the default size is returned as it is, even if empty.
  if (box.width() > 0 && box.height() > 0) {
    const QSize size = renderer_->defaultSize();
    if (size.width() > 0 && size.height() > 0) {
      return size;
    }
    return box.size();
  }
  return renderer_->defaultSize();
}

QSizeF SvgPictureBox::sizeFor(const BoxConstraints& c) const {
  return pictureSize(c, naturalSize(), width_, height_);
}

double SvgPictureBox::computeMinIntrinsicWidth(double) {
  // Minimum and maximum are the same width, because a picture has no narrower form to wrap to.
  return sizeFor(BoxConstraints{}).width();
}

double SvgPictureBox::computeMaxIntrinsicWidth(double) {
  return sizeFor(BoxConstraints{}).width();
}

void SvgPictureBox::paintSelf(PaintContext& context) {
  QPainter& p = *context.painter;
  const QRectF bounds = this->bounds();
  // The ratio comes from the view box, the area the renderer maps onto the target; the natural
  // size stands in when there is none.
  QSizeF drawn = renderer_->viewBoxF().size();
  if (drawn.isEmpty()) {
    drawn = naturalSize();
  }
  if (drawn.isEmpty() || bounds.isEmpty()) {
    return;
  }
  // The drawing is fitted inside the bounds and centred: a 20 x 10 view box in 100 x 100 is drawn
  // 100 x 50, starting at y 25.
  drawn.scale(bounds.size(), Qt::KeepAspectRatio);
  const QRectF target(bounds.center().x() - drawn.width() / 2,
                      bounds.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
  p.save();
  // Shapes may reach beyond the view box; the clip keeps them off the neighbouring content.
  p.setClipRect(bounds, Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing);
  renderer_->render(&p, target);
  p.restore();
}

RasterPictureBox::RasterPictureBox(QImage image, std::optional<double> width,
                                   std::optional<double> height)
    : image_(std::move(image)), width_(width), height_(height) {}

QSizeF RasterPictureBox::sizeFor(const BoxConstraints& c) const {
  return pictureSize(c, image_.size(), width_, height_);
}

double RasterPictureBox::computeMinIntrinsicWidth(double) {
  return sizeFor(BoxConstraints{}).width();
}

double RasterPictureBox::computeMaxIntrinsicWidth(double) {
  return sizeFor(BoxConstraints{}).width();
}

void RasterPictureBox::paintSelf(PaintContext& context) {
  QPainter& p = *context.painter;
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The image is stretched to the bounds without regard to its ratio, which layout has already
  // settled.
  p.drawImage(bounds(), image_);
  p.restore();
}

View svgFromBytes(const QByteArray& bytes, View errorView, std::optional<double> width,
                  std::optional<double> height, QRgb currentColor, std::optional<QString> label) {
  // Everything is captured by value, so the view can be built later and more than once.
  return [=](const BuildContext& context) -> BoxPtr {
    const View fallback = errorView ? errorView : errorTile();
    if (!isSvgData(bytes)) {
      return fallback(context);
    }
    const std::optional<QByteArray> drawn = svgForDrawing(normalizeSvgBytes(bytes), currentColor);
    if (!drawn) {
      return fallback(context);
    }
    auto renderer = std::make_shared<QSvgRenderer>(*drawn);
    // Text that parsed as XML can still be refused by the renderer, so this is tested as well.
    if (!renderer->isValid()) {
      return fallback(context);
    }
    return std::make_unique<SvgPictureBox>(std::move(renderer), width, height, label);
  };
}

// ---- Network SVG view ----

NetworkSvgImageBox::NetworkSvgImageBox(const BuildContext& context, QString url,
                                       std::optional<double> width, std::optional<double> height,
                                       View loading, View error)
    : context_(context),
      url_(std::move(url)),
      width_(width),
      height_(height),
      error_(std::move(error)),
      future_(fetchSvgBytes(url_)) {
  // A finished future is shown at once, without a loading tile or a watcher.
  if (future_.isFinished()) {
    showResult();
    return;
  }
  setChild(loading ? loading(context_) : nullptr);
  watcher_ = std::make_unique<QFutureWatcher<std::optional<QByteArray>>>();
  // The signal is connected before setFuture(), or a future finishing in between could go
  // unnoticed. The box owns the watcher, so the lambda's use of this ends with the box.
  QObject::connect(watcher_.get(), &QFutureWatcher<std::optional<QByteArray>>::finished,
                   watcher_.get(), [this] { showResult(); });
  watcher_->setFuture(future_);
}

NetworkSvgImageBox::~NetworkSvgImageBox() = default;

void NetworkSvgImageBox::showResult() {
  const View error = error_ ? error_ : errorTile();
  // A cancelled future finishes without a result, and result() may not be called on it; it is
  // shown as an error.
  const std::optional<QByteArray> bytes =
      future_.resultCount() > 0 ? future_.result() : std::optional<QByteArray>();
  if (!bytes) {
    setChild(error(context_));
    return;
  }
  setChild(svgFromBytes(*bytes, error, width_, height_)(context_));
}

// ---- Raster images ----

RasterImageBox::RasterImageBox(const BuildContext& context, QString source,
                               std::optional<double> width, std::optional<double> height,
                               View error)
    : context_(context),
      source_(std::move(source)),
      width_(width),
      height_(height),
      error_(error ? std::move(error) : errorTile()),
      guard_(std::make_unique<QObject>()) {
  // Data URI pictures are found here too, because they are remembered under their whole source
  // once decoded.
  if (const std::optional<QImage> image = loader().cached(source_)) {
    show(*image);
    return;
  }
  // A data URI has nothing to download, so its bar is full from the start.
  const double loadingProgress = isDataUri(source_) ? 1.0 : 0.0;
  setChild(std::make_unique<ImageLoadingPlaceholderBox>(context_, loadingProgress));
  if (isDataUri(source_)) {
    const QByteArray bytes = dataUriBytes(source_);
    if (bytes.isEmpty()) {
      setChild(errorView()(context_));
      return;
    }
    // The header gives the size before the pixels are decoded, so the waiting tile already has the
    // picture's shape.
    showPictureSize(lumora::NetworkImageLoader::headerSize(bytes));
    const QString key = source_;
    // guard_ belongs to the box and goes to the loader with each callback, since the callbacks use
    // this.
    loader().decodeInBackground(bytes, guard_.get(),
                                [this, key](lumora::NetworkImageResult result) {
                                  if (result.ok()) {
                                    // The decoder gets bytes and no source, so the picture is
                                    // stored under the URI here for later boxes.
                                    loader().remember(key, result.image);
                                    show(result.image);
                                  } else {
                                    setChild(errorView()(context_));
                                  }
                                });
    return;
  }
  loader().load(
      source_, guard_.get(),
      [this](lumora::NetworkImageResult result) {
        if (result.ok()) {
          show(result.image);
          return;
        }
        // Without a usable body there is nothing to try as SVG.
        if (result.statusFailure || result.body.isEmpty()) {
          setChild(errorView()(context_));
          return;
        }
        // Downloaded but not a raster picture: drawn as SVG from the same body.
        NetworkSvgCache::shared().remember(source_, result.body);
        // remember() has stored the result unless the url was already known, so the new box finds
        // an entry and starts no second download.
        setChild(std::make_unique<NetworkSvgImageBox>(context_, source_, width_, height_,
                                                      imageLoadingPlaceholder(1.0), errorView()));
      },
      [this](qint64 received, qint64 total) {
        // The child may have been replaced by now; the cast then gives null and the report is
        // ignored.
        if (auto* tile = dynamic_cast<ImageLoadingPlaceholderBox*>(child())) {
          // When the total is unknown the bar is shown full; 250 of 1000 bytes give 0.25.
          tile->setProgress(total > 0 ? static_cast<double>(received) / total : 1.0);
        }
      },
      [this](QSize size) { showPictureSize(size); });
}

void RasterImageBox::showPictureSize(QSize size) {
  if (!size.isValid()) {
    return;
  }
  // Kept in the box as well as in the tile, so that an error tile made later can take the same
  // size.
  pictureSize_ = size;
  if (auto* tile = dynamic_cast<ImageLoadingPlaceholderBox*>(child())) {
    tile->setPictureSize(size);
  }
}

View RasterImageBox::errorView() const {
  if (!pictureSize_) {
    return error_;
  }
  return [error = error_, size = *pictureSize_](const BuildContext& c) -> BoxPtr {
    BoxPtr box = error(c);
    // Only tiles of this kind can take a size; another box from the caller's error view is
    // returned as it is.
    if (auto* tile = dynamic_cast<ImagePlaceholderBox*>(box.get())) {
      tile->setPictureSize(size);
    }
    return box;
  };
}

RasterImageBox::~RasterImageBox() = default;

void RasterImageBox::show(const QImage& image) {
  setChild(std::make_unique<RasterPictureBox>(image, width_, height_));
}

// ---- Taps and the span ----

bool TapBox::tap(QPointF) {
  // Both the holder and the function in it may be empty. The return value tells whether the tap
  // was used.
  if (onTap_ && *onTap_) {
    (*onTap_)();
    return true;
  }
  return false;
}

std::optional<Qt::CursorShape> TapBox::cursorAt(QPointF) const {
  return onTap_ ? std::optional(Qt::PointingHandCursor) : std::nullopt;
}

SpanPtr buildImageSpan(const BuildContext&, const MarkdownRenderConfig& config,
                       const QString& source, std::optional<double> width,
                       std::optional<double> height, TapCallback onTap) {
  View view;
  if (config.callbacks && config.callbacks->imageBuilder) {
    // The app's builder alone decides; it is read when the view is built.
    const std::shared_ptr<MarkdownCallbacks> callbacks = config.callbacks;
    view = [callbacks, source, width, height](const BuildContext& c) -> BoxPtr {
      // Tested again because the callbacks object is shared and its builder may have changed since
      // the span was made. Width and height go to the builder, and no SizedBox is put around its
      // result.
      return callbacks->imageBuilder ? callbacks->imageBuilder(c, source, width, height) : nullptr;
    };
  } else {
    View inner;
    if (isSvgSource(source)) {
      if (isDataUri(source)) {
        // The URI is decoded while the span is made; a network source waits until its box is
        // built.
        inner = svgFromBytes(dataUriBytes(source), errorTile(), width, height);
      } else {
        inner = [source, width, height](const BuildContext& c) -> BoxPtr {
          return std::make_unique<NetworkSvgImageBox>(c, source, width, height,
                                                      imageLoadingPlaceholder(1.0), errorTile());
        };
      }
    } else {
      inner = [source, width, height](const BuildContext& c) -> BoxPtr {
        return std::make_unique<RasterImageBox>(c, source, width, height);
      };
    }
    view = [inner, width, height](const BuildContext& c) -> BoxPtr {
      return std::make_unique<SizedBox>(width, height, inner(c));
    };
  }
  if (onTap) {
    // The capture copies the present view before the assignment, so the new view wraps the old one
    // and does not call itself.
    view = [view, onTap](const BuildContext& c) -> BoxPtr {
      return std::make_unique<TapBox>(onTap, view(c));
    };
  }
  return embeddedViewSpan(std::move(view), PlaceholderAlignment::bottom, false);
}

}  // namespace velmark
