#pragma once

// Pictures from the network for every screen and the rich content view: one loader with its
// own network manager, a disk cache and a memory cache of decoded images within a pixel
// budget, and a view that shows one picture fitted inside its frame with a loading
// placeholder and an error view.
//
// Only http and https addresses are fetched, without cookies or authorization, with a 15 s
// transfer time-out; every redirect is checked by the same rule and never goes from https to
// http; a body above its limit (announced or received) aborts the download. Pictures are
// decoded off the UI thread, raster formats only, and a picture whose pixels would need more
// than the decode limit fails.

#include <QCache>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/app_fonts.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace lumora {

struct NetworkImageResult {
  QImage image;  // null on failure
  QString error;
  int status = 0;              // the HTTP status; 0 when none arrived
  bool statusFailure = false;  // the server answered with a status other than 200
  QByteArray body;             // a downloaded body that is not a raster picture
  bool ok() const { return !image.isNull(); }
};

// A downloaded body.
struct NetworkFetchResult {
  QByteArray body;
  int status = 0;  // the HTTP status; 0 when none arrived
  QString error;   // empty when a body arrived with a status from 200 to 299
  bool ok() const { return error.isEmpty(); }
};

// Bytes received and expected (-1 or 0 when unknown).
using NetworkProgress = std::function<void(qint64 received, qint64 total)>;
// A picture's own size, read from its header while the body arrives.
using NetworkPictureSize = std::function<void(QSize size)>;

class NetworkImageLoader : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxBodyBytes = 20LL * 1024 * 1024;
  // The limit of an SVG drawing's body.
  static constexpr qint64 kMaxSvgBodyBytes = 10LL * 1024 * 1024;
  static constexpr int kTransferTimeoutMs = 15000;
  // Decoded pixels of one picture, in bytes (4 bytes a pixel).
  static constexpr qint64 kMaxDecodedBytes = 128LL * 1024 * 1024;
  // The first bytes in which a picture's header is looked for.
  static constexpr qint64 kHeaderBytes = 64LL * 1024;

  // The loader of the process (made on first use, on the UI thread).
  static NetworkImageLoader& shared();

  explicit NetworkImageLoader(QObject* parent = nullptr);
  ~NetworkImageLoader() override;

  // The disk cache's folder; by default the application's cache folder + "/images".
  void setCacheDirectory(const QString& path);
  // The TLS trust of every later download (by default the system's).
  void setSslConfiguration(const QSslConfiguration& ssl) { ssl_ = ssl; }
  // Whether an address may be fetched: http or https with a host.
  static bool isFetchable(const QUrl& url);
  // Decodes a raster picture with the size rules above (an SVG body is not decoded).
  static NetworkImageResult decode(const QByteArray& bytes);
  // The size a raster picture's header gives (the first bytes are enough); invalid when the
  // header is not (yet) readable.
  static QSize headerSize(const QByteArray& bytes);
  // Decodes on a worker; `done` runs on the UI thread unless `context` is gone.
  void decodeInBackground(const QByteArray& bytes, QObject* context,
                          std::function<void(NetworkImageResult)> done);

  // The decoded picture when it is in memory.
  std::optional<QImage> cached(const QString& url) const;
  // Keeps a picture decoded elsewhere (a data URI) in the memory cache.
  void remember(const QString& key, const QImage& image);
  // Loads a picture; `done` runs on the UI thread (at once from memory, later otherwise)
  // unless `context` is gone by then, `progress` as bytes arrive. Requests for one address
  // share one download. Only status 200 gives a picture. `size` runs once the picture's
  // header has arrived.
  void load(const QString& url, QObject* context, std::function<void(NetworkImageResult)> done,
            NetworkProgress progress = {}, NetworkPictureSize size = {});
  // Downloads a body of at most maxBytes through the same manager and rules.
  void fetch(const QString& url, qint64 maxBytes, QObject* context,
             std::function<void(NetworkFetchResult)> done);
  void clearMemory();
  int downloadsStarted() const { return downloads_; }
  // Downloads and decodes still running.
  int pending() const { return pending_; }

 private:
  struct Waiter {
    QPointer<QObject> context;
    std::function<void(NetworkImageResult)> done;
    NetworkProgress progress;
    NetworkPictureSize size;
  };
  void request(const QUrl& address, qint64 maxBytes, bool preferCache, NetworkProgress progress,
               std::function<void(NetworkFetchResult)> done, NetworkPictureSize size = {});
  void finish(const QString& key, NetworkImageResult result);
  QNetworkAccessManager* manager();

  std::unique_ptr<QNetworkAccessManager> manager_;
  QString cacheDirectory_;
  std::optional<QSslConfiguration> ssl_;
  QCache<QString, QImage> memory_;
  std::map<QString, std::vector<Waiter>> waiting_;
  int downloads_ = 0;
  int pending_ = 0;
};

// One network picture, fitted inside its frame and centred. Its height for a width is the
// picture's own height at that width, kept between the minimum and the maximum; while it loads
// a skeleton block of the placeholder height shows, and a failure shows a broken-image icon
// (with an optional text) in the same frame. A tap on a loaded picture emits tapped().
class NetworkImageView : public QWidget {
  Q_OBJECT
 public:
  enum class Status { empty, loading, loaded, failed };

  struct Options {
    double minHeight = 0;
    double maxHeight = 260;
    double placeholderHeight = 180;
    double padding = 16;  // around the placeholder and the error view
    double imagePadding = 0;
    double errorIconSize = 28;
    QString errorText;  // under the icon when not empty
    bool outlinedErrorIcon = false;
    std::optional<QRgb> errorColour;  // default: black or white at 38 %
    double radius = 0;                // the frame's corners; the picture is clipped to them
    // The loaded picture fills the frame at the maximum height, cropped about its centre.
    bool cover = false;
  };

  explicit NetworkImageView(Options options, QWidget* parent = nullptr);
  void setUrl(const QString& url);
  const QString& url() const { return url_; }
  // A 1-pixel frame line (transparent: none).
  void setBorderColour(QColor colour);
  Status status() const { return status_; }
  const QImage& image() const { return image_; }
  // Where the picture is drawn inside the view.
  QRectF imageRect() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, heightForWidth(0)); }

 signals:
  void tapped();
  void statusChanged(NetworkImageView::Status status);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void setStatus(Status status);
  Options options_;
  QColor border_;
  QString url_;
  QImage image_;
  Status status_ = Status::empty;
  std::uint64_t generation_ = 0;
  QWidget* skeleton_ = nullptr;
};

}  // namespace lumora
