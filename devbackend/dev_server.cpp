/*
 * Runs an HTTPS server on the loopback address that answers sign-in, procedure, function, essay,
 * file and text-generation routes. The constructor prepares the data folder, signing secret,
 * store, registries, TLS and routes; bind() must then succeed before run() can serve, and stop()
 * ends the listening and wakes sleeping handlers. A request first passes screenRequest, then a
 * POST has its body read by the wrapper that post() installs, and after that its handler runs.
 * Handlers that care who is calling get a Caller from identify() and decide themselves how to
 * refuse. Refresh tokens and sign-in codes are handed to the store as hashes, while access tokens
 * are checked by signature.
 */
#include "devbackend/dev_server.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "devbackend/connection_workers.h"
#include "devbackend/dev_crypto.h"
#include "devbackend/dev_jwt.h"
#include "devbackend/dev_request.h"
#include "devbackend/generative_stand_in.h"
#include "devbackend/procedures/auth_procedures.h"
#include "devbackend/procedures/essay_procedures.h"
#include "devbackend/procedures/notification_procedures.h"
#include "devbackend/procedures/question_bank_content.h"
#include "devbackend/procedures/updater_procedures.h"

namespace lumora::devbackend {
namespace {

// Compared with the path alone, so a long query does not count against it.
constexpr std::size_t kMaxPathLength = 1024;
// What a form part's head counts against the body limit, besides its names.
constexpr std::size_t kPartHeadBytes = 128;
// Serves both as the start of the route patterns and as the prefix that screenRequest lets through
// without a key, so a change here moves the two together.
constexpr const char* kEssayServicePath = "/api/essays/";
// The generative-language stand-in: its own key header, no publishable key.
constexpr const char* kGenerativePath = "/v1beta/models/";
// A client that connects and stays silent holds one thread for the read time-out at most;
// every connection has a thread of its own, up to this many.
constexpr int kReadTimeoutSeconds = 2;
constexpr std::size_t kIdleConnectionThreads = 8;
constexpr int kThreadIdleSeconds = 30;
// A code created at 1000 is still taken at 1300 and refused at 1301.
constexpr std::int64_t kCodeLifetimeSeconds = 300;

// Writes compact JSON and leaves non-ASCII text as it is. Invalid UTF-8 is replaced instead of
// throwing, so a stray byte in a stored or echoed string does not turn an answer into an
// exception.
std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(dumpJson(body), "application/json");
}

// The error shape of the routes outside /rest/ that use it: "code" is the numeric status and
// "error_code" the text a client can branch on. restError differs in having a textual "code", plus
// "details" and "hint", which are null unless given.
Json authError(int status, const std::string& errorCode, const std::string& message) {
  return Json{{"code", status}, {"error_code", errorCode}, {"msg", message}};
}

Json restError(const std::string& code, const std::string& message, Json details = nullptr,
               Json hint = nullptr) {
  return Json{{"code", code}, {"message", message}, {"details", details}, {"hint", hint}};
}

// "https://" and the Host header when it is a plain host and port.
std::string requestOriginOf(const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  if (host.empty() || host.size() > 255) {
    return std::string();
  }
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!plain) {
      return std::string();
    }
  }
  return "https://" + host;
}

void sendGenerative(httplib::Response& res, GenerativeAnswer answer) {
  res.status = answer.status;
  if (!answer.streamed) {
    res.set_content(answer.body(), answer.contentType);
    return;
  }
  // The provider runs after this function has returned, so the pieces need an owner of their own;
  // the shared pointer lives as long as the lambda that the response holds.
  auto pieces = std::make_shared<std::vector<std::string>>(std::move(answer.pieces));
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(answer.contentType,
                                   [pieces](std::size_t, httplib::DataSink& sink) {
                                     // One call sends the whole list and then ends the stream with
                                     // done(). A failed write means that the connection is gone,
                                     // and returning false makes the library give up on the
                                     // answer.
                                     for (const std::string& piece : *pieces) {
                                       if (!sink.write(piece.data(), piece.size())) {
                                         return false;
                                       }
                                     }
                                     sink.done();
                                     return true;
                                   });
}

// compare() cuts the range at the end of the text, so a text shorter than the prefix is simply
// unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The methods whose body the library reads before routing.
bool hasBodyMethod(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
         method == "PRI";
}

// No Content-Encoding, or only "identity": the library would inflate anything else without
// a limit.
bool isIdentityEncoded(const httplib::Request& req) {
  // The header can be repeated, so each occurrence is tested; one bad value is enough to refuse.
  const std::size_t count = req.get_header_value_count("Content-Encoding");
  for (std::size_t i = 0; i < count; ++i) {
    std::string value = req.get_header_value("Content-Encoding", i);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t");
    // " Identity\t" is trimmed here and lower-cased below to "identity". A blank value becomes
    // empty and passes; a list such as "gzip, identity" is compared as a whole and fails.
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    for (char& c : value)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!value.empty() && value != "identity")
      return false;
  }
  return true;
}

