/*
 * Checks the text and the class relations of the backend error types. One test compares toString()
 * with a table of literal texts, the other uses dynamic_cast to see which types a handler for
 * AppException would catch.
 */
#include <gtest/gtest.h>

#include "app/data/backend_exceptions.h"

namespace lumora {
namespace {

TEST(BackendExceptionsTest, TextForms) {
  struct Case {
    QString text;
    QString expected;
  };
  // An optional cause shows up as "(Cause: ...)" only when it is given. TolmiRpcException differs:
  // it prints an absent code, details or hint as null, and its cause stays out of the text, as the
  // "duplicate" case shows.
  const Case cases[] = {
      {BackendAuthException("configuration").toString(), "BackendAuthException: configuration"},
      {BackendNetworkException("x", QString("boom")).toString(),
       "BackendNetworkException: x (Cause: boom)"},
      {TolmiRpcException("duplicate", QString("cause"), QString("23505"), QString("d"),
                         std::nullopt)
           .toString(),
       "TolmiRpcException: duplicate (code: 23505, details: d, hint: null)"},
      {TolmiRpcException("m", std::nullopt, std::nullopt, std::nullopt, QString("h")).toString(),
       "TolmiRpcException: m (code: null, details: null, hint: h)"},
      {CryptoTamperException("bad tag").toString(), "CryptoTamperException: bad tag"},
      {CryptoTamperException("bad tag", QString("c")).toString(),
       "CryptoTamperException: bad tag (Cause: c)"},
      {OfflineCacheMissException("no copy").toString(), "OfflineCacheMissException: no copy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
  EXPECT_STREQ(BackendAuthException("configuration").what(), "BackendAuthException: configuration");
}

TEST(BackendExceptionsTest, OnlyTheBackendCallErrorsAreAppExceptions) {
  // Taking the base by reference keeps the dynamic type; a by-value parameter would slice it off.
  const auto isApp = [](const std::exception& e) {
    return dynamic_cast<const AppException*>(&e) != nullptr;
  };
  EXPECT_TRUE(isApp(BackendNetworkException("a")));
  EXPECT_TRUE(isApp(BackendAuthException("a")));
  EXPECT_TRUE(isApp(TolmiRpcException("a", {}, {}, {}, {})));
  EXPECT_FALSE(isApp(CryptoTamperException("a")));
  EXPECT_FALSE(isApp(OfflineCacheMissException("a")));
}

}  // namespace
}  // namespace lumora
