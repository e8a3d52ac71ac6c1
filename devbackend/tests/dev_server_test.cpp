/*
 * Exercises the development server end to end: sign-in, token refresh, procedure and function
 * calls, error answers and a restart on the same data folder. Most tests go through the fixture's
 * HTTPS client; one writes its request by hand over TLS, to control exactly which headers are
 * sent. Tests that need a user call signIn first and pass the access token on as a bearer header.
 * The last two tests need no server and check plain functions.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>

#include "devbackend/dev_jwt.h"
#include "devbackend/dev_request.h"
#include "devbackend/procedures/education_procedures.h"
#include "devbackend/tests/dev_server_fixture.h"

namespace lumora::devbackend {
namespace {

// `request` written as it is over TLS (certificate unchecked); the answer up to the close.
std::string sendRaw(int port, const std::string& request) {
  // The bytes go out exactly as given, whereas an HTTP client could add a length header of its own
  // and spoil the case under test.
  std::string answer;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Ends a read after five seconds without data, so a server that never answers fails the test
  // instead of hanging it.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = SSL_new(context);
  // The steps run in order and stop at the first failure. The answer then stays empty, which the
  // caller's status check reports.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1 &&
      SSL_write(ssl, request.data(), int(request.size())) == int(request.size())) {
    char buffer[4096];
    // SSL_read gives 0 or less on a close, an error or a timeout, and the loop ends on each of
    // them. What came before is kept.
    for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
      answer.append(buffer, std::size_t(n));
    }
  }
  // SSL_set_fd leaves the socket with its caller, so freeing the SSL object does not close it.
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(context);
  return answer;
}

// A request with neither a length nor chunks has no body: it is answered at once.
TEST_F(DevServerTest, ABodilessPostIsAnsweredWithoutWaitingForABody) {
  const Json session = signIn();
  const std::string token = session["access_token"];
  const auto start = std::chrono::steady_clock::now();
  const std::string answer =
      sendRaw(port,
              "POST /auth/v1/logout?scope=local HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "apikey: " +
                  kKey + "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The first 12 characters are the protocol version and the status code.
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 204") << answer;
  // Well under the five-second read limit in sendRaw, so a server that waits for a body until the
  // client gives up fails here.
  EXPECT_LT(seconds, 1.5);
  // The session has ended.
  EXPECT_EQ(post("/auth/v1/token?grant_type=refresh_token",
                 Json{{"refresh_token", session["refresh_token"]}}.dump())
                ->status,
            400);
}

// Each malformed request must get its own client error with a JSON object as the body, whether it
// went to a procedure, the sign-in paths or a function.
TEST_F(DevServerTest, BadInputGetsAClientError) {
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string code;
  };
  // The 100000 opening brackets try deep nesting, and the bytes ff fe are not valid UTF-8. Both
  // must be refused as bad JSON, like the cut-off object.
  const Case cases[] = {
      {"/rest/v1/rpc/dev_echo", "{\"a\":", 400, "PGRST102"},
      {"/rest/v1/rpc/dev_echo", "[1,2]", 400, "PGRST102"},
      {"/rest/v1/rpc/dev_echo", std::string(100000, '['), 400, "PGRST102"},
      {"/rest/v1/rpc/dev_echo", "\"\xff\xfe\"", 400, "PGRST102"},
      {"/rest/v1/rpc/no_such", "{}", 404, "PGRST202"},
      {"/rest/v1/rpc/" + std::string(300, 'x'), "{}", 404, "PGRST202"},
      {"/rest/v1/rpc/dev_sleep", "{\"p_ms\":\"soon\"}", 400, "22023"},
      {"/auth/v1/token?grant_type=refresh_token", "{}", 400, "validation_failed"},
      {"/auth/v1/token?grant_type=refresh_token", "{\"refresh_token\":\"nope\"}", 400,
       "refresh_token_not_found"},
      {"/auth/v1/token?grant_type=password", "{}", 400, "unsupported_grant_type"},
      {"/auth/v1/token?grant_type=pkce", "{\"auth_code\":\"x\",\"code_verifier\":\"y\"}", 404,
       "flow_state_not_found"},
      {"/auth/v1/recover", "{\"email\":42}", 400, "validation_failed"},
      {"/functions/v1/no_such", "{}", 404, "NOT_FOUND"},
      {"/functions/v1/dev_echo", "{nope", 400, "invalid_json"},
  };
  for (const Case& c : cases) {
    // The body is cut to 40 characters to keep the trace readable, since one case is 100000 long.
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 40));
    auto result = post(c.path, c.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    const Json body = json(result);
    ASSERT_TRUE(body.is_object());
    // The code is taken from "error_code" when the answer has one, otherwise from "code".
    const Json code = body.contains("error_code") ? body["error_code"] : body["code"];
    EXPECT_EQ(code, Json(c.code));
  }
  // Oversized bodies are refused; the server keeps answering.
  auto big = post("/rest/v1/rpc/dev_echo", std::string(kMaxBodyBytes + 1, ' '));
  ASSERT_TRUE(big);
  // The body was one byte over kMaxBodyBytes, the smallest size that has to be refused.
  EXPECT_EQ(big->status, 413);
  // Calls the client directly, because post would add the API key.
  auto missingKey = client->Post("/rest/v1/rpc/dev_echo", "{}", "application/json");
  EXPECT_EQ(missingKey->status, 401);
  EXPECT_EQ(json(post("/rest/v1/rpc/dev_echo", "{\"a\":1}")), (Json{{"a", 1}}));
}

// dev_answer_next sets the status and body for the next call of a named target, be it a function
// or a procedure. The call after that must reach the real target again.
TEST_F(DevServerTest, AnAnswerSetForTheNextCallIsUsedOnce) {
  auto set = post("/rest/v1/rpc/dev_answer_next",
                  R"({"p_target":"login","p_status":429,"p_body":{"code":"slow_down"}})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  auto first = post("/functions/v1/login", R"({"email":"a@b.c","password":"x"})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 429);
  EXPECT_EQ(json(first), (Json{{"code", "slow_down"}}));
  auto second = post("/functions/v1/login", R"({"email":"a@b.c","password":"x"})");
  ASSERT_TRUE(second);
  // The real login may answer anything but the 429 set before; its own outcome is not the point
  // here.
  EXPECT_NE(second->status, 429);
  // A procedure, after a delay.
  ASSERT_TRUE(post("/rest/v1/rpc/dev_answer_next",
                   R"({"p_target":"dev_echo","p_status":503,"p_body":null,"p_delay_ms":20})"));
  auto echoed = post("/rest/v1/rpc/dev_echo", R"({"a":1})");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->status, 503);
  auto again = post("/rest/v1/rpc/dev_echo", R"({"a":1})");
  ASSERT_TRUE(again);
  // An echo of the parameters shows that the procedure itself ran this time.
  EXPECT_EQ(json(again), (Json{{"a", 1}}));
  // A target is a text.
  auto bad = post("/rest/v1/rpc/dev_answer_next", R"({"p_target":7,"p_status":500})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(DevServerTest, TheUserComesFromTheSession) {
  const Json session = signIn();
  const std::string me = session["user"]["id"];
  const httplib::Headers bearer = {
      {"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
  EXPECT_EQ(json(post("/rest/v1/rpc/dev_whoami", "{}", bearer)), Json(me));
  // Naming a user is allowed as long as it is the session's own.
  EXPECT_EQ(post("/rest/v1/rpc/dev_whoami", Json{{"p_user_id", me}}.dump(), bearer)->status, 200);
  // Another user's id is refused under each of the three parameter names.
  for (const char* key : {"p_user_id", "user_id", "p_student_id"}) {
    auto refused = post("/rest/v1/rpc/dev_whoami", Json{{key, "someone-else"}}.dump(), bearer);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(json(refused)["code"], "42501");
  }
  auto anonymous = post("/rest/v1/rpc/dev_whoami", Json{{"p_user_id", me}}.dump());
  // Without a session even an existing user's id is refused, as there is no user to match it with.
  // A procedure that needs a user answers 401 instead, as checked below.
  EXPECT_EQ(anonymous->status, 403);
  auto function = post("/functions/v1/dev_echo", Json{{"user_id", "someone-else"}}.dump(), bearer);
  EXPECT_EQ(function->status, 403);
  EXPECT_EQ(post("/rest/v1/rpc/dev_requires_user", "{}")->status, 401);

  // A token signed with another secret, or expired, is PGRST301.
  Json claims = {{"sub", me}, {"exp", now.load() + 60}};
  // The claims name a real user and run for another 60 seconds, so the signature is the one thing
  // wrong with this token.
  const httplib::Headers forged = {
      {"Authorization", "Bearer " + signJwt("not the secret", claims)}};
  auto forgedAnswer = post("/rest/v1/rpc/dev_whoami", "{}", forged);
  EXPECT_EQ(forgedAnswer->status, 401);
  EXPECT_EQ(json(forgedAnswer)["code"], "PGRST301");
  // One second more than an hour, after which the session's access token must have expired. The
  // fixture's clock makes this immediate.
  now += 3601;
  auto expired = post("/rest/v1/rpc/dev_whoami", "{}", bearer);
  EXPECT_EQ(expired->status, 401);
  EXPECT_EQ(json(expired)["code"], "PGRST301");
}

TEST_F(DevServerTest, RefreshTokensAndCodesAreSingleUse) {
  const Json session = signIn();
  const Json body = {{"refresh_token", session["refresh_token"]}};
  auto first = post("/auth/v1/token?grant_type=refresh_token", body.dump());
  ASSERT_EQ(first->status, 200);
  EXPECT_NE(json(first)["refresh_token"], session["refresh_token"]);
  // The first refresh replaced the token, so the old one must not work again.
  EXPECT_EQ(post("/auth/v1/token?grant_type=refresh_token", body.dump())->status, 400);

  // A code is bound to its challenge: another verifier is refused and uses the code up.
  const std::string verifier(56, 'a');
  const std::string challenge = base64UrlEncode(sha256(verifier));
  // The method is spelled S256 here and s256 in signIn; the server has to take both.
  auto page = client->Get(("/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1"
                           "%2Fcb&flow_type=pkce&code_challenge_method=S256&code_challenge=" +
                           challenge)
                              .c_str());
  const std::string location = page->get_header_value("Location");
  // rfind from position 0 matches at the start only, so this is a prefix check: the code goes to
  // the very address that was asked for.
  ASSERT_EQ(location.rfind("http://127.0.0.1/cb?code=", 0), 0u);
  const std::string code = location.substr(location.find("code=") + 5);
  auto wrong = post("/auth/v1/token?grant_type=pkce",
                    Json{{"auth_code", code}, {"code_verifier", std::string(56, 'b')}}.dump());
  EXPECT_EQ(wrong->status, 400);
  auto again = post("/auth/v1/token?grant_type=pkce",
                    Json{{"auth_code", code}, {"code_verifier", verifier}}.dump());
  // The verifier is the right one this time, yet the answer is 404: the failed exchange before it
  // already used the code up.
  EXPECT_EQ(again->status, 404);

  // Foreign redirect addresses get no code.
  auto foreign = client->Get(
      ("/auth/v1/authorize?provider=google&redirect_to=https%3A%2F%2Fevil.example%2F&flow_type="
       "pkce&code_challenge_method=s256&code_challenge=" +
       challenge)
          .c_str());
  EXPECT_EQ(foreign->status, 400);
}

TEST_F(DevServerTest, TheSigningSecretIsMadeOnceAndKeptPrivate) {
  const fs::path secret = dir / "data" / "jwt_secret";
  ASSERT_TRUE(fs::exists(secret));
  // The mask leaves the permission bits alone, which must be exactly read and write for the owner:
  // any group or other bit fails the test.
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_GE(server->signingSecret().size(), 64u);
  const std::string first = server->signingSecret();
  DevServerOptions again;
  again.dataDir = (dir / "data").string();
  again.certFile = (dir / "tls/cert.pem").string();
  again.keyFile = (dir / "tls/key.pem").string();
  // Constructed on the same data folder and never bound or run, because the secret is already
  // available after construction.
  DevServer second(again);
  EXPECT_EQ(second.signingSecret(), first);
}

// Covers the seeded account over two server starts: its password and profile at first, then after
// the stored profile is changed and another password is given.
TEST_F(DevServerTest, TheDemonstrationAccountSignsInWithItsProfile) {
  auto login = post(
      "/functions/v1/login",
      Json{{"email", "student@lumora.dev"}, {"password", "lumora-demo"}, {"platform", "desktop"}}
          .dump());
  ASSERT_EQ(login->status, 200) << login->body;
  // The login function wraps the session in an object, unlike the token endpoint, whose answer is
  // the session itself.
  const Json session = json(login)["session"];
  const httplib::Headers bearer = {
      {"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
  auto student = post("/rest/v1/rpc/get_student_info", "{}", bearer);
  ASSERT_EQ(student->status, 200) << student->body;
  EXPECT_EQ(json(student)["email"], "student@lumora.dev");
  EXPECT_EQ(json(student)["name"], "Demo Student");
  // A grade-12 student of STEM Schools, to whom the reading passages are open.
  EXPECT_EQ(json(student)["grade"], 12);
  EXPECT_EQ(json(student)["educational_system_id"], 11);
  EXPECT_EQ(json(student)["educational_system_code"], "stem");
  // A data folder seeded with the earlier profile gets the new one on the next start.
  server->store().execute("UPDATE students SET profile = ? WHERE user_id = ?",
                          {Json{{"grade", 11},
                                {"education_stage", "school"},
                                {"school_system_id", 1},
                                {"school_section_id", nullptr},
                                {"university_id", nullptr},
                                {"college_id", nullptr},
                                {"college_section_id", nullptr}}
                               .dump(),
                           session["user"]["id"]});

  // Another password set for it replaces the old one on the next start.
  server->stop();
  // The join also leaves `thread` free for reuse: assigning to a std::thread that is still
  // joinable ends the program.
  thread.join();
  // Has the same data folder as before, but not the fixture's clock, so moving `now` has no effect
  // on this server.
  DevServerOptions again;
  again.dataDir = (dir / "data").string();
  again.certFile = (dir / "tls/cert.pem").string();
  again.keyFile = (dir / "tls/key.pem").string();
  again.demoPassword = "another demo password";
  again.passwordIterations = 1000;
  // The new server is constructed before the assignment destroys the old one, so for a moment both
  // objects exist on the same data folder.
  server = std::make_unique<DevServer>(again);
  port = server->bind(0);
  // The lambda reads the member `server` when it runs, so the new server has to be in place before
  // the thread starts.
  thread = std::thread([this] { server->run(); });
  client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  client->enable_server_certificate_verification(false);
  const Json oldPassword = {{"email", "student@lumora.dev"}, {"password", "lumora-demo"}};
  // The first server accepted this password; after the restart it must fail.
  EXPECT_EQ(post("/functions/v1/login", oldPassword.dump())->status, 401);
  const Json newPassword = {{"email", "student@lumora.dev"}, {"password", "another demo password"}};
  auto renewedLogin = post("/functions/v1/login", newPassword.dump());
  ASSERT_EQ(renewedLogin->status, 200);
  const httplib::Headers renewed = {
      {"Authorization",
       "Bearer " + json(renewedLogin)["session"]["access_token"].get<std::string>()}};
  // The stored grade was set to 11 above, so 12 shows that the start brought the profile up to
  // date.
  EXPECT_EQ(json(post("/rest/v1/rpc/get_student_info", "{}", renewed))["grade"], 12);
}

// Only a number can name a system: the text "11" finds nothing although the number 11 does, and
// null and an unknown id find nothing either.
TEST(SchoolSystemCodeTest, TheCatalogueNamesTheCodeOfItsSystems) {
  EXPECT_EQ(schoolSystemCode(11), "stem");
  EXPECT_EQ(schoolSystemCode(14), "american");
  EXPECT_EQ(schoolSystemCode(1), nullptr) << "a built-in system of the app";
  EXPECT_EQ(schoolSystemCode(999), nullptr);
  EXPECT_EQ(schoolSystemCode("11"), nullptr);
  EXPECT_EQ(schoolSystemCode(nullptr), nullptr);
}

TEST(JsonShapeTest, CountsBracketsAndMembersOutsideStrings) {
  // The outer object is level 1, the array level 2 and the inner object level 3. The members are
  // "a" and "b", which makes 2.
  EXPECT_EQ(jsonShape("{\"a\":[1,{\"b\":2}]}").depth, 3);
  EXPECT_EQ(jsonShape("{\"a\":[1,{\"b\":2}]}").members, 2u);
  EXPECT_EQ(jsonShape("\"[[[[\"").depth, 0);
  // The escaped quote does not end the string, so the bracket after it is still text and the array
  // alone counts.
  EXPECT_EQ(jsonShape("[\"\\\"[\"]").depth, 1);
  // Two of the three colons lie inside strings; the one between name and value makes the single
  // member.
  EXPECT_EQ(jsonShape("{\"a:b\":\"c:d\"}").members, 1u);
}

}  // namespace
}  // namespace lumora::devbackend