// Reads the body into `request` (the request's copy) as it arrives, however it is framed
// (chunked, without a length, form parts), counting against kMaxBodyBytes. Past the limit the
// rest is read and dropped, so that the answer reaches a client that sends it all before it
// reads. False, with the answer's status set, when the body is too large or cannot be read.
bool readBodyWithinLimit(const httplib::ContentReader& reader, httplib::Request& request,
                         httplib::Response& res) {
  std::size_t bytes = 0;
  bool fits = true;
  // Counts a piece before it is stored and tells whether it may be kept. A total of exactly
  // kMaxBodyBytes fits. Since the total only grows, nothing is kept after the first piece that
  // goes over, and the stored body has no gaps.
  auto take = [&](std::size_t size) {
    bytes += size;
    fits = fits && bytes <= kMaxBodyBytes;
    return fits;
  };
  bool complete = false;
  if (request.is_multipart_form_data()) {
    // Points at the part whose content is arriving; end() means that the part was not kept and its
    // content is dropped.
    auto part = request.files.end();
    complete = reader(
        [&](const httplib::MultipartFormData& file) {
          // A part named "file" with filename "a.txt" and type "text/plain" costs 128 + 4 + 5 + 10
          // = 147 bytes before its content. Without this charge a body of many empty parts would
          // hardly count against the limit.
          const std::size_t head =
              kPartHeadBytes + file.name.size() + file.filename.size() + file.content_type.size();
          part = take(head) ? request.files.emplace(file.name, file) : request.files.end();
          return true;
        },
        [&](const char* data, std::size_t size) {
          if (take(size) && part != request.files.end())
            part->second.content.append(data, size);
          return true;
        });
  } else {
    complete = reader([&](const char* data, std::size_t size) {
      if (take(size))
        request.body.append(data, size);
      return true;
    });
  }
  if (fits && complete)
    return true;
  // The library may itself have set 413 while reading, which is kept; a body that fits but could
  // not be read to its end is a 400.
  res.status = !fits || res.status == 413 ? 413 : 400;
  return false;
}

// Gives 64 hex characters. Storing and looking up must use the same function, or refresh tokens
// and codes already handed out would no longer be found.
std::string hashToken(const std::string& token) {
  return toHex(sha256(token));
}

// Holds for empty text too, so callers check the length as well.
bool isUnreservedText(const std::string& text) {
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
    if (!ok)
      return false;
  }
  return true;
}

// Route captures pass through here before a registry lookup and before they are echoed in an error
// message, as they can hold characters other than these.
bool isName(const std::string& text) {
  if (text.empty() || text.size() > 128)
    return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

std::string appendQuery(const std::string& url, const std::string& query) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

// Creates the secret on the first start and reads it back on later ones, so access tokens stay
// verifiable across restarts. Replacing the file makes the tokens signed before fail their
// signature check.
std::string loadOrCreateSecret(const std::filesystem::path& file) {
  // O_EXCL makes creation fail when the file exists, so an existing secret is not overwritten, and
  // mode 0600 applies from the moment the file appears. Other open errors also lead to the reading
  // branch, where an unreadable file yields an empty secret and throws.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    const std::string secret = toHex(randomBytes(32));
    const bool written =
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ::close(fd);
    // A short write counts as a failure. The file is removed so that the next start creates a new
    // one instead of reading a truncated secret.
    if (!written) {
      std::filesystem::remove(file);
      throw std::runtime_error("cannot write the signing secret");
    }
    return secret;
  }
  std::ifstream in(file);
  std::string secret;
  std::getline(in, secret);
  // A created secret has 64 characters; a first line under 32, an empty file included, stops the
  // start.
  if (secret.size() < 32) {
    throw std::runtime_error("the signing secret in " + file.string() + " is unusable");
  }
  return secret;
}

// The parameter names through which a caller could name a user; they must name the caller.
constexpr const char* kUserParameters[] = {"p_user_id", "user_id", "p_student_id"};

// Looks at top-level keys; an absent or null one is ignored. For user "u1", {"user_id":"u1"}
// passes, while "u2" or the number 7 is refused. A caller without a user may not name one at all.
// Values that are not objects pass, so a function that accepts them has to check its own input.
bool namesAnotherUser(const Json& params, const std::optional<DevUser>& user) {
  if (!params.is_object())
    return false;
  for (const char* key : kUserParameters) {
    auto it = params.find(key);
    if (it == params.end() || it->is_null())
      continue;
    if (!user || !it->is_string() || it->get<std::string>() != user->id)
      return true;
  }
  return false;
}

}  // namespace

// What identify() found out about the sender. Handlers must go by kind and not by whether user
// holds a value; user and sessionId are meant to be relied on for Kind::user.
struct DevServer::Caller {
  enum class Kind { anonymous, user, invalid, expired, ended };
  // Stays anonymous when there is no Authorization header or when the publishable key is sent as
  // the bearer token.
  Kind kind = Kind::anonymous;
  std::optional<DevUser> user;
  std::string sessionId;
};

