/*
 * Keeps the companion's key and two switches as entries in secure storage. Nothing is cached: each
 * call starts one storage operation and awaits it, and a storage failure passes on to the caller.
 */
#include "app/ai/yenna/yenna_key_store.h"

namespace lumora {
namespace {

// The flag readers compare with exactly these lower-case words, so both sides must change
// together.
QString flagText(bool on) {
  return on ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

YennaKeyStore::YennaKeyStore(std::shared_ptr<SecureStorage> storage)
    : storage_(std::move(storage)) {}

QCoro::Task<std::optional<QString>> YennaKeyStore::readYennaKey() {
  auto reading = storage_->read(kYennaGeminiKeyEntry);
  co_return co_await reading;
}

QCoro::Task<void> YennaKeyStore::writeYennaKey(QString key) {
  auto writing = storage_->write(kYennaGeminiKeyEntry, key);
  co_await writing;
}

QCoro::Task<void> YennaKeyStore::deleteYennaKey() {
  auto removing = storage_->remove(kYennaGeminiKeyEntry);
  co_await removing;
}

QCoro::Task<void> YennaKeyStore::deleteLegacyGroqKey() {
  auto removing = storage_->remove(kYennaGroqKeyEntry);
  co_await removing;
}

QCoro::Task<bool> YennaKeyStore::readYennaEnabledFlag() {
  auto reading = storage_->read(kYennaEnabledEntry);
  const std::optional<QString> text = co_await reading;
  // On by default: a missing entry or any text but "false" counts as on.
  co_return !(text && *text == QLatin1String("false"));
}

QCoro::Task<bool> YennaKeyStore::readYennaProactiveFlag() {
  auto reading = storage_->read(kYennaProactiveEntry);
  const std::optional<QString> text = co_await reading;
  // Off by default: only the exact text "true" counts as on, so a missing entry or "TRUE" gives
  // false.
  co_return text&&* text == QLatin1String("true");
}

QCoro::Task<void> YennaKeyStore::saveYennaEnabledFlag(bool on) {
  auto writing = storage_->write(kYennaEnabledEntry, flagText(on));
  co_await writing;
}

QCoro::Task<void> YennaKeyStore::saveYennaProactiveFlag(bool on) {
  auto writing = storage_->write(kYennaProactiveEntry, flagText(on));
  co_await writing;
}

}  // namespace lumora
