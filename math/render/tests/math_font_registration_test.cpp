/*
 * Checks how math fonts are registered and loaded in the background. A lookup hands out a shared
 * registration whose family name and glyph count are there at once, while its loaded flag is read
 * only after loadDone has finished. The first test takes the two built-in faces through a real
 * load, and the second passes requests that must fail and reads the warnings they log.
 * Registrations and the load counter are shared by the whole process, so the tests allow for loads
 * that are already done or wait for pending ones before they count.
 */
#include "math/render/math_font_registration.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include "math/render/font/embedded_math_fonts.h"
#include "render_test_support.h"

namespace karvex {
namespace {

// A function-local static, because a Qt message handler is a plain function pointer and cannot
// capture a list of the test's own.
QStringList& warnings() {
  static QStringList list;
  return list;
}

// Messages of other types are dropped while this handler is installed, so that the count of
// entries is a count of warnings.
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg)
    warnings() << message;
}

TEST(MathFontRegistration, DefaultFaceLoadsThroughTheGlyphAccessRange) {
  app();
  int changes = 0;
  const auto connection = QObject::connect(&MathFontLoadCounter::instance(),
                                           &MathFontLoadCounter::changed, [&] { ++changes; });
  const int before = MathFontLoadCounter::instance().count();
  const auto registration = mathFontRegistrationOf(defaultMathFontFace());
  // Another test of this process may have loaded it already.
  const bool fresh = !registration->loadDone.isFinished();
  // A second lookup must give the same registration, or the face would be loaded twice.
  EXPECT_EQ(mathFontRegistrationOf(defaultMathFontFace()), registration);
  EXPECT_TRUE(registration->familyName.startsWith(QStringLiteral("karvex_math_")));
  EXPECT_EQ(registration->glyphCount, 4802);
  ASSERT_TRUE(waitFor(registration->loadDone));
  EXPECT_TRUE(registration->loaded);
  if (fresh) {
    EXPECT_EQ(MathFontLoadCounter::instance().count(), before + 1);
    // Checked before the fallback face is requested below, whose load would raise the counter too.
    EXPECT_EQ(changes, 1);
  }
  ASSERT_TRUE(registration->rawFont.isValid());
  // The rebuilt font maps the code point kGlyphAccessBase + n to glyph n, so this one must come
  // back as glyph 2411.
  const char32_t variant = kGlyphAccessBase + 2411;
  EXPECT_EQ(registration->rawFont.glyphIndexesForString(QString::fromUcs4(&variant, 1)),
            QList<quint32>{2411});
  // Glyph 0 is refused, and so is 4802: with 4802 glyphs the last valid index is 4801.
  EXPECT_FALSE(registration->drawsGlyph(0));
  EXPECT_TRUE(registration->drawsGlyph(2411));
  EXPECT_FALSE(registration->drawsGlyph(4802));
  // The fallback face is a font of its own.
  const auto fallback = mathFontRegistrationOf(fallbackMathFontFace());
  EXPECT_NE(fallback->familyName, registration->familyName);
  ASSERT_TRUE(waitFor(fallback->loadDone));
  EXPECT_TRUE(fallback->loaded);
  QObject::disconnect(connection);
}

TEST(MathFontRegistration, FailuresStayUnloadedAndAreLogged) {
  app();
  // Loads other tests started end first, so that the count below is this test's.
  ASSERT_TRUE(waitForDefaultFace());
  ASSERT_TRUE(waitFor(mathFontRegistrationOf(fallbackMathFontFace())->loadDone));
  const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
  const int before = MathFontLoadCounter::instance().count();

  // Without a request: unloaded for good, done at once, nothing logged.
  const auto none = std::make_shared<MathFontRegistration>();
  registerMathFont(none, std::nullopt);
  EXPECT_TRUE(none->loadDone.isFinished());
  EXPECT_EQ(none->glyphCount, 0);
  EXPECT_FALSE(none->drawsGlyph(1));

  // A table reaching past the data, and bytes the platform cannot load.
  FontRebuildRequest outside;
  outside.fontBytes.assign(8, 0);
  // The table is given as tag, offset and length: 4 + 8 = 12 reaches past the 8 bytes of data.
  outside.tables = {static_cast<std::int32_t>(fontTagValue("OS/2")), 4, 8};
  outside.glyphCount = 3;
  FontRebuildRequest rejected;
  rejected.fontBytes.assign(8, 0);
  // Here 0 + 8 = 8 just fits the data, so the bounds hold and the failure has to come from loading
  // the bytes.
  rejected.tables = {static_cast<std::int32_t>(fontTagValue("OS/2")), 0, 8};
  rejected.glyphCount = 3;
  for (FontRebuildRequest* request : {&outside, &rejected}) {
    SCOPED_TRACE(request == &outside ? "outside" : "rejected");
    warnings().clear();
    const auto registration = std::make_shared<MathFontRegistration>();
    registration->faceName = QStringLiteral("Broken Math");
    registerMathFont(registration, *request);
    EXPECT_NE(registration->familyName, none->familyName);
    EXPECT_EQ(registration->glyphCount, 3);
    ASSERT_TRUE(waitFor(registration->loadDone));
    EXPECT_FALSE(registration->loaded);
    EXPECT_FALSE(registration->drawsGlyph(1));
    ASSERT_EQ(warnings().size(), 1) << warnings().join(u'\n').toStdString();
    EXPECT_TRUE(warnings().front().contains(QStringLiteral("Broken Math")));
  }
  // Neither failed load may raise the counter, since a raise makes attached boxes repaint.
  EXPECT_EQ(MathFontLoadCounter::instance().count(), before);
  qInstallMessageHandler(previous);
}

}  // namespace
}  // namespace karvex
