/*
 * Fetches pictures over HTTP, decodes them, hands them to whoever asked, and paints them in a
 * widget. A load looks in the memory cache first; on a miss it joins a waiter list kept per
 * trimmed address, and only the first waiter starts a download. The body is then decoded on a
 * worker thread, after which finish() stores the picture and answers the whole list. The cache,
 * the lists and the counters have no lock, so everything except the decode itself must run on the
 * loader's own thread. The view asks the shared loader and uses a generation number to drop
 * answers for an address it has left.
 */
#include "app/ui/network_image.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "app/ui/app_theme.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"

namespace lumora {
namespace {

// QCache counts cost in whatever unit the inserts use. Here that is KiB, as costOf() returns, so
// the budget is 96 MiB of decoded pixels.
constexpr int kMemoryCostKiB = 96 * 1024;

// Neither sends nor keeps a cookie.
class NoCookieJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Leaves the image null, which is what makes ok() false; an error text alone would not.
NetworkImageResult failedImage(QString error, int status = 0, bool statusFailure = false) {
  NetworkImageResult result;
  result.error = std::move(error);
  result.status = status;
  result.statusFailure = statusFailure;
  return result;
}

// Rounds down to whole KiB but gives at least 1, so that a tiny picture still counts against the
// budget. A 1000 by 1000 picture at 4 bytes a pixel has 4,000,000 bytes and costs 3906.
int costOf(const QImage& image) {
  return std::max<int>(1, int(image.sizeInBytes() / 1024));
}

}  // namespace

// The loader is never deleted, so its network objects are not torn down during static destruction,
// when the application object may already be gone.
NetworkImageLoader& NetworkImageLoader::shared() {
  static NetworkImageLoader* loader = new NetworkImageLoader();
  return *loader;
}

NetworkImageLoader::NetworkImageLoader(QObject* parent) : QObject(parent) {
  memory_.setMaxCost(kMemoryCostKiB);
  cacheDirectory_ =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

NetworkImageLoader::~NetworkImageLoader() = default;

// The folder is read only while a manager is being built, so the old manager is dropped and the
// next request makes one with the new path.
void NetworkImageLoader::setCacheDirectory(const QString& path) {
  cacheDirectory_ = path;
  manager_.reset();
}

// Builds the manager on first use. The cookie jar and the disk cache are its children and go with
// it. An empty folder path means no disk cache.
QNetworkAccessManager* NetworkImageLoader::manager() {
  if (!manager_) {
    manager_ = std::make_unique<QNetworkAccessManager>();
    manager_->setCookieJar(new NoCookieJar(manager_.get()));
    // Each redirect is checked in request().
    manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    // The timer measures time without any bytes moving, so it ends a stalled transfer but does not
    // limit a slow one that keeps going.
    manager_->setTransferTimeout(kTransferTimeoutMs);
    if (!cacheDirectory_.isEmpty()) {
      auto* cache = new QNetworkDiskCache(manager_.get());
      cache->setCacheDirectory(cacheDirectory_);
      manager_->setCache(cache);
    }
    // A server asking for credentials gets none; the reply then fails.
    connect(manager_.get(), &QNetworkAccessManager::authenticationRequired, this,
            [](QNetworkReply* reply, QAuthenticator*) { reply->abort(); });
  }
  return manager_.get();
}

bool NetworkImageLoader::isFetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// Uses no loader state, which is what lets decodeInBackground() run it on a worker thread.
NetworkImageResult NetworkImageLoader::decode(const QByteArray& bytes) {
  if (bytes.size() > kMaxBodyBytes) {
    return failedImage(QStringLiteral("The picture is too large."));
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the picture, so a photo taken sideways comes out upright.
  // Turning it swaps the sides but leaves the pixel count checked below unchanged.
  reader.setAutoTransform(true);
  reader.setDecideFormatFromContent(true);
  // Raster formats only: an SVG is drawn by the content view after its own checks.
  const QByteArray format = reader.format().toLower();
  if (format.isEmpty() || format.startsWith("svg")) {
    return failedImage(QStringLiteral("Not a raster picture."));
  }
  const QSize size = reader.size();
  // The size comes from the header, so an oversized picture is refused before its pixels are
  // decoded. The product is formed in 64 bits because it can exceed an int. 8000 by 4000 needs
  // 128,000,000 bytes and passes the limit of 134,217,728; 8000 by 5000 needs 160,000,000 and
  // fails.
  if (size.isValid() && qint64(size.width()) * size.height() * 4 > kMaxDecodedBytes) {
    return failedImage(QStringLiteral("The picture has too many pixels."));
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return failedImage(reader.errorString());
  }
  NetworkImageResult result;
  result.image = std::move(image);
  return result;
}

void NetworkImageLoader::decodeInBackground(const QByteArray& bytes, QObject* context,
                                            std::function<void(NetworkImageResult)> done) {
  // Counted down again in the finished handler whether or not the context still exists, so
  // pending() stays balanced when a caller goes away.
  ++pending_;
  auto* watcher = new QFutureWatcher<NetworkImageResult>(this);
  QPointer<QObject> guard(context);
  connect(watcher, &QFutureWatcher<NetworkImageResult>::finished, this,
          [this, watcher, guard, done = std::move(done)] {
            // Deletion is deferred because this runs inside the watcher's own signal and its
            // result is still read below.
            watcher->deleteLater();
            --pending_;
            if (guard) {
              done(watcher->result());
            }
          });
  // Set only after the connection is made, so a decode that ends quickly cannot finish unheard.
  // The bytes are captured by value and so outlive the caller's array.
  watcher->setFuture(QtConcurrent::run([bytes] { return decode(bytes); }));
}

// The returned image shares its pixels with the cached one by reference count, so it stays valid
// when the cache later evicts its entry.
std::optional<QImage> NetworkImageLoader::cached(const QString& url) const {
  if (const QImage* image = memory_.object(url.trimmed())) {
    return *image;
  }
  return std::nullopt;
}

void NetworkImageLoader::remember(const QString& key, const QImage& image) {
  if (!image.isNull()) {
    // The cache owns the new image and deletes it on eviction or replacement.
    memory_.insert(key.trimmed(), new QImage(image), costOf(image));
  }
}

// The common path of load() and fetch(). Every outcome, including a refused redirect or an
// oversized body, reaches `done` through the finished handler. The reasons for an abort travel to
// it as dynamic properties on the reply.
void NetworkImageLoader::request(const QUrl& address, qint64 maxBytes, bool preferCache,
                                 NetworkProgress progress,
                                 std::function<void(NetworkFetchResult)> done,
                                 NetworkPictureSize size) {
  QNetworkRequest request(address);
  // With PreferCache a stored copy is used even when it is stale; PreferNetwork checks its
  // freshness first. load() asks for the former, fetch() for the latter.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       preferCache ? QNetworkRequest::PreferCache : QNetworkRequest::PreferNetwork);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  if (ssl_) {
    request.setSslConfiguration(*ssl_);
  }
  // Counts requests begun, including those the disk cache goes on to answer.
  ++downloads_;
  ++pending_;
  QNetworkReply* reply = manager()->get(request);
  // The manager waits at each redirect until redirectAllowed() is emitted, so a refused target is
  // never contacted.
  connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    const bool downgrade = reply->url().scheme().toLower() == QLatin1String("https") &&
                           target.scheme().toLower() == QLatin1String("http");
    if (isFetchable(target) && !downgrade) {
      emit reply->redirectAllowed();
    } else {
      // Set before abort(), because aborting makes the reply finish and the handler below chooses
      // its error text by this flag.
      reply->setProperty("refusedRedirect", true);
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::downloadProgress, reply,
          [reply, maxBytes, progress = std::move(progress)](qint64 received, qint64 total) {
            // An announced length above the limit stops the download at the first report. An
            // unknown length of -1 passes, and the received count then decides.
            if (received > maxBytes || total > maxBytes) {
              reply->setProperty("tooLarge", true);
              reply->abort();
              return;
            }
            if (progress) {
              progress(received, total);
            }
          });
  if (size) {
    // On every arrival of bytes: the progress signal holds early ones back.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, size = std::move(size)] {
      // The flag makes the size callback run at most once. The status test keeps the body of an
      // error answer from being measured as the picture.
      if (reply->property("headerRead").toBool() ||
          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        return;
      }
      // Peeking leaves the bytes in the reply, so the finished handler can still read the body
      // from its start.
      const QSize header = headerSize(reply->peek(kHeaderBytes));
      // Past the first bytes a header that says nothing never will.
      if (header.isValid() || reply->bytesAvailable() >= kHeaderBytes) {
        reply->setProperty("headerRead", true);
      }
      if (header.isValid()) {
        size(header);
      }
    });
  }
  connect(reply, &QNetworkReply::finished, this, [this, reply, maxBytes, done = std::move(done)] {
    reply->deleteLater();
    --pending_;
    NetworkFetchResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The order matters: an abort of our own also leaves a general error on the reply, so the
    // specific reasons are tested first. After them come no answer at all, a status outside 200 to
    // 299, and last a transfer that broke off after a good status.
    if (reply->property("tooLarge").toBool()) {
      result.error = QStringLiteral("The download is too large.");
    } else if (reply->property("refusedRedirect").toBool()) {
      result.error = QStringLiteral("Redirected to an address that is not fetched.");
    } else if (result.status == 0) {
      result.error = reply->errorString();
    } else if (result.status < 200 || result.status > 299) {
      result.error = QStringLiteral("The server answered with status %1.").arg(result.status);
    } else if (reply->error() != QNetworkReply::NoError) {
      result.error = reply->errorString();
    } else {
      // One byte beyond the limit is requested to tell a body that just fits from one that is too
      // long. With a limit of 100, a body of 100 bytes passes and one of 101 fails.
      result.body = reply->read(maxBytes + 1);
      if (result.body.size() > maxBytes) {
        result.body.clear();
        result.error = QStringLiteral("The download is too large.");
      }
    }
    done(std::move(result));
  });
}

