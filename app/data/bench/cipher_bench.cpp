// End-to-end encryption and decryption of JSON texts (hash, compression, cipher, base64) beside
// a bare AES-256-GCM pass over the same UTF-8 bytes. Compare the MB/s counters of one size.

#include <benchmark/benchmark.h>

#include <QString>

#include "app/data/backend_exceptions.h"
#include "app/data/encrypted_payload.h"

namespace {

using namespace lumora;

// A JSON list of question-like objects, about `bytes` long.
QString jsonText(std::size_t bytes) {
  QString text = QStringLiteral("[");
  int i = 0;
  // The size is tested before an object is added, so the result can pass `bytes` by up to one
  // object and the closing bracket. size() counts UTF-16 units, which equal UTF-8 bytes here
  // because the text is plain ASCII.
  while (static_cast<std::size_t>(text.size()) < bytes) {
    if (i > 0) {
      text += QLatin1Char(',');
    }
    // Each arg() fills every occurrence of the lowest marker left, so the first call fills both
    // %1. For i = 20 the object asks for 20 x 3 and offers 60 and 23.
    text += QStringLiteral(
                "{\"id\":%1,\"question_text\":\"Which of the following is equal to %1 x %2?\","
                "\"options\":[{\"id\":\"a\",\"text\":\"%3\"},{\"id\":\"b\",\"text\":\"%4\"}],"
                "\"points\":1}")
                .arg(i)
                .arg(i % 17)
                .arg(i * (i % 17))
                .arg(i + 3);
    ++i;
  }
  text += QLatin1Char(']');
  return text;
}

const QByteArray& key() {
  static const QByteArray k = secureRandomBytes(kContentKeyBytes);
  return k;
}

// Call it after the timed loop, since iterations() is still 0 before the loop starts.
void setBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EncryptEndToEnd(benchmark::State& state) {
  const QString text = jsonText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    EncryptedPayload payload = sealContentPayload(key(), text);
    benchmark::DoNotOptimize(payload);
  }
  // The rate counts the plain text's UTF-8 size, not the sealed size, which keeps it comparable
  // with the bare pass.
  setBytes(state, static_cast<std::size_t>(text.toUtf8().size()));
}

void BM_DecryptEndToEnd(benchmark::State& state) {
  const QString text = jsonText(static_cast<std::size_t>(state.range(0)));
  // Sealed once ahead of the loop, so that only opening is timed.
  const EncryptedPayload payload = sealContentPayload(key(), text);
  for (auto _ : state) {
    QString plain = openContentPayload(key(), payload.wireText);
    benchmark::DoNotOptimize(plain);
  }
  setBytes(state, static_cast<std::size_t>(text.toUtf8().size()));
}

void BM_BareAesGcm(benchmark::State& state) {
  const QByteArray bytes = jsonText(static_cast<std::size_t>(state.range(0))).toUtf8();
  const QByteArray nonce = secureRandomBytes(kContentNonceBytes);
  for (auto _ : state) {
    QByteArray sealed = aes256GcmSeal(key(), nonce, bytes);
    benchmark::DoNotOptimize(sealed);
  }
  setBytes(state, static_cast<std::size_t>(bytes.size()));
}

// All three benchmarks run at 1 KiB, 64 KiB and 1 MiB, so their rows pair up by size.
BENCHMARK(BM_EncryptEndToEnd)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecryptEndToEnd)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_BareAesGcm)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
