/*
 * Chooses and paints a subject's picture from several sources that may arrive late. refreshBytes()
 * asks the icon source for cached bytes and, when there are none, starts a load; the source's
 * listener later picks up the result. Without a source, a web address is fetched directly instead.
 * Each arrival stores an image and calls update(), and shown() decides at paint time which picture
 * wins. The slug, URL and version together identify the icon, and a change in one of them resets
 * the earlier results.
 */
#include "app/ui/subject_avatar.h"

#include <QBuffer>
#include <QImageReader>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

// Outside the namespace: the macro declares the resource's registration function.
static void initSubjectImages() {
  Q_INIT_RESOURCE(subject_images);
}

namespace lumora {
namespace {

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(float(opacity));
  return color;
}

// Detects the format from the bytes and applies the orientation stored in the image. Unreadable
// data gives a null image, which callers test for.
QImage decodeImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  return reader.read();
}

bool isWebUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  return trimmed.startsWith(QLatin1String("http://")) ||
         trimmed.startsWith(QLatin1String("https://"));
}

}  // namespace

QString subjectImageResource(const QString& asset) {
  // The static initialiser registers the resources once, on the first call, before a path is
  // handed out that relies on them.
  static const bool registered = (initSubjectImages(), true);
  Q_UNUSED(registered);
  return QStringLiteral(":/") + asset;
}

SubjectAvatar::SubjectAvatar(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setFixedSize(inputs_.size, inputs_.size);
  if (inputs_.builtInImage) {
    builtIn_ = QImage(subjectImageResource(*inputs_.builtInImage));
  }
  refreshBytes();
}

// Unlistens so that the source drops its callback. The abort happens in the destructor's body,
// while the members that the finished handler writes to still exist.
SubjectAvatar::~SubjectAvatar() {
  if (source_ && listener_ != 0) {
    source_->unlisten(listener_);
  }
  if (networkReply_) {
    networkReply_->abort();
  }
}

void SubjectAvatar::setIconSource(std::shared_ptr<SubjectIconSource> source) {
  if (source == source_) {
    return;
  }
  if (source_ && listener_ != 0) {
    source_->unlisten(listener_);
    listener_ = 0;
  }
  source_ = std::move(source);
  if (source_) {
    // The source may outlive this widget, so the callback holds a guarded pointer rather than a
    // bare one.
    QPointer<SubjectAvatar> self(this);
    listener_ = source_->listen([self] {
      if (!self || !self->source_) {
        return;
      }
      auto bytes = self->source_->lookup(self->inputs_.subjectSlug, self->inputs_.iconVersion,
                                         self->inputs_.iconUrl.value_or(QString()));
      // Compares pointers, not contents. Listeners carry no subject, so a notification about
      // another icon finds the same pointer here and costs no decoding.
      if (bytes && bytes != self->bytes_) {
        self->bytes_ = std::move(bytes);
        self->decodeBytes();
        self->update();
      }
    });
  }
  refreshBytes();
}

void SubjectAvatar::setInputs(Inputs inputs) {
  // Both comparisons must come before inputs_ is overwritten below. Size, colours and the built-in
  // image are taken over even when the icon's identity is unchanged.
  const bool same = inputs.subjectSlug == inputs_.subjectSlug &&
                    inputs.iconUrl == inputs_.iconUrl && inputs.iconVersion == inputs_.iconVersion;
  if (inputs.builtInImage != inputs_.builtInImage) {
    builtIn_ = inputs.builtInImage ? QImage(subjectImageResource(*inputs.builtInImage)) : QImage();
  }
  inputs_ = std::move(inputs);
  setFixedSize(inputs_.size, inputs_.size);
  if (!same) {
    memoryImageFailed_ = false;
    network_ = QImage();
    networkDone_ = false;
    refreshBytes();
  }
  update();
}

