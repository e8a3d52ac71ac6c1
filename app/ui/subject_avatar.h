#pragma once

// The square picture of a subject: cached icon bytes, else (without an icon cache) a network
// icon, else the built-in subject image for the slug, else a tinted tile with an icon.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/app_fonts.h"

namespace lumora {

// Where an avatar gets cached icon bytes: the subject icon cache through subjectIconSourceOf.
class SubjectIconSource {
 public:
  virtual ~SubjectIconSource() = default;
  virtual std::shared_ptr<const QByteArray> lookup(const QString& slug, int version,
                                                   const QString& url) = 0;
  // Starts a load; the source notifies its listeners when bytes arrive.
  virtual void load(const QString& url, int version, const QString& slug) = 0;
  virtual std::uint64_t listen(std::function<void()> callback) = 0;
  virtual void unlisten(std::uint64_t id) = 0;
};

// An icon source over a service with lookupSubjectIcon, loadSubjectIcon, addListener and
// removeListener (the subject icon cache); none for none.
template <class Service>
std::shared_ptr<SubjectIconSource> subjectIconSourceOf(std::shared_ptr<Service> service) {
  if (!service) {
    return nullptr;
  }
  struct Adapter : SubjectIconSource {
    std::shared_ptr<Service> service;
    std::shared_ptr<const QByteArray> lookup(const QString& slug, int version,
                                             const QString& url) override {
      return service->lookupSubjectIcon(slug, version, url);
    }
    void load(const QString& url, int version, const QString& slug) override {
      auto loading = service->loadSubjectIcon(url, version, slug);
      Q_UNUSED(loading);
    }
    std::uint64_t listen(std::function<void()> callback) override {
      return service->addListener(std::move(callback));
    }
    void unlisten(std::uint64_t id) override { service->removeListener(id); }
  };
  auto adapter = std::make_shared<Adapter>();
  adapter->service = std::move(service);
  return adapter;
}

// The resource path of a built-in subject image key ("assets/branding/subject_math.png").
QString subjectImageResource(const QString& asset);

class SubjectAvatar : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QString subjectSlug;
    // The built-in image of the slug (builtInSubjectImageAsset), if it has one.
    std::optional<QString> builtInImage;
    std::optional<QString> iconUrl;
    int iconVersion = 1;
    int size = 56;
    int fallbackIconSize = 28;
    QColor accent = QColor(0xFF6366F1);
    Icon fallbackIcon = Icon::book;
    bool dark = true;
  };

  // Which picture the avatar shows now.
  enum class Shown { iconBytes, networkImage, builtInImage, tile };

  explicit SubjectAvatar(Inputs inputs, QWidget* parent = nullptr);
  ~SubjectAvatar() override;

  // The icon source (read from the provider scope by the caller; none when that failed).
  void setIconSource(std::shared_ptr<SubjectIconSource> source);
  // New inputs; with the same slug, URL and version nothing else happens.
  void setInputs(Inputs inputs);

  Shown shown() const;
  bool memoryImageFailed() const { return memoryImageFailed_; }
  bool startedNetworkLoad() const { return networkReply_ != nullptr || networkDone_; }
  QSize sizeHint() const override { return QSize(inputs_.size, inputs_.size); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshBytes();
  void decodeBytes();
  void startNetworkLoad();
  void paintTile(QPainter& painter, const QRectF& box) const;

  Inputs inputs_;
  std::shared_ptr<SubjectIconSource> source_;
  std::uint64_t listener_ = 0;
  std::shared_ptr<const QByteArray> bytes_;
  QImage decoded_;
  bool memoryImageFailed_ = false;
  QImage builtIn_;
  QImage network_;
  std::unique_ptr<QNetworkAccessManager> network_manager_;
  QPointer<QNetworkReply> networkReply_;
  bool networkDone_ = false;
};

}  // namespace lumora