// The limiter is built from options_, not from the parameter, which has been moved from by then;
// options_ must therefore be initialised before it. A failure in a step below throws, so no
// half-prepared server comes out of here.
DevServer::DevServer(DevServerOptions options)
    : options_(std::move(options)), signInLimiter_(options_.signInLimits) {
  namespace fs = std::filesystem;
  if (options_.dataDir.empty()) {
    throw std::runtime_error("no data folder given");
  }
  fs::create_directories(options_.dataDir);
  // Narrowed to the owner before the secret and the database are put inside, also when the folder
  // existed with wider permissions.
  fs::permissions(options_.dataDir, fs::perms::owner_all, fs::perm_options::replace);
  secret_ = loadOrCreateSecret(fs::path(options_.dataDir) / "jwt_secret");
  store_ = std::make_unique<DevStore>((fs::path(options_.dataDir) / "devbackend.db").string());
  // Runs on each start, also on a database that holds rows from earlier runs.
  seedDemoData(*store_, now());
  seedDemoStudent(*store_, options_.demoPassword, options_.passwordIterations, now());
  registerAllProcedures(procedures_, functions_, options_.withTestProcedures);
  registerUpdaterProcedures(procedures_, options_.updaterLegacy, options_.offerUpdate);

  if (options_.certFile.empty())
    options_.certFile = options_.dataDir + "/tls/cert.pem";
  if (options_.keyFile.empty())
    options_.keyFile = options_.dataDir + "/tls/key.pem";
  server_ =
      std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
  // The library reports a bad certificate or key through this flag and not by throwing. The check
  // has to come before the guard is attached, which needs the TLS context of a working server.
  if (!server_->is_valid()) {
    throw std::runtime_error("cannot load the TLS certificate " + options_.certFile + " and key " +
                             options_.keyFile);
  }
  guard_ = std::make_unique<ConnectionGuard>(options_.connectionLimits.perAddress,
                                             options_.connectionLimits.requestTime);
  guard_->attach(server_->ssl_context());
  routes();
}

DevServer::~DevServer() {
  stop();
}

// The single source of time for issuing and checking tokens and codes. A clock given in the
// options replaces the system one, so moving it forward lets tokens expire without waiting.
std::int64_t DevServer::now() const {
  if (options_.nowSeconds)
    return options_.nowSeconds();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Uses the same replacement clock as now(), scaled: 1700 seconds gives 1700000000 microseconds.
// Both therefore stay on one time line.
std::int64_t DevServer::nowMicros() const {
  if (options_.nowSeconds)
    return options_.nowSeconds() * 1'000'000;
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Port 0 lets the system choose a free one. Returns the port in use, or a negative number on
// failure; origin_ is set only on success and from the actual port, so addresses built from it
// work with port 0 too.
int DevServer::bind(int port) {
  const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                              : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound > 0)
    origin_ = "https://127.0.0.1:" + std::to_string(bound);
  return bound;
}

bool DevServer::run() {
  // The library listens with a short backlog; a burst of connections would wait for the
  // client's SYN retry instead of the accept loop.
  int listening = 0;
  socklen_t size = sizeof listening;
  // Asking for SO_ACCEPTCONN first limits the second listen() to a socket that is already
  // listening, where it just replaces the backlog. If the question or the call fails, serving goes
  // on with the library's backlog.
  if (listenSocket_ >= 0 &&
      ::getsockopt(listenSocket_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
    ::listen(listenSocket_, SOMAXCONN);
  }
  // Blocks until the server is stopped, so stop() has to come from another thread or from a
  // handler.
  return server_->listen_after_bind();
}

// The flag is set before the wake-up because a sleeper that wakes while stopping_ is false goes
// back to sleep. It is not cleared here, so later calls of sleepFor return at once.
void DevServer::stop() {
  stopping_ = true;
  sleepWake_.notify_all();
  if (server_)
    server_->stop();
}

// True when the full time has passed, false when the server is stopping. The predicate absorbs
// spurious wake-ups and catches a stop that came before the wait began.
bool DevServer::sleepFor(int ms) {
  std::unique_lock lock(sleepMutex_);
  return !sleepWake_.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return stopping_.load(); });
}

// Writes the line as it is given; callers put request text through escapeForLog or loggablePath
// first, or a line break in it would start a forged line.
void DevServer::logLine(const std::string& line) {
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stderr, "lumora-devbackend: %s\n", line.c_str());
  }
}

// Classifies the sender and writes no answer, because handlers refuse in different shapes and some
// serve callers without a user. The steps run from the header's form over the signature and the
// user row to the session, and the first failure decides the kind.
DevServer::Caller DevServer::identify(const httplib::Request& req) {
  Caller caller;
  const std::string header = req.get_header_value("Authorization");
  if (header.empty())
    return caller;
  if (!startsWith(header, "Bearer ")) {
    caller.kind = Caller::Kind::invalid;
    return caller;
  }
  const std::string token = header.substr(7);
  // Compared before the token check, which would otherwise judge the key as a token instead of
  // treating its sender as anonymous.
  if (token == options_.publishableKey)
    return caller;
  const JwtResult result = verifyJwt(secret_, token, now());
  if (result.check == JwtCheck::expired) {
    caller.kind = Caller::Kind::expired;
    return caller;
  }
  if (result.check != JwtCheck::valid) {
    caller.kind = Caller::Kind::invalid;
    return caller;
  }
  // A good signature does not prove that the account still exists, so the row is looked up for
  // each request. verifyJwt has already made sure that "sub" is a string.
  caller.user = store_->userById(result.claims["sub"].get<std::string>());
  if (!caller.user) {
    caller.kind = Caller::Kind::invalid;
    return caller;
  }
  // verifyJwt does not look at this claim. A token without a session id could not be ended by a
  // logout, so it is refused.
  const auto session = result.claims.find("session_id");
  if (session == result.claims.end() || !session->is_string() ||
      session->get_ref<const std::string&>().empty()) {
    caller.kind = Caller::Kind::invalid;
    return caller;
  }
  caller.sessionId = session->get<std::string>();
  // The signature stays good until "exp", so a logout takes effect through this lookup. The user
  // is dropped for an ended session so that code reading it finds nobody.
  caller.kind = store_->isSessionEnded(caller.sessionId) ? Caller::Kind::ended : Caller::Kind::user;
  if (caller.kind == Caller::Kind::ended)
    caller.user.reset();
  return caller;
}