// Uses neither the memory cache nor the waiter lists, so two calls for one address make two
// requests. `done` never runs for a refused address before this call returns, because the refusal
// goes through a zero timer.
void NetworkImageLoader::fetch(const QString& url, qint64 maxBytes, QObject* context,
                               std::function<void(NetworkFetchResult)> done) {
  const QUrl address(url.trimmed());
  QPointer<QObject> guard(context);
  if (!isFetchable(address)) {
    QTimer::singleShot(0, this, [guard, done = std::move(done)] {
      if (guard) {
        NetworkFetchResult refused;
        refused.error = QStringLiteral("Only http and https addresses are fetched.");
        done(std::move(refused));
      }
    });
    return;
  }
  request(address, maxBytes, false, {}, [guard, done = std::move(done)](NetworkFetchResult r) {
    if (guard) {
      done(std::move(r));
    }
  });
}

QSize NetworkImageLoader::headerSize(const QByteArray& bytes) {
  // The buffer only points at this array, so it must be declared first and outlive it.
  QByteArray head = bytes.left(kHeaderBytes);
  QBuffer buffer(&head);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // A header that is cut short and one with a zero side both give an invalid size, so callers need
  // test only isValid().
  return size.isValid() && !size.isEmpty() ? size : QSize();
}

void NetworkImageLoader::load(const QString& url, QObject* context,
                              std::function<void(NetworkImageResult)> done,
                              NetworkProgress progress, NetworkPictureSize size) {
  const QString key = url.trimmed();
  // A hit calls `done` before load() returns, so callers must have their own state ready
  // beforehand.
  if (const QImage* image = memory_.object(key)) {
    NetworkImageResult result;
    result.image = *image;
    result.status = 200;
    done(std::move(result));
    return;
  }
  const QUrl address(key);
  if (!isFetchable(address)) {
    // Told after the caller's step, as a download would be.
    QPointer<QObject> guard(context);
    QTimer::singleShot(0, this, [guard, done = std::move(done)] {
      if (guard) {
        done(failedImage(QStringLiteral("Only http and https pictures are shown.")));
      }
    });
    return;
  }
  auto& waiters = waiting_[key];
  waiters.push_back(
      {QPointer<QObject>(context), std::move(done), std::move(progress), std::move(size)});
  // A list longer than one means a download for this address is already running, and finish() will
  // answer this waiter too.
  if (waiters.size() > 1) {
    return;
  }
  // Tells every waiter still there.
  auto tell = [this, key](const std::function<void(const Waiter&)>& call) {
    // The list is looked up at each report because finish() removes the entry, and waiters that
    // joined after the download began must be told as well.
    const auto it = waiting_.find(key);
    if (it == waiting_.end()) {
      return;
    }
    for (const Waiter& w : it->second) {
      if (w.context) {
        call(w);
      }
    }
  };
  auto broadcast = [tell](qint64 received, qint64 total) {
    tell([&](const Waiter& w) {
      if (w.progress) {
        w.progress(received, total);
      }
    });
  };
  auto broadcastSize = [tell](QSize picture) {
    tell([&](const Waiter& w) {
      if (w.size) {
        w.size(picture);
      }
    });
  };
  request(
      address, kMaxBodyBytes, true, broadcast,
      [this, key](NetworkFetchResult fetched) {
        if (!fetched.ok()) {
          // A status failure means the server answered with something other than 200. A 404 sets
          // it; no answer (0) or a 200 whose body was too large does not.
          finish(key, failedImage(fetched.error, fetched.status,
                                  fetched.status != 0 && fetched.status != 200));
          return;
        }
        // ok() accepts 200 to 299, but a picture must come with 200, so a 204 or 206 ends here.
        if (fetched.status != 200) {
          finish(key, failedImage(
                          QStringLiteral("The server answered with status %1.").arg(fetched.status),
                          fetched.status, true));
          return;
        }
        const QByteArray body = fetched.body;
        // The context is the loader, not a waiter, so the picture still reaches the memory cache
        // when everyone who asked has gone.
        decodeInBackground(body, this, [this, key, body](NetworkImageResult decoded) {
          decoded.status = 200;
          if (!decoded.ok()) {
            // The undecoded body goes along with the failure, so that a caller can try it as
            // something else, such as an SVG.
            decoded.body = body;
          }
          finish(key, std::move(decoded));
        });
      },
      broadcastSize);
}

