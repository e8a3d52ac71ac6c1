/*
 * Checks the encrypted form of stored content and the handling of the root key behind it. A
 * payload is Base64 over a flag byte, a nonce and the AES-256-GCM output, and flag 1 marks text
 * that was gzipped before sealing. Most checks go through encryptContentPayload() and
 * decryptContentPayload(), while sealRaw() builds authentic payloads with contents that the cipher
 * would not write itself. The key is a Base64 entry in the SecureStorage, created on first use, so
 * ciphers over the same storage can open each other's payloads.
 */
#include "app/data/content_cipher.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

#include "app/core/wait_for.h"
#include "app/data/backend_exceptions.h"

namespace lumora {
namespace {

const QString kEntry = QString::fromLatin1(ContentCipher::kRootKeyEntry);

QString asciiText(int bytes) {
  return QString(bytes, QLatin1Char('a'));
}

QByteArray wireBytes(const QString& wire) {
  return decodeBase64Strict(wire);
}

// Opens a payload and gives the CryptoTamperException text, or "ok:<plain>".
QString outcome(ContentCipher& cipher, const QString& wire) {
  // Only CryptoTamperException becomes text; other errors, such as PayloadFormatException, go
  // through to the test. The "[cause]" suffix shows that a lower-level error was wrapped.
  try {
    return QStringLiteral("ok:") + waitForTask(cipher.decryptContentPayload(wire));
  } catch (const CryptoTamperException& e) {
    return e.message() + (e.cause() ? QStringLiteral(" [cause]") : QString());
  }
}

class ContentCipherTest : public ::testing::Test {
 protected:
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  ContentCipher cipher{storage};