// Makes an access token and a refresh token that belong to one session. The caller chooses the
// session id: a refresh passes the existing one, a sign-in a new one.
Json DevServer::issueSession(const DevUser& user, const std::string& sessionId) {
  const std::int64_t issued = now();
  // Issued at 1000 with a lifetime of 3600, the token carries "exp" 4600. The answer reports both
  // numbers, the span and the end time.
  const std::int64_t expiresAt = issued + options_.tokenLifetimeSeconds;
  const Json claims = {{"aud", "authenticated"}, {"exp", expiresAt},    {"iat", issued},
                       {"sub", user.id},         {"email", user.email}, {"role", "authenticated"},
                       {"session_id", sessionId}};
  // 24 random bytes make 32 characters. The plain token leaves in this answer and the store
  // receives its hash, so it cannot be shown again later.
  const std::string refreshToken = randomToken(24);
  store_->storeRefreshToken(hashToken(refreshToken), user.id, sessionId, issued);
  return Json{{"access_token", signJwt(secret_, claims)},
              {"token_type", "bearer"},
              {"expires_in", options_.tokenLifetimeSeconds},
              {"expires_at", expiresAt},
              {"refresh_token", refreshToken},
              {"user", user.toJson()}};
}

void DevServer::routes() {
  server_->set_payload_max_length(kMaxBodyBytes);
  // The library takes ownership of the queue that this factory returns, hence the bare new.
  server_->new_task_queue = [threads = options_.connectionLimits.connections] {
    return new ConnectionWorkers(threads, kIdleConnectionThreads, kThreadIdleSeconds);
  };
  // Setting this callback replaces the library's own, so its defaults are applied by hand. The
  // socket is remembered for run(), which adjusts its backlog.
  server_->set_socket_options([this](int socket) {
    httplib::default_socket_options(socket);
    listenSocket_ = socket;
  });
  // Bounds the TLS handshake and every read of the request head and body.
  server_->set_read_timeout(kReadTimeoutSeconds, 0);
  server_->set_write_timeout(10, 0);
  server_->set_keep_alive_timeout(1);

  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A request with neither a length nor chunks has no body (RFC 9112, 6.3); the library
    // would wait for one until the connection closes, then answer 400. The request object is
    // the server's own, not const.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      const_cast<httplib::Request&>(req).set_header("Content-Length", "0");
    }
    const bool answered = screenRequest(req, res);
    // With no body to wait for, the request is complete here and the guard is told so. For a POST
    // that goes on to a route, the wrapper in post() reports it after reading the body.
    if (!hasBodyMethod(req.method) || answered) {
      ConnectionGuard::requestRead(req.ssl);
    }
    if (hasBodyMethod(req.method) && answered) {
      // Its body is not read: nothing after this answer is taken for a request.
      ConnectionGuard::closeAfterAnswer(req.ssl);
    }
    return answered ? httplib::Server::HandlerResponse::Handled
                    : httplib::Server::HandlerResponse::Unhandled;
  });

  // Gives a JSON body to answers that carry a bare error status, such as the 405 and 415 from
  // screenRequest or a failed body read. An answer that already has a body is left alone, so the
  // handlers' own messages survive.
  server_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty())
      return;
    const std::string reason = res.status == 413 ? "The request body is larger than 8 MiB"
                               : res.status == 415
                                   ? "Only bodies without a content encoding are accepted"
                               : res.status == 405 ? "The method is not allowed"
                               : res.status == 404 ? "Not found"
                                                   : "The request could not be handled";
    if (startsWith(req.path, "/rest/")) {
      sendJson(res, res.status, restError(std::to_string(res.status), reason));
    } else {
      sendJson(res, res.status, authError(res.status, "request_failed", reason));
    }
  });

  server_->set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        // The exception's text goes to the log, while the client gets a fixed message. Something
        // thrown that is not a std::exception is logged as "unknown".
        std::string what = "unknown";
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        logLine(escapeForLog(req.method) + " " + loggablePath(req.target) +
                " failed: " + escapeForLog(what));
        if (startsWith(req.path, "/rest/")) {
          sendJson(res, 500, restError("XX000", "internal error"));
        } else {
          sendJson(res, 500, authError(500, "unexpected_failure", "internal error"));
        }
      });

  // Called once the answer is written.
  server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    ConnectionGuard::answered(req.ssl);
    logLine(escapeForLog(req.method) + " " + loggablePath(req.target) + " " +
            std::to_string(res.status));
  });

  // The library tries patterns of one method in the order of registration and takes the first
  // match, so the catch-all POST route at the end has to stay last.
  post("/auth/v1/token",
       [this](const httplib::Request& q, httplib::Response& s) { handleToken(q, s); });
  server_->Get("/auth/v1/authorize",
               [this](const httplib::Request& q, httplib::Response& s) { handleAuthorize(q, s); });
  post("/auth/v1/recover",
       [this](const httplib::Request& q, httplib::Response& s) { handleRecover(q, s); });
  server_->Get("/auth/v1/health", [](const httplib::Request&, httplib::Response& s) {
    sendJson(s, 200, Json{{"status", "ok"}});
  });
  server_->Get("/auth/v1/user",
               [this](const httplib::Request& q, httplib::Response& s) { handleUser(q, s); });
  post("/auth/v1/logout",
       [this](const httplib::Request& q, httplib::Response& s) { handleLogout(q, s); });
  // The character class has no slash, so the captured name is a single path segment; it is looked
  // up by findDemoAsset and not opened as a file here.
  server_->Get(std::string(kDemoAssetPath) + "([A-Za-z0-9_.-]+)",
               [](const httplib::Request& q, httplib::Response& s) {
                 const DemoAsset* asset = findDemoAsset(q.matches[1]);
                 if (!asset) {
                   sendJson(s, 404, authError(404, "not_found", "Object not found"));
                   return;
                 }
                 s.set_header("Cache-Control", "public, max-age=3600");
                 s.set_content(asset->body, asset->contentType);
               });
  server_->Get(std::string(kMediaPath) + "([A-Za-z0-9_.-]+)",
               [](const httplib::Request& q, httplib::Response& s) {
                 const std::string* png = findMediaPng(q.matches[1]);
                 if (!png) {
                   sendJson(s, 404, authError(404, "not_found", "Object not found"));
                   return;
                 }
                 s.set_header("Cache-Control", "public, max-age=3600");
                 s.set_content(*png, "image/png");
               });
  server_->Get(std::string(kUpdatesPath) + "([A-Za-z0-9_.-]+)",
               [](const httplib::Request& q, httplib::Response& s) {
                 const UpdatePackage* package = findUpdatePackage(q.matches[1]);
                 if (!package) {
                   sendJson(s, 404, authError(404, "not_found", "Object not found"));
                   return;
                 }
                 s.set_content(package->body, package->contentType);
               });
  // The capture takes a whole segment with characters that isName refuses, so a bad name gets the
  // handler's own "not found" answer and not the general one.
  post("/rest/v1/rpc/([^/]+)",
       [this](const httplib::Request& q, httplib::Response& s) { handleRpc(q, s); });
  post("/functions/v1/([^/]+)",
       [this](const httplib::Request& q, httplib::Response& s) { handleFunction(q, s); });
  post(std::string(kEssayServicePath) + "grade",
       [this](const httplib::Request& q, httplib::Response& s) { handleEssayService(q, s, true); });
  server_->Get(
      std::string(kEssayServicePath) + "submissions/(.+)",
      [this](const httplib::Request& q, httplib::Response& s) { handleEssayService(q, s, false); });
  // The model name cannot contain a colon, so the capture ends right before
  // ":streamGenerateContent".
  post(std::string(kGenerativePath) + "([A-Za-z0-9._-]+):streamGenerateContent",
       [](const httplib::Request& q, httplib::Response& s) {
         sendGenerative(
             s, answerGenerativeStream(q.matches[1], q.get_header_value("x-goog-api-key"), q.body));
       });
  server_->Get(std::string(kGenerativePath) + "([A-Za-z0-9._-]+)", [](const httplib::Request& q,
                                                                      httplib::Response& s) {
    sendGenerative(s, answerGenerativeModel(q.matches[1], q.get_header_value("x-goog-api-key")));
  });
  // Every other POST: its body is read under the same limit, then it is not found.
  post(".*", [](const httplib::Request&, httplib::Response& s) { s.status = 404; });
}