void SubjectAvatar::refreshBytes() {
  const QString url = inputs_.iconUrl.value_or(QString()).trimmed();
  bytes_ = source_ ? source_->lookup(inputs_.subjectSlug, inputs_.iconVersion, url) : nullptr;
  decodeBytes();
  // A load is requested only when the lookup found nothing; its bytes come through the listener
  // set in setIconSource().
  if (!bytes_ && !url.isEmpty() && source_) {
    source_->load(url, inputs_.iconVersion, inputs_.subjectSlug);
  }
  if (!source_ && !bytes_ && isWebUrl(url)) {
    startNetworkLoad();
  }
}

void SubjectAvatar::decodeBytes() {
  if (!bytes_ || memoryImageFailed_) {
    return;
  }
  QImage image = decodeImage(*bytes_);
  if (!image.isNull()) {
    decoded_ = std::move(image);
    return;
  }
  decoded_ = QImage();
  // Shown as the fallback now; after this frame these bytes are not tried again.
  QPointer<SubjectAvatar> self(this);
  // Deferred to the event loop so that the failure flag changes after the current call, not in the
  // middle of it.
  QTimer::singleShot(0, this, [self] {
    if (self && !self->memoryImageFailed_) {
      self->memoryImageFailed_ = true;
      self->update();
    }
  });
}

void SubjectAvatar::startNetworkLoad() {
  // networkReply_ turns null once the reply is deleted, so networkDone_ is what prevents a second
  // fetch after that.
  if (networkReply_ || networkDone_) {
    return;
  }
  if (!network_manager_) {
    network_manager_ = std::make_unique<QNetworkAccessManager>();
  }
  // iconUrl can be dereferenced because refreshBytes() calls this only after finding a web address
  // in it.
  networkReply_ = network_manager_->get(QNetworkRequest(QUrl(inputs_.iconUrl->trimmed())));
  QPointer<SubjectAvatar> self(this);
  QNetworkReply* reply = networkReply_;
  connect(reply, &QNetworkReply::finished, this, [self, reply] {
    reply->deleteLater();
    if (!self) {
      return;
    }
    // Set after an error too: a failed fetch is not repeated until setInputs() brings a different
    // icon.
    self->networkDone_ = true;
    if (reply->error() == QNetworkReply::NoError) {
      self->network_ = decodeImage(reply->readAll());
    }
    self->update();
  });
}

// The order is the priority. A network image counts only while there is no source, so setting one
// hides an image fetched earlier.
SubjectAvatar::Shown SubjectAvatar::shown() const {
  if (bytes_ && !memoryImageFailed_ && !decoded_.isNull()) {
    return Shown::iconBytes;
  }
  if (!source_ && !network_.isNull()) {
    return Shown::networkImage;
  }
  return builtIn_.isNull() ? Shown::tile : Shown::builtInImage;
}

void SubjectAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, inputs_.size, inputs_.size);
  const auto fit = [&painter, &box](const QImage& image) {
    QSizeF size = image.size();
    // Keeps the proportions and centres the rest: a 200 x 100 image in a 56 pixel box becomes 56 x
    // 28, starting at y = 14.
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter.drawImage(target, image);
  };
  switch (shown()) {
    case Shown::iconBytes:
      fit(decoded_);
      return;
    case Shown::networkImage:
      fit(network_);
      return;
    case Shown::builtInImage:
      fit(builtIn_);
      return;
    case Shown::tile:
      paintTile(painter, box);
      return;
  }
}

void SubjectAvatar::paintTile(QPainter& painter, const QRectF& box) const {
  const double radius = 0.28 * inputs_.size;
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, withOpacity(inputs_.accent, inputs_.dark ? 0.26 : 0.16));
  gradient.setColorAt(1, withOpacity(inputs_.accent, inputs_.dark ? 0.1 : 0.06));
  // Half a pixel inwards, so the 1 pixel outline covers whole pixels and is not cut at the
  // widget's edge.
  const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(inner, radius, radius);
  painter.fillPath(shape, gradient);
  painter.setPen(QPen(withOpacity(inputs_.accent, 0.25), 1));
  painter.drawPath(shape);
  painter.setPen(inputs_.accent);
  painter.setFont(iconFont(inputs_.fallbackIconSize));
  painter.drawText(box, Qt::AlignCenter, iconText(inputs_.fallbackIcon));
}

}  // namespace lumora
