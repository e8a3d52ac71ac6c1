/*
 * Turns math fonts into raw fonts that Qt can draw with, rebuilding their files in the background.
 * mathFontRegistrationOf finds or creates the shared record for a font, and registerMathFont fills
 * it and starts the rebuild on a pool thread. The result comes back to the thread of a long-lived
 * context object, which stores the raw font and reports it through MathFontLoadCounter. Callers
 * get the record at once and can wait on loadDone, which also finishes on failure, so loaded tells
 * the outcome. The table and the family counter have no lock and belong to one thread.
 */
#include "math/render/math_font_registration.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>
#include <exception>
#include <map>
#include <vector>

#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"

namespace karvex {

namespace {

// Per font data object, by the offset of its 'head' table. Entries of data that has gone
// are dropped when the table is next used.
struct DataEntry {
  // Weak, so that the table does not keep font data alive.
  std::weak_ptr<const FontByteReader> data;
  std::map<std::int64_t, std::shared_ptr<MathFontRegistration>> byHead;
};
// Kept to the end of the process: raw fonts must not be destroyed after Qt has gone.
std::map<const FontByteReader*, DataEntry>& registrations() {
  static auto* table = new std::map<const FontByteReader*, DataEntry>;
  return *table;
}

int nextFamilyNumber() {
  static int counter = 0;
  return counter++;
}

QString faceNameOf(OpenTypeFont& font) {
  const auto& name = font.familyName();
  return name ? QString::fromStdU16String(*name) : QStringLiteral("unnamed font");
}

}  // namespace

MathFontLoadCounter& MathFontLoadCounter::instance() {
  static MathFontLoadCounter* counter = new MathFontLoadCounter;  // kept to the end
  return *counter;
}

void MathFontLoadCounter::increment() {
  // Raised before the signal, so receivers see the new count.
  ++count_;
  emit changed(count_);
}

std::shared_ptr<MathFontRegistration> mathFontRegistrationOf(MathFontFace& face) {
  OpenTypeFont& font = face.font();
  auto& table = registrations();
  // Must come before the lookup: new data may be allocated at the address of data that has gone,
  // and would otherwise find the old registrations.
  for (auto it = table.begin(); it != table.end();) {
    it = it->second.data.expired() ? table.erase(it) : std::next(it);
  }
  const std::shared_ptr<const FontByteReader>& data = font.sharedReader();
  DataEntry& entry = table[data.get()];
  entry.data = data;
  // Tells apart fonts that share one data object. Without a 'head' table the key is 0.
  const std::int64_t key = font.findFontTableOffset("head").value_or(0);
  // Returned in whatever state it is, still loading or failed, so a font is not tried twice while
  // its data lives.
  if (const auto found = entry.byHead.find(key); found != entry.byHead.end()) {
    return found->second;
  }
  auto registration = std::make_shared<MathFontRegistration>();
  registration->faceName = faceNameOf(font);
  std::optional<FontRebuildRequest> request;
  // An exception leaves request empty, and registerMathFont then completes the registration as
  // unloaded.
  try {
    request = buildFontRebuildRequest(font);
  } catch (const std::exception& e) {
    qWarning().noquote() << "math font" << registration->faceName
                         << "cannot be registered:" << e.what();
  }
  entry.byHead.emplace(key, registration);
  registerMathFont(registration, std::move(request));
  return registration;
}

void registerMathFont(const std::shared_ptr<MathFontRegistration>& registration,
                      std::optional<FontRebuildRequest> request) {
  registration->loaded = false;
  registration->familyName = QStringLiteral("karvex_math_%1").arg(nextFamilyNumber());
  registration->glyphCount = request ? request->glyphCount : 0;
  // QPromise can only be moved, while several handlers below need it, so they share one through a
  // pointer.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  registration->loadDone = done->future();
  // With nothing to rebuild, loadDone is already finished on return, loaded is false and
  // glyphCount is 0.
  if (!request) {
    done->finish();
    return;
  }
  // Kept to the end of the process: a rebuild may still be running when the application
  // object goes.
  static QObject* context = new QObject;
  // Failures of the rebuild or of loading end here, so that code waiting on loadDone is released.
  const auto fail = [registration, done](const QString& why) {
    qWarning().noquote() << "math font" << registration->faceName << "stays unloaded:" << why;
    done->finish();
  };
  // The worker gets only the moved request; the registration is changed on the context's thread.
  QtConcurrent::run([request = std::move(*request)] {
    QThread::currentThread()->setObjectName(QStringLiteral("karvex font"));
    return rebuildMathFontFile(request);
  })
      .then(context,
            [registration, done, fail](const std::vector<std::uint8_t>& file) {
              QRawFont font;
              // At pixel size 1 the font's measures are in ems, and scaling is left to the user of
              // the font.
              font.loadFromData(QByteArray(reinterpret_cast<const char*>(file.data()),
                                           static_cast<qsizetype>(file.size())),
                                1, QFont::PreferNoHinting);
              if (!font.isValid()) {
                fail(QStringLiteral("the platform rejected the rebuilt font"));
                return;
              }
              // The font and the flag are set before the counter emits its signal and the promise
              // finishes, so both kinds of listeners find the font ready.
              registration->rawFont = font;
              registration->loaded = true;
              MathFontLoadCounter::instance().increment();
              done->finish();
            })
      .onFailed(context, [fail](const std::exception& e) { fail(QString::fromUtf8(e.what())); })
      .onFailed(context, [fail] { fail(QStringLiteral("the rebuild failed")); });
}

}  // namespace karvex