// Wraps a handler so that it sees a request whose body has been read completely and within the
// limit. Registering a POST route directly on server_ would bypass that reading and the reports to
// the guard.
void DevServer::post(
    const std::string& pattern,
    std::function<void(const httplib::Request& req, httplib::Response& res)> handler) {
  server_->Post(pattern,
                [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) {
                  // The library hands over a const request with its body still unread, so the body
                  // is filled into a copy. The route matches in the copy still refer to the path
                  // of req, which outlives the handler call.
                  httplib::Request request = req;
                  const bool read = readBodyWithinLimit(reader, request, res);
                  // Reported before the handler runs, so time that a handler spends sleeping is
                  // not counted as time spent reading, and also when reading failed.
                  ConnectionGuard::requestRead(req.ssl);
                  if (!read) {
                    // What the library left unread is not a request.
                    ConnectionGuard::closeAfterAnswer(req.ssl);
                    return;
                  }
                  handler(request, res);
                });
}

// Returns true when the request has been answered and must not reach a route. The 405 and 415
// branches set just the status and leave the body to the error handler.
bool DevServer::screenRequest(const httplib::Request& req, httplib::Response& res) {
  // Only POST bodies are read (under the size limit); no route takes another method's body.
  if (hasBodyMethod(req.method) && req.method != "POST") {
    res.status = 405;
    return true;
  }
  if (!isIdentityEncoded(req)) {
    res.status = 415;
    return true;
  }
  if (req.path.size() > kMaxPathLength) {
    sendJson(res, 414, authError(414, "request_uri_too_long", "The address is too long"));
    return true;
  }
  // The authorization page is opened in the browser, which sends no key; the health check
  // is the app's connectivity probe.
  const bool keyless = req.path == "/auth/v1/authorize" || req.path == "/auth/v1/health" ||
                       startsWith(req.path, kDemoAssetPath) || startsWith(req.path, kMediaPath) ||
                       startsWith(req.path, kEssayServicePath) ||
                       startsWith(req.path, kGenerativePath) || startsWith(req.path, kUpdatesPath);
  // The key stands for the app and not for a person; who is calling is settled later by
  // identify(). The refusal takes the error shape that clients of the path expect.
  if (!keyless && req.get_header_value("apikey") != options_.publishableKey) {
    if (startsWith(req.path, "/rest/")) {
      sendJson(res, 401, restError("PGRST000", "Invalid API key"));
    } else {
      sendJson(res, 401, authError(401, "no_api_key", "Invalid API key"));
    }
    return true;
  }
  return false;
}