  QByteArray key() { return waitForTask(cipher.loadContentRootKey()); }
  // Seals with the cipher's own key, so the tag check succeeds and the test reaches the steps that
  // come after it.
  QString sealRaw(char flag, const QByteArray& plain) {
    const QByteArray nonce = secureRandomBytes(kContentNonceBytes);
    QByteArray wire;
    wire.append(flag);
    wire.append(nonce);
    wire.append(aes256GcmSeal(key(), nonce, plain));
    return encodeBase64(wire);
  }
};

TEST_F(ContentCipherTest, WireSizesAndCompressionFlag) {
  struct Case {
    const char* label;
    QString text;
    char flag;
    int utf8Bytes;
  };
  QString arabic;
  for (int i = 0; i < 300; ++i) {
    // Twenty different letters in turn, each two bytes long in UTF-8, so 300 letters make 600
    // bytes.
    arabic.append(QChar(0x0627 + i % 20));
  }
  // Compression starts above 512 bytes of UTF-8, counted in bytes and not in letters: 256 two-byte
  // letters make exactly 512 and stay uncompressed.
  const std::vector<Case> cases = {
      {"empty", QString(), 0, 0},
      {"512 bytes", asciiText(512), 0, 512},
      {"513 bytes", asciiText(513), 1, 513},
      {"256 two-byte letters", QString(256, QChar(0x0628)), 0, 512},
      {"300 Arabic letters", arabic, 1, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.text.toUtf8().size(), c.utf8Bytes);
    const EncryptedPayload payload = waitForTask(cipher.encryptContentPayload(c.text));
    const QByteArray wire = wireBytes(payload.wireText);
    EXPECT_EQ(wire[0], c.flag);
    if (c.flag == 0) {
      // The fixed 29 bytes are 1 for the flag, 12 for the nonce and 16 for the GCM tag.
      EXPECT_EQ(wire.size(), 29 + c.utf8Bytes);
    } else {
      EXPECT_LT(wire.size(), 29 + c.utf8Bytes);  // repetitive text compresses
    }
    EXPECT_EQ(payload.contentHash, contentSha256Hex(c.text));
    EXPECT_EQ(waitForTask(cipher.decryptContentPayload(payload.wireText)), c.text);
  }
  const EncryptedPayload empty = waitForTask(cipher.encryptContentPayload(QString()));
  // Base64 turns each started group of 3 bytes into 4 characters: 29 bytes make 10 groups, so 40
  // characters.
  EXPECT_EQ(empty.wireText.size(), 40);
  EXPECT_EQ(empty.contentHash,
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST_F(ContentCipherTest, FreshNonceEveryTimeSameHash) {
  const QString text = QStringLiteral("{\"id\":1,\"name\":\"مرحبا\"}");
  const EncryptedPayload a = waitForTask(cipher.encryptContentPayload(text));
  const EncryptedPayload b = waitForTask(cipher.encryptContentPayload(text));
  // GCM must not reuse a nonce under one key, so equal texts have to give different wire texts.
  // The hash is taken over the plain text and therefore stays equal, which makes it usable for
  // comparing contents.
  EXPECT_NE(a.wireText, b.wireText);
  EXPECT_EQ(a.contentHash, b.contentHash);
  EXPECT_EQ(a.contentHash.size(), 64);
  EXPECT_EQ(a.contentHash, a.contentHash.toLower());
}

TEST_F(ContentCipherTest, EveryFlippedByteAfterTheFlagIsRejectedAsTampered) {
  // The short text is stored as it is and the 700 bytes are gzipped. Since the compressed payload
  // also reports a tag mismatch and no gzip error, authentication comes before decompression.
  for (const QString& text : {QStringLiteral("short"), asciiText(700)}) {
    const EncryptedPayload payload = waitForTask(cipher.encryptContentPayload(text));
    const QByteArray wire = wireBytes(payload.wireText);
    // Starts behind the flag byte and so covers the nonce, the ciphertext and the tag.
    for (qsizetype i = 1; i < wire.size(); ++i) {
      QByteArray bad = wire;
      bad[i] = char(bad[i] ^ 0x01);
      ASSERT_EQ(outcome(cipher, encodeBase64(bad)),
                QStringLiteral("Authentication tag mismatch: payload was tampered with [cause]"))
          << "byte " << i;
    }
  }
}

TEST_F(ContentCipherTest, MalformedPayloadsHaveTheirMessages) {
  // One letter gives 30 wire bytes, hence exactly 40 Base64 characters without padding. The cases
  // below that cut or extend the text rely on this.
  const QString valid = waitForTask(cipher.encryptContentPayload(QStringLiteral("x"))).wireText;
  struct Case {
    QString wire;
    QString expected;
  };
  const QString invalid = QStringLiteral("Invalid Base64 payload [cause]");
  // The cases with a space and with the URL alphabet replace characters in place, so the length
  // stays 40 and only the alphabet is wrong. The last two mark the length limit: 28 bytes are too
  // short, 29 are accepted and fail at the tag.
  const std::vector<Case> cases = {
      {QStringLiteral("@@@@"), invalid},
      {valid.left(valid.size() - 1), invalid},    // length not a multiple of four
      {valid + QStringLiteral("===="), invalid},  // padding in the wrong place
      {valid.left(8) + QStringLiteral(" ") + valid.mid(9), invalid},
      {valid.left(4) + QStringLiteral("-_") + valid.mid(6), invalid},  // URL alphabet
      {QString(), QStringLiteral("Payload is shorter than minimum wire length")},
      {encodeBase64(QByteArray(28, 'x')),
       QStringLiteral("Payload is shorter than minimum wire length")},
      {encodeBase64(QByteArray(29, 'x')),
       QStringLiteral("Authentication tag mismatch: payload was tampered with [cause]")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(cipher, c.wire), c.expected) << c.wire.toStdString();
  }
}

TEST_F(ContentCipherTest, FlagValuesAndAuthenticatedBadContent) {
  // Flag 2 is read like 0, as plain text; of the values tried here only 1 leads to decompression.
  EXPECT_EQ(outcome(cipher, sealRaw(2, QByteArray("plain"))), QStringLiteral("ok:plain"));
  EXPECT_EQ(outcome(cipher, sealRaw(1, gzipCompress("zipped"))), QStringLiteral("ok:zipped"));
  EXPECT_EQ(outcome(cipher, sealRaw(1, QByteArray("not gzip"))),
            QStringLiteral("Gzip decompression failed on authenticated payload [cause]"));
  // A gzip stream ends with an 8-byte trailer of checksum and length. Cutting 5 bytes damages only
  // that trailer, so the decoder must also insist on a complete ending.
  QByteArray truncated = gzipCompress(QByteArray(2000, 'q'));
  truncated.chop(5);
  EXPECT_EQ(outcome(cipher, sealRaw(1, truncated)),
            QStringLiteral("Gzip decompression failed on authenticated payload [cause]"));
  // Authentic bytes that are not UTF-8 fail with the decoder's own error.
  EXPECT_THROW(waitForTask(cipher.decryptContentPayload(sealRaw(0, QByteArray("\xC0\x80", 2)))),
               PayloadFormatException);
}

TEST(StrictDecoders, RejectInsteadOfReplacing) {
  // The entries without a note are a cut-off three-byte sequence, a lone continuation byte, and a
  // byte that never occurs in UTF-8.
  const std::vector<QByteArray> badUtf8 = {
      QByteArray("\xC0\x80", 2),      QByteArray("\xE0\x80\xAF"),  // overlong
      QByteArray("\xED\xA0\x80"),                                  // surrogate
      QByteArray("\xF4\x90\x80\x80"),                              // above U+10FFFF
      QByteArray("\xE2\x82"),         QByteArray("\x80"),         QByteArray("a\xFF"),
  };
  for (const QByteArray& bytes : badUtf8) {
    EXPECT_THROW(decodeUtf8Strict(bytes), PayloadFormatException) << bytes.toHex().toStdString();
  }
  EXPECT_EQ(decodeUtf8Strict(QByteArray("\xF0\x9F\x98\x80 \xD9\x85")),
            QString::fromUtf8("\xF0\x9F\x98\x80 \xD9\x85"));

  EXPECT_EQ(decodeBase64Strict(u"TWE="), QByteArray("Ma"));
  EXPECT_EQ(decodeBase64Strict(u"TQ=="), QByteArray("M"));
  EXPECT_EQ(decodeBase64Strict(u""), QByteArray());
  // Apart from the first, these have a length divisible by four, so the length check alone would
  // let them through. They fail for too much padding, data after padding, a non-ASCII letter or a
  // line break.
  for (const char16_t* bad : {u"TQ", u"T===", u"TQ=a", u"TQ==TQ==", u"TW\u00E9=", u"TWE\n"}) {
    EXPECT_THROW(decodeBase64Strict(QStringView(bad)), PayloadFormatException);
  }
}

TEST_F(ContentCipherTest, RootKeyIsCreatedOnceAndReplacedWhenNot32Bytes) {
  const QByteArray first = key();
  ASSERT_EQ(first.size(), 32);
  ASSERT_TRUE(storage->entries().contains(kEntry));
  EXPECT_EQ(decodeBase64Strict(storage->entries().value(kEntry)), first);

  // A second cipher over the same storage reads the same key.
  ContentCipher other(storage);
  EXPECT_EQ(waitForTask(other.loadContentRootKey()), first);

  // Both entries are valid Base64, of 16 and of 0 bytes, so decoding succeeds and the wrong key
  // length alone leads to a new key, which must also be stored.
  for (const QString& stored : {encodeBase64(QByteArray(16, 'k')), QString()}) {
    auto fresh = std::make_shared<InMemorySecureStorage>();
    waitForTask(fresh->write(kEntry, stored));
    ContentCipher replaced(fresh);
    const QByteArray made = waitForTask(replaced.loadContentRootKey());
    EXPECT_EQ(made.size(), 32);
    EXPECT_EQ(decodeBase64Strict(fresh->entries().value(kEntry)), made);
  }
}

TEST_F(ContentCipherTest, StoredKeyThatIsNotBase64FailsAndStays) {
  // Written before the cipher's first use, so the first key load meets this entry.
  waitForTask(storage->write(kEntry, QStringLiteral("not base64!")));
  EXPECT_THROW(waitForTask(cipher.encryptContentPayload(QStringLiteral("x"))),
               PayloadFormatException);
  // Unlike a key of the wrong length, an undecodable entry is left in place. A new key would make
  // payloads sealed under the former one unreadable.
  EXPECT_EQ(storage->entries().value(kEntry), QStringLiteral("not base64!"));
}

TEST_F(ContentCipherTest, SecureStorageFailurePassesUnchanged) {
  // No key has been loaded yet, so encrypting has to go to the storage and meet the failure.
  storage->setFailing(true);
  EXPECT_THROW(waitForTask(cipher.encryptContentPayload(QStringLiteral("x"))),
               SecureStorageException);
}

TEST_F(ContentCipherTest, ForgetMakesANewKeyAndOldPayloadsUnreadable) {
  const EncryptedPayload before = waitForTask(cipher.encryptContentPayload(QStringLiteral("x")));
  // Must be read before the key is forgotten, because a later load creates a different one.
  const QByteArray oldKey = key();
  waitForTask(cipher.forgetContentRootKey());
  EXPECT_FALSE(storage->entries().contains(kEntry));
  // Decrypting does not fail for lack of a key: it works with a newly made one, so the old payload
  // looks tampered with.
  EXPECT_EQ(outcome(cipher, before.wireText),
            QStringLiteral("Authentication tag mismatch: payload was tampered with [cause]"));
  EXPECT_NE(key(), oldKey);
}

// Reads and writes take a while, so two first uses overlap.
class SlowStorage : public SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    // The pause keeps the first load open long enough for a second one to begin.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    auto reading = inner.read(key);
    co_return co_await reading;
  }
  QCoro::Task<void> write(QString key, QString value) override {
    // Counted before the pause, so a write that is still under way is seen as well.
    ++writes;
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    auto writing = inner.write(key, value);
    co_await writing;
  }
  QCoro::Task<void> remove(QString key) override {
    auto removing = inner.remove(key);
    co_await removing;
  }
  QCoro::Task<QMap<QString, QString>> readAll() override {
    auto reading = inner.readAll();
    co_return co_await reading;
  }
  QCoro::Task<void> removeAll() override {
    auto removing = inner.removeAll();
    co_await removing;
  }
  InMemorySecureStorage inner;
  int writes = 0;
};

TEST(ContentCipherKeyLoad, OverlappingFirstUsesShareOneKey) {
  auto storage = std::make_shared<SlowStorage>();
  ContentCipher cipher(storage);
  // QCoro tasks start running when they are created, so both encryptions are under way before the
  // first co_await. The lambda needs its name: the coroutine reaches its captures through the
  // closure object, which must live until the task ends.
  auto both = [&]() -> QCoro::Task<std::pair<EncryptedPayload, EncryptedPayload>> {
    auto a = cipher.encryptContentPayload(QStringLiteral("first"));
    auto b = cipher.encryptContentPayload(QStringLiteral("second"));
    EncryptedPayload pa = co_await a;
    EncryptedPayload pb = co_await b;
    co_return std::make_pair(pa, pb);
  };
  const auto [a, b] = waitForTask(both());
  // If each call loaded the key for itself, both would find no entry and write their own key, and
  // the later write would leave one payload unreadable.
  EXPECT_EQ(storage->writes, 1);
  EXPECT_EQ(waitForTask(cipher.decryptContentPayload(a.wireText)), QStringLiteral("first"));
  EXPECT_EQ(waitForTask(cipher.decryptContentPayload(b.wireText)), QStringLiteral("second"));
  // A new cipher has only the stored entry to go by, so this shows that the key in use is the one
  // that was saved.
  ContentCipher later(storage);
  EXPECT_EQ(waitForTask(later.decryptContentPayload(b.wireText)), QStringLiteral("second"));
}

}  // namespace
}  // namespace lumora