// Failures are not cached, so a later load() of the address downloads again.
void NetworkImageLoader::finish(const QString& key, NetworkImageResult result) {
  if (result.ok()) {
    memory_.insert(key, new QImage(result.image), costOf(result.image));
  }
  auto it = waiting_.find(key);
  if (it == waiting_.end()) {
    return;
  }
  // The list is moved out and its entry erased before any callback runs. A callback that loads the
  // same address again then starts afresh and cannot alter the list being walked.
  std::vector<Waiter> waiters = std::move(it->second);
  waiting_.erase(it);
  for (Waiter& w : waiters) {
    // Tested just before each call, since an earlier callback may have destroyed a later waiter's
    // context.
    if (w.context) {
      w.done(result);
    }
  }
}

void NetworkImageLoader::clearMemory() {
  memory_.clear();
}

NetworkImageView::NetworkImageView(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void NetworkImageView::setUrl(const QString& url) {
  const QString key = url.trimmed();
  // The same address is not loaded again, even after a failure. The status test lets a first call
  // with an empty address through, which equals the initial url_ and must still end as failed.
  if (key == url_ && status_ != Status::empty) {
    return;
  }
  url_ = key;
  image_ = QImage();
  // Each change of address takes a new number. If A is set and then B, A's answer carries 1 while
  // the view is at 2, and it is dropped.
  const std::uint64_t generation = ++generation_;
  if (key.isEmpty()) {
    setStatus(Status::failed);
    return;
  }
  // Must come before load(): a picture in memory is delivered within that call, and setting
  // loading afterwards would overwrite loaded.
  setStatus(Status::loading);
  QPointer<NetworkImageView> self(this);
  NetworkImageLoader::shared().load(key, this, [self, generation](NetworkImageResult result) {
    if (!self || self->generation_ != generation) {
      return;
    }
    self->image_ = result.image;
    self->setStatus(result.ok() ? Status::loaded : Status::failed);
  });
}

void NetworkImageView::setBorderColour(QColor colour) {
  border_ = colour;
  update();
}

// Layout and painting are refreshed on every call, but the signal goes out only on a real change,
// and last, so that slots see the new state.
void NetworkImageView::setStatus(Status status) {
  if (status == Status::loading) {
    if (!skeleton_) {
      skeleton_ = new SkeletonBlock(std::nullopt, options_.placeholderHeight, CornerRadii(8), this);
    }
    skeleton_->setGeometry(int(options_.padding), int(options_.padding),
                           std::max(0, width() - int(2 * options_.padding)),
                           int(options_.placeholderHeight));
    skeleton_->show();
  } else if (skeleton_) {
    skeleton_->deleteLater();
    skeleton_ = nullptr;
  }
  setCursor(status == Status::loaded ? Qt::PointingHandCursor : Qt::ArrowCursor);
  const bool changed = status_ != status;
  status_ = status;
  updateGeometry();
  update();
  if (changed) {
    emit statusChanged(status);
  }
}

// With the default options, loading takes 180 + 2 * 16 = 212 pixels. A loaded picture is never
// given more than its own height: one of 800 by 400 at width 400 gets 200, while at width 1200 it
// gets 400, which the default maximum cuts to 260.
int NetworkImageView::heightForWidth(int width) const {
  double h = 0;
  switch (status_) {
    case Status::empty:
    case Status::loading:
      h = options_.placeholderHeight + 2 * options_.padding;
      break;
    case Status::failed: {
      h = options_.errorIconSize + 2 * options_.padding;
      if (!options_.errorText.isEmpty()) {
        h += 24;
      }
      break;
    }
    case Status::loaded: {
      if (options_.cover) {
        h = options_.maxHeight;
        break;
      }
      const double inner = std::max(0.0, width - 2 * options_.imagePadding);
      const double natural =
          image_.width() > 0
              ? std::min<double>(image_.height(), inner * image_.height() / image_.width())
              : 0;
      h = natural + 2 * options_.imagePadding;
      break;
    }
  }
  // The upper bound is raised to the minimum because std::clamp is undefined when its bounds are
  // reversed.
  h = std::clamp(h, options_.minHeight, std::max(options_.minHeight, options_.maxHeight));
  return int(std::ceil(h));
}

QSize NetworkImageView::sizeHint() const {
  const int w = status_ == Status::loaded ? std::min(image_.width(), 640) : 320;
  return QSize(w, heightForWidth(w));
}

QRectF NetworkImageView::imageRect() const {
  if (image_.isNull()) {
    return {};
  }
  const QRectF box = QRectF(rect()).adjusted(options_.imagePadding, options_.imagePadding,
                                             -options_.imagePadding, -options_.imagePadding);
  QSizeF size = image_.size();
  // A picture of 800 by 400 in a box of 300 by 300 becomes 300 by 150 when fitted. With cover it
  // becomes 600 by 300, centred, so 150 pixels hang over on the left and right and paintEvent()
  // clips them.
  size.scale(box.size(), options_.cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                size.width(), size.height());
}

void NetworkImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The skeleton takes up a changed width here, at the next paint.
  if (skeleton_) {
    skeleton_->setGeometry(int(options_.padding), int(options_.padding),
                           std::max(0, width() - int(2 * options_.padding)),
                           int(options_.placeholderHeight));
  }
  // Insetting by half a pixel puts the 1-pixel line on whole pixels instead of smearing it over
  // two.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (border_.alpha() > 0) {
    p.setPen(QPen(border_, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, options_.radius, options_.radius);
  }
  if (status_ == Status::loaded) {
    if (options_.radius > 0 || options_.cover) {
      QPainterPath clip;
      clip.addRoundedRect(QRectF(rect()), options_.radius, options_.radius);
      p.setClipPath(clip);
    }
    p.drawImage(imageRect(), image_);
    return;
  }
  if (status_ != Status::failed) {
    return;
  }
  const AppTheme& t = appThemeOf(this);
  const QColor colour = options_.errorColour ? kit::rgba(*options_.errorColour)
                        : t.isDark()         ? QColor(255, 255, 255, 97)
                                             : QColor(0, 0, 0, 97);
  const bool withText = !options_.errorText.isEmpty();
  // The 24 is a gap of 4 plus a text line of 20, and matches what heightForWidth() adds. By
  // default with a text, the block is 52 in a height of 84, so it starts at 16, the padding.
  const double block = options_.errorIconSize + (withText ? 24 : 0);
  const double top = (height() - block) / 2;
  kit::drawIcon(p, QRectF(0, top, width(), options_.errorIconSize), Icon::brokenImage,
                options_.errorIconSize, colour, options_.outlinedErrorIcon);
  if (withText) {
    TextStyle style = t.textTheme.bodySmall;
    style.size = 12.5;
    kit::drawText(p, QRectF(8, top + options_.errorIconSize + 4, width() - 16, 20), style,
                  options_.errorText, Qt::AlignCenter, colour);
  }
}

void NetworkImageView::mouseReleaseEvent(QMouseEvent* event) {
  // Only the picture itself reacts, so a release on the bare frame around a fitted picture is no
  // tap.
  if (status_ == Status::loaded && event->button() == Qt::LeftButton &&
      imageRect().contains(event->position())) {
    emit tapped();
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace lumora