// Does not refuse by itself: a token that is expired, invalid or of an ended session reaches the
// answering functions as no user, just like a missing one. Grading and reading a submission share
// this so that both get the same context.
void DevServer::handleEssayService(const httplib::Request& req, httplib::Response& res,
                                   bool grading) {
  const Caller caller = identify(req);
  CallContext context{*store_, caller.kind == Caller::Kind::user ? caller.user : std::nullopt,
                      now(), [this](int ms) { return sleepFor(ms); }};
  context.origin = origin_;
  const EssayServiceAnswer answer =
      grading ? answerEssayGrading(context, req)
              : answerEssaySubmission(
                    context, req.matches.size() > 1 ? std::string(req.matches[1]) : std::string());
  res.status = answer.status;
  res.set_content(answer.body, answer.contentType);
}

// Exchanges a refresh token or a sign-in code for a session. The grant is named by a request
// parameter, the credentials come from the JSON body.
void DevServer::handleToken(const httplib::Request& req, httplib::Response& res) {
  const std::string grant = req.get_param_value("grant_type");
  // Kept for a body that parses but is not an object, such as [1]; parseRequestBody overwrites it
  // with its own reason when it refuses.
  std::string problem = "The body must be a JSON object";
  const auto body = parseRequestBody(req.body, &problem);
  if (!body || !body->is_object()) {
    sendJson(res, 400, authError(400, "bad_json", problem));
    return;
  }
  // A missing key and a value of another type both read as empty, so the emptiness checks below
  // cover them too.
  auto text = [&](const char* key) -> std::string {
    auto it = body->find(key);
    return it != body->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (grant == "refresh_token") {
    const std::string token = text("refresh_token");
    if (token.empty() || token.size() > 512) {
      sendJson(res, 400, authError(400, "validation_failed", "refresh_token is required"));
      return;
    }
    const auto owner = store_->consumeRefreshToken(hashToken(token), now());
    // An unknown token and a token whose user is gone get the same answer.
    const auto user = owner ? store_->userById(owner->userId) : std::nullopt;
    if (!user) {
      sendJson(res, 400,
               authError(400, "refresh_token_not_found",
                         "Invalid Refresh Token: Refresh Token Not Found"));
      return;
    }
    // The session id is carried over, so ending the session also shuts out access tokens that came
    // from a refresh.
    sendJson(res, 200, issueSession(*user, owner->sessionId));
    return;
  }
  if (grant == "pkce") {
    const std::string code = text("auth_code");
    const std::string verifier = text("code_verifier");
    if (code.empty() || code.size() > 512 || verifier.empty()) {
      sendJson(res, 400,
               authError(400, "validation_failed", "auth_code and code_verifier are required"));
      return;
    }
    // Consumed before its age and the verifier are checked, so this step also runs for attempts
    // that are refused below.
    const auto grantRow = store_->consumeAuthCode(hashToken(code));
    if (!grantRow) {
      sendJson(
          res, 404,
          authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found"));
      return;
    }
    if (now() - grantRow->createdAt > kCodeLifetimeSeconds) {
      sendJson(res, 400, authError(400, "flow_state_expired", "the sign-in code has expired"));
      return;
    }
    // The verifier must hash to the challenge stored by handleAuthorize. SHA-256 gives 32 bytes,
    // which are 43 base64url characters; that is why handleAuthorize insists on this length.
    if (verifier.size() < 43 || verifier.size() > 128 || !isUnreservedText(verifier) ||
        !constantTimeEquals(base64UrlEncode(sha256(verifier)), grantRow->challenge)) {
      sendJson(res, 400,
               authError(400, "bad_code_verifier",
                         "code challenge does not match previously saved code verifier"));
      return;
    }
    const auto user = store_->userById(grantRow->userId);
    if (!user) {
      sendJson(res, 400, authError(400, "user_not_found", "User not found"));
      return;
    }
    sendJson(res, 200, issueSession(*user, toHex(randomBytes(16))));
    return;
  }
  sendJson(res, 400, authError(400, "unsupported_grant_type", "unsupported grant type"));
}

// Refusals before the redirect address is accepted are plain 400 answers, as nothing may be sent
// to an unchecked address. Later ones travel to that address in its query.
void DevServer::handleAuthorize(const httplib::Request& req, httplib::Response& res) {
  if (req.get_param_value("provider") != "google") {
    sendJson(res, 400, authError(400, "validation_failed", "Unsupported provider"));
    return;
  }
  const std::string redirectTo = req.get_param_value("redirect_to");
  if (!isAllowedRedirect(redirectTo)) {
    sendJson(res, 400, authError(400, "validation_failed", "redirect_to is not allowed"));
    return;
  }
  const std::string challenge = req.get_param_value("code_challenge");
  std::string method = req.get_param_value("code_challenge_method");
  // Lower-cased so that "S256" and "s256" both match the test below.
  for (char& c : method)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  res.status = 302;
  if (req.get_param_value("flow_type") != "pkce" || method != "s256" || challenge.size() != 43 ||
      !isUnreservedText(challenge)) {
    res.set_header(
        "Location",
        appendQuery(redirectTo, "error=invalid_request&error_description=" +
                                    percentEncode("a PKCE S256 code challenge is required")));
    return;
  }
  // Development stand-in for the Google consent page: the demonstration account at once.
  const DevUser user = store_->ensureUser("google.student@lumora.dev", "google",
                                          Json{{"full_name", "Demo Google Student"}}, now());
  const std::string code = randomToken(24);
  // The challenge is stored beside the hashed code, which ties the code to the client that holds
  // the matching verifier. The code itself leaves in the redirect and, being base64url, needs no
  // percent-encoding.
  store_->storeAuthCode(hashToken(code), user.id, challenge, now());
  res.set_header("Location", appendQuery(redirectTo, "code=" + code));
}

void DevServer::handleRecover(const httplib::Request& req, httplib::Response& res) {
  const auto body = parseRequestBody(req.body);
  // Malformed JSON, a body that is no object and a missing or non-text "email" all end as an empty
  // address, which the format check refuses.
  const auto email =
      body && body->is_object() && body->contains("email") && (*body)["email"].is_string()
          ? (*body)["email"].get<std::string>()
          : std::string();
  const auto at = email.find('@');
  // A rough check of the form: "a@b" passes, while "@b", "a@" and "ab" fail.
  if (email.size() > 320 || at == std::string::npos || at == 0 || at + 1 >= email.size()) {
    sendJson(
        res, 400,
        authError(400, "validation_failed", "Unable to validate email address: invalid format"));
    return;
  }
  // The address is recorded and not followed here, so just its length is limited; it may be
  // absent.
  const std::string redirectTo = req.get_param_value("redirect_to");
  if (!redirectTo.empty() && redirectTo.size() > 2048) {
    sendJson(res, 400, authError(400, "validation_failed", "redirect_to is too long"));
    return;
  }
  store_->recordRecoverRequest(email, redirectTo, now());
  sendJson(res, 200, Json::object());
}

// An ended session is a 403 and an expired token a 401 with its own code, so a client can tell a
// session that is over from a token it may refresh. Anonymous and invalid callers share the last
// refusal.
void DevServer::handleUser(const httplib::Request& req, httplib::Response& res) {
  const Caller caller = identify(req);
  if (caller.kind == Caller::Kind::expired) {
    sendJson(res, 401, authError(401, "bad_jwt", "invalid JWT: token is expired"));
  } else if (caller.kind == Caller::Kind::ended) {
    sendJson(
        res, 403,
        authError(403, "session_not_found", "Session from session_id claim in JWT does not exist"));
  } else if (caller.kind != Caller::Kind::user) {
    sendJson(res, 401,
             authError(401, "no_authorization", "This endpoint requires a valid Bearer token"));
  } else {
    sendJson(res, 200, caller.user->toJson());
  }
}

void DevServer::handleLogout(const httplib::Request& req, httplib::Response& res) {
  const Caller caller = identify(req);
  // Logging out twice succeeds both times, so a client may repeat the call after losing the first
  // answer.
  if (caller.kind == Caller::Kind::ended) {
    res.status = 204;
    return;
  }
  if (caller.kind != Caller::Kind::user) {
    sendJson(res, 401,
             authError(401, "no_authorization", "This endpoint requires a valid Bearer token"));
    return;
  }
  store_->revokeSession(caller.sessionId, now());
  res.status = 204;
}

// Checks run from the schema over the caller and the procedure's name to the parameters, and the
// first failure answers. Bad tokens are refused even for procedures that need no user; an
// anonymous caller gets as far as the needsUser test.
void DevServer::handleRpc(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  // Content-Profile wins over Accept-Profile, and without either the schema is "public".
  std::string schema = req.get_header_value("Content-Profile");
  if (schema.empty())
    schema = req.get_header_value("Accept-Profile");
  if (schema.empty())
    schema = "public";
  if (!procedures_.hasSchema(schema)) {
    sendJson(res, 406,
             restError("PGRST106", "The schema must be one of the following: public, api"));
    return;
  }
  const Caller caller = identify(req);
  if (caller.kind == Caller::Kind::expired) {
    sendJson(res, 401, restError("PGRST301", "JWT expired"));
    return;
  }
  if (caller.kind == Caller::Kind::invalid) {
    sendJson(res, 401, restError("PGRST301", "JWT invalid"));
    return;
  }
  if (caller.kind == Caller::Kind::ended) {
    sendJson(res, 401, restError("PGRST301", "JWT invalid: the session has ended"));
    return;
  }
  const Procedure* procedure = isName(name) ? procedures_.find(schema, name) : nullptr;
  if (!procedure) {
    sendJson(res, 404,
             restError("PGRST202", "Could not find the function " + schema + "." +
                                       (isName(name) ? name : std::string("?")) +
                                       " in the schema cache"));
    return;
  }
  // A prepared answer is used once the caller and the name have been accepted, but before the
  // parameters are parsed, so it is given whatever the body holds.
  if (answerFromNext(name, res)) {
    return;
  }
  std::string problem = "The body must be a JSON object of parameters";
  const auto params = parseRequestBody(req.body, &problem);
  if (!params || !params->is_object()) {
    sendJson(res, 400, restError("PGRST102", problem));
    return;
  }
  if (procedure->needsUser && !caller.user) {
    sendJson(res, 401, restError("PGRST301", "JWT required: sign in first"));
    return;
  }
  if (namesAnotherUser(*params, caller.user)) {
    sendJson(res, 403, restError("42501", "permission denied: the user is taken from the session"));
    return;
  }
  // The sleep callback lets a procedure wait in a way that stop() can cut short.
  CallContext context{*store_, caller.user, now(), [this](int ms) { return sleepFor(ms); }};
  context.nowMicros = nowMicros();
  context.origin = origin_;
  context.requestOrigin = requestOriginOf(req);
  context.nextAnswers = &nextAnswers_;
  // RpcError is how a procedure refuses with a status and code of its own. Other exceptions pass
  // through to the exception handler and become a 500.
  try {
    sendJson(res, 200, procedure->handler(context, *params));
  } catch (const RpcError& error) {
    sendJson(res, error.status, restError(error.code, error.message, error.details, error.hint));
  }
  // The library sends the answer after this function returns, so the procedure's effects are
  // already in place while the client is still waiting. Prepared answers have returned earlier and
  // skip this delay.
  if (options_.rpcReplyDelayMs > 0) {
    sleepFor(options_.rpcReplyDelayMs);
  }
}

// Returns false when nothing is prepared for the name, and the caller goes on as usual. The
// prepared delay ends early when the server stops, and the answer is set all the same.
bool DevServer::answerFromNext(const std::string& name, httplib::Response& res) {
  std::optional<NextAnswers::Answer> answer = nextAnswers_.take(name);
  if (!answer) {
    return false;
  }
  if (answer->delayMs > 0) {
    sleepFor(answer->delayMs);
  }
  sendJson(res, answer->status, answer->body);
  return true;
}

// Follows the same path as handleRpc with three differences: the name is checked before the
// caller, the body may be any JSON value, and errors use a shorter shape without details and hint.
void DevServer::handleFunction(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  const ServerFunction* function = isName(name) ? functions_.find(name) : nullptr;
  if (!function) {
    sendJson(res, 404,
             Json{{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});
    return;
  }
  const Caller caller = identify(req);
  if (caller.kind == Caller::Kind::expired || caller.kind == Caller::Kind::invalid ||
      caller.kind == Caller::Kind::ended) {
    sendJson(res, 401, Json{{"code", 401}, {"message", "Invalid JWT"}});
    return;
  }
  if (answerFromNext(name, res)) {
    return;
  }
  std::string problem = "The body must be JSON";
  const auto body = parseRequestBody(req.body, &problem);
  if (!body) {
    sendJson(res, 400, Json{{"code", "invalid_json"}, {"message", problem}});
    return;
  }
  if (function->needsUser && !caller.user) {
    sendJson(res, 401, Json{{"code", 401}, {"message", "Missing authorization header"}});
    return;
  }
  if (namesAnotherUser(*body, caller.user)) {
    sendJson(res, 403, Json{{"code", "42501"}, {"message", "the user is taken from the session"}});
    return;
  }
  CallContext context{*store_, caller.user, now(), [this](int ms) { return sleepFor(ms); }};
  context.clientAddress = req.remote_addr;
  context.signInLimiter = &signInLimiter_;
  context.passwordIterations = options_.passwordIterations;
  context.origin = origin_;
  context.nextAnswers = &nextAnswers_;
  // Lets a function that signs someone in create a session without access to the signing secret.
  // The 16 random bytes give a new id of 32 hex characters, so this sign-in can be ended without
  // touching the user's other sessions.
  context.issueSession = [this](const DevUser& user) {
    return issueSession(user, toHex(randomBytes(16)));
  };
  try {
    const FunctionAnswer answer = function->handler(context, *body);
    sendJson(res, answer.status, answer.body);
  } catch (const RpcError& error) {
    sendJson(res, error.status, Json{{"code", error.code}, {"message", error.message}});
  }
}

}  // namespace lumora::devbackend
