// The question bank against the real local backend: lists and content in both of their
// shapes, pictures from the backend's own origin, answers given offline that reach the
// backend once when the device is online again, and tests taken in the player.

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QThreadPool>

#include "app/data/pkce_store.h"
#include "app/data/session_store.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/data/tls_trust.h"
#include "app/questions/catalogue/subjects_catalog_controller.h"
#include "app/questions/passages/passage_panel.h"
#include "app/questions/passages/passage_split_view.h"
#include "app/questions/player/question_pane.h"
#include "app/questions/player/test_player_nav_bar.h"
#include "app/questions/tests/player_test_support.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/ui/network_image.h"
#include "app/ui/tests/reduced_motion.h"
#include "math/layout/typeset_cache.h"
#include "math/parser/math_parser.h"

namespace lumora {
namespace {

using namespace qbank_testing;

// An online flag the test switches; the outbox follows its changes.
struct Switch {
  // Tests begin offline, so answers collect in the outbox until a test calls set(true).
  bool online = false;
  std::map<int, std::function<void(bool)>> listeners;
  // Raised before use, so ids start at 1 and are not used twice, even after a listener has gone.
  int next = 0;

  // The returned state holds callbacks that point back to this object, so the switch must stay in
  // place and outlive whatever uses the state.
  OnlineState state() {
    OnlineState s;
    s.isOnline = [this] { return online; };
    // Subscribing only stores the callback. The current value is not sent, so a new listener hears
    // of the next set() and has to read isOnline for the present state.
    s.changes =
        Stream<bool>([this](std::function<void(bool)> onValue, std::function<void(QString)>) {
          const int id = ++next;
          listeners[id] = std::move(onValue);
          // The subscription has no object of its own; its deleter carries the id and takes that
          // one listener out of the map.
          return Stream<bool>::Subscription(nullptr, [this, id](void*) { listeners.erase(id); });
        });
    return s;
  }
  // The flag changes before the listeners are called, so a listener that reads isOnline sees the
  // new value. Listeners are called even when the value is the same as before.
  void set(bool value) {
    online = value;
    // A callback may subscribe or unsubscribe while it runs. Looping over a copy keeps such a
    // change to the map from invalidating the iterator.
    auto copy = listeners;
    for (auto& [_, callback] : copy) {
      callback(value);
    }
  }
};

// Each test gets its own backend process, a signed-in student and a provider scope whose API
// client, icon cache and outbox are replaced. The outbox talks to the real backend but takes its
// online state from the switch, so a test decides when answers may leave.
class QuestionBankDevBackendTest : public QuestionBankFixture {
 public:
  // The order matters: the client needs the running server and the set clock, the API client needs
  // the client, and the scope is opened last because its overrides use them.
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    // The clock is set to real time before the client that uses it is created and signs in to the
    // separate server process.
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(storage, clock);
    api = ApiClient::create(client, clock);
    QString why;
    // A failed sign-in ends the setup here, and GoogleTest then skips the test body, so no test
    // runs without a user.
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
    openScope({apiClientProvider.overrideWith(api),
               // Subject icons come through the client's own download in the app; here a
               // downloader that answers at once keeps the test off the system's trust store.
               subjectIconCacheProvider.overrideWithCreate([](ProviderRef& ref) {
                 return SubjectIconCacheService::create(
                     ref.read(localDatabaseProvider),
                     [](QString url) -> QCoro::Task<std::optional<QByteArray>> {
                       // The bytes contain the address, so icons from different addresses have
                       // different content and no request is made.
                       co_return QByteArray("<svg>") + url.toUtf8() + QByteArray("</svg>");
                     },
                     ref.read(foldersProvider)->applicationSupport);
               }),
               attemptOutboxProvider.overrideWithCreate([this](ProviderRef& ref) {
                 AttemptOutboxOptions outbox;
                 outbox.database = ref.read(localDatabaseProvider);
                 outbox.api = api;
                 // This ties the outbox to the switch: network.set() reaches it through the
                 // listener it registers.
                 outbox.online = network.state();
                 outbox.clock = clock;
                 // Read from the client at each call and not stored once, so the outbox sees the
                 // present user, or nullopt when nobody is signed in.
                 outbox.currentUserId = [this]() -> std::optional<QString> {
                   const auto user = client->currentUser();
                   return user ? std::optional<QString>(user->id) : std::nullopt;
                 };
                 return AttemptOutbox::create(std::move(outbox));
               })});
  }

  // The outbox follows `network`: it must go before the switch does.
  void TearDown() override { closeScope(); }

  // The physics TOC row of `testId` as the backend counts it now.
  BackendJson tocRow(std::int64_t testId) {
    // Each call asks the backend again, so comparing a row before and after a flush shows what
    // really arrived there.
    const BackendJson rows = waitForTask(api->callRpc(QStringLiteral("get_user_toc_tests_json_v2"),
                                                      BackendJson{{"p_subject", "physics"}}));
    for (const BackendJson& row : rows) {
      if (row["test"]["id"] == testId) {
        return row;
      }
    }
    // A null value tells that no row has this id.
    return BackendJson();
  }

  // A plain request with its own network manager, carrying no key or session of the app. It shows
  // that a picture can be fetched by its address alone; the HTTP status goes out through the
  // pointer.
  QByteArray download(const QString& url, int* status) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The local server's certificate is issued by its own authority, so the TLS handshake needs
    // this file. It is added for this request only and leaves the default configuration as it was.
    ssl.addCaCertificates(QSslCertificate::fromPath(server->caFile()));
    request.setSslConfiguration(ssl);
    QNetworkReply* reply = manager.get(request);
    // The reply is finished by the event loop, so the test has to keep it running while it waits.
    spinUntil([reply] { return reply->isFinished(); });
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
  }

  // Opens the player on `args` and answers every question through its tiles and bar, the
  // right choice where `right` says so, until the result shows.
  std::unique_ptr<PlayerHost> takeInPlayer(const TestPlayerArgs& args,
                                           const std::function<bool(int)>& right) {
    // The host is the screen's parent and is returned to the caller, so the screen, its dialog and
    // its panes can be used only as long as the host is kept.
    auto host = std::make_unique<PlayerHost>(Brightness::light, "en", QSize(1100, 800));
    host->screen =
        new PracticeTestPlayerScreen(args, std::nullopt, session(args), nullptr, host.get());
    host->place();
    PracticeTestPlayerScreen* screen = host->screen;
    // Loading is asynchronous; the question pane and the bar are used only after the question view
    // is up.
    EXPECT_TRUE(
        spinUntil([&] { return screen->view() == PracticeTestPlayerScreen::View::question; }));
    // If no test was loaded the count is 0 and the loop is skipped, so the null test is not
    // dereferenced inside it.
    const std::size_t count = screen->state().test ? screen->state().test->questions.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      const PracticeQuestion* question = screen->state().currentQuestion();
      EXPECT_EQ(question->id, screen->state().test->questions[i].id);
      PlayerQuestionPane* pane = screen->questionPane();
      // Tiles are matched to choices by id and not by index, because their order on the screen
      // need not be that of the question's choices.
      for (AnswerChoiceTile* tile : pane->tiles()) {
        const auto choice =
            std::find_if(question->choices.begin(), question->choices.end(),
                         [&](const AnswerChoice& c) { return c.id == tile->choiceId(); });
        // Clicks the first tile whose rightness is the wanted one. If right(1) is false, the
        // second question gets its first wrong tile; the break keeps a later tile from replacing
        // that selection.
        if (choice != question->choices.end() && choice->isRight == right(int(i))) {
          QTest::mouseClick(tile, Qt::LeftButton);
          break;
        }
      }
      QTest::mouseClick(screen->navBar()->checkButton(), Qt::LeftButton);
      // Checking an answer finishes later, so the loop waits until the count has grown by one:
      // after question index 0 it must be 1. Going on earlier could press the next button before
      // the answer is recorded.
      EXPECT_TRUE(spinUntil([&] { return screen->state().progress.answeredCount == int(i) + 1; }))
          << "question " << i;
      host->settle();
      QTest::mouseClick(screen->navBar()->nextButton(), Qt::LeftButton);
      host->settle();
    }
    // After the last question the next button leads to the result, so the dialog is awaited only
    // here, once the loop is done.
    EXPECT_TRUE(spinUntil([&] { return host->resultDialog() != nullptr; }));
    return host;
  }

  // Declared before the client and the API client, so it is destroyed after them and the process
  // outlives its users.
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
  // As a member of the derived class it is destroyed before the members of the base fixture, and
  // the outbox in the scope holds callbacks into it. That is why TearDown closes the scope
  // explicitly.
  Switch network;
};

// The backend offers the same data under names with different shapes. The test reads both and
// compares the results, so the readers must hide the difference.
TEST_F(QuestionBankDevBackendTest, ListsAndContentOfBothShapes) {
  auto repository = scope->read(studyRepositoryProvider);
  const TestList physics =
      waitForTask(repository->loadSubjectTests(QStringLiteral("physics"), false, true, {}));
  // Fatal, because front() and back() on an empty list would be undefined.
  ASSERT_GE(physics.size(), 5u);
  // The merge key joins the split key and the id, which keeps a practice test and a passage with
  // the same number apart.
  EXPECT_EQ(physics.front().mergeKey(), QStringLiteral("toc:101"));
  EXPECT_EQ(physics.front().groupName, QStringLiteral("Mechanics"));
  EXPECT_EQ(physics.front().questionCount, 5);
  EXPECT_EQ(physics.back().splitKey, QStringLiteral("urt"));
  EXPECT_TRUE(physics.back().passagePreview.has_value());
  bool direct = false;
  for (const TestListItem& item : physics) {
    // Searches for at least one practice test without a group; its position in the list does not
    // matter.
    direct = direct || (item.splitKey == QLatin1String("toc") && !item.groupName);
  }
  EXPECT_TRUE(direct) << "a test outside any folder";

  // The other names answer the other shapes, read to the same entries.
  const BackendJson flat = waitForTask(api->callRpc(QStringLiteral("get_user_toc_tests_json"),
                                                    BackendJson{{"p_subject", "physics"}}));
  // The first row of the flat shape has to give an entry equal in full to the first one the
  // repository loaded.
  EXPECT_EQ(tocTestListItemFromJson(flat.at(0), "physics"), physics.front());

  const PracticeTest toc = waitForTask(repository->loadTocTestContent(
      QStringLiteral("101"), QStringLiteral("physics"), QStringLiteral("Mechanics")));
  ASSERT_EQ(toc.questions.size(), 5u);
  const BackendJson v2 = waitForTask(
      api->callRpc(QStringLiteral("get_toc_questions_json_v2"), BackendJson{{"p_test_id", "101"}}));
  // This answer is a bare list of questions, so the subject, id and title have to be passed in.
  const PracticeTest fromList = buildTocTestFromQuestions(v2, "physics", "101", "Mechanics");
  // Equal sizes are required before the loop uses one index for both lists.
  ASSERT_EQ(fromList.questions.size(), toc.questions.size());
  for (std::size_t i = 0; i < toc.questions.size(); ++i) {
    EXPECT_EQ(fromList.questions[i].correctChoiceId, toc.questions[i].correctChoiceId);
    EXPECT_EQ(questionImageList(fromList.questions[i]), questionImageList(toc.questions[i]));
  }
  // The loop does not stop at the first hit, so this ends up as the first image of the last
  // question that has any.
  std::optional<QString> picture;
  for (const PracticeQuestion& q : toc.questions) {
    if (!q.questionImages.empty()) {
      picture = q.questionImages.front();
    }
  }
  ASSERT_TRUE(picture.has_value());
  EXPECT_TRUE(picture->startsWith(server->origin())) << picture->toStdString();
  int status = 0;
  // A PNG file starts with the byte 0x89 and the letters PNG, so an error page sent in its place
  // would fail here.
  EXPECT_TRUE(download(*picture, &status).startsWith("\x89PNG"));
  EXPECT_EQ(status, 200) << "pictures need no key";

  const PracticeTest passage = waitForTask(
      repository->loadUrtTestContent(QStringLiteral("902"), QStringLiteral("chemistry")));
  EXPECT_EQ(passage.splitKey, QStringLiteral("urt"));
  EXPECT_EQ(passage.passageTitle, QStringLiteral("Water: A Remarkable Molecule"));
  EXPECT_EQ(passage.passageImages.size(), 2u);
  EXPECT_GE(passage.questions.size(), 5u);
  // The markup is still in the loaded text; the content reader does not strip it.
  EXPECT_TRUE(passage.passageText->contains(QStringLiteral("<sub>2</sub>")));
}

// The switch is off at the start, so both answers are first kept locally. The counts are then read
// from the backend itself before and after going online.
TEST_F(QuestionBankDevBackendTest, OfflineAnswersReachTheBackendOnceWhenOnline) {
  auto s = openToc(QStringLiteral("101"));
  ASSERT_EQ(s->state().errorText, std::nullopt);
  // Starts at the first question, whatever question the session opened on.
  waitForTask(s->goToQuestion(0));
  // A copy, because the session's current question changes when it moves on.
  const PracticeQuestion first = *s->state().currentQuestion();
  s->selectAnswerChoice(*first.correctChoiceId);
  waitForTask(s->checkSelectedAnswer());
  waitForTask(s->goToNextQuestion());
  const PracticeQuestion second = *s->state().currentQuestion();
  // Picks the first wrong choice, so the two answers are one right and one wrong and the backend's
  // two counters must differ.
  for (const AnswerChoice& c : second.choices) {
    if (!c.isRight) {
      s->selectAnswerChoice(c.id);
      break;
    }
  }
  waitForTask(s->checkSelectedAnswer());
  EXPECT_EQ(s->state().progress.answeredCount, 2);
  // One outbox row for each answer, while the local progress already counts both.
  EXPECT_EQ(rows(database()->questionBankAttemptOutboxTable()).size(), 2u);
  EXPECT_EQ(tocRow(101)["questions"]["number_of_solved_questions"], 0) << "nothing sent offline";

  // The listeners run inside this call, but sending needs the event loop, so the test then waits
  // for the outbox table to become empty.
  network.set(true);
  ASSERT_TRUE(
      spinUntil([&] { return rows(database()->questionBankAttemptOutboxTable()).empty(); }));
  BackendJson row = tocRow(101);
  EXPECT_EQ(row["questions"]["number_of_solved_questions"], 2);
  EXPECT_EQ(row["questions"]["number_of_correct_questions"], 1);

  // A later flush sends nothing again.
  EXPECT_EQ(waitForTask(scope->read(attemptOutboxProvider)->requestOutboxFlush()), 0);
  row = tocRow(101);
  EXPECT_EQ(row["questions"]["number_of_solved_questions"], 2);
}

TEST_F(QuestionBankDevBackendTest, CatalogueServesSubjectsListsAndEvents) {
  std::shared_ptr<SubjectsCatalogController> catalogue =
      scope->read(subjectsCatalogControllerProvider);
  waitForTask(catalogue->refreshSubjectsCatalog(false));
  const SubjectsCatalogState& state = catalogue->state();
  EXPECT_EQ(state.error, std::nullopt);
  // Fatal, because summaries 0 and 3 are indexed below.
  ASSERT_EQ(state.summaries.size(), 6u);
  const StudentSubject& physics = state.summaries[0].subject;
  EXPECT_EQ(physics.slug, QStringLiteral("physics"));
  ASSERT_TRUE(physics.iconUrl) << "completed from the catalogue";
  EXPECT_TRUE(physics.iconUrl->startsWith(server->origin()));
  EXPECT_EQ(physics.iconVersion, 1) << "the subject's own version wins over the catalogue's";
  EXPECT_EQ(state.summaries[3].subject.iconUrl, std::nullopt) << "mathematics has no picture";
  EXPECT_GE(state.summaries[0].itemCount, 4) << "TOC tests only: the student is not in grade 12";

  ASSERT_EQ(state.events.size(), 3u);
  // The events differ in how they are practised: the first forces random practice, while the
  // second leaves it optional and allows it over the whole event.
  EXPECT_TRUE(state.events[0].forceRandomPractice);
  EXPECT_FALSE(state.events[1].forceRandomPractice);
  EXPECT_TRUE(state.events[1].allowEventWideRandomPractice);
  EXPECT_EQ(state.events[0].subjects[0].iconUrl, physics.iconUrl) << "icons from the subjects";
  EXPECT_FALSE(state.events[0].subjects[0].tests.empty());
  EXPECT_TRUE(state.events[2].subjects[0].tests.empty());

  int status = 0;
  EXPECT_TRUE(download(*physics.iconUrl, &status).startsWith("<svg"));
  EXPECT_EQ(status, 200);

  // The icons were handed to the icon cache; its writes settle before the scope ends.
  auto icons = scope->read(subjectIconCacheProvider);
  // Three subjects have an icon at version 1, and the lookups succeed only after the cache has
  // taken them in.
  ASSERT_TRUE(spinUntil([&] {
    return icons->lookupSubjectIcon(QStringLiteral("biology"), 1) &&
           icons->lookupSubjectIcon(QStringLiteral("chemistry"), 1) &&
           icons->lookupSubjectIcon(QStringLiteral("physics"), 1);
  }));
  // The files are written separately from the lookups, so they are awaited on their own. Exactly
  // three are expected, one for each icon.
  ASSERT_TRUE(spinUntil([&] {
    return QDir(folders.applicationSupport + QStringLiteral("/subject-icons"))
               .entryList(QDir::Files)
               .size() == 3;
  }));
  // The result is dropped; only the completion of this read matters.
  waitForTask(database()->readContentCacheRow(QStringLiteral("x"), QStringLiteral("y")));
  // Jobs still running on the global thread pool could otherwise touch the folder while the test
  // is being taken down.
  QThreadPool::globalInstance()->waitForDone();
}

// A practice test and a reading passage taken in the player; the answers reach the backend
// when the device is online.
TEST_F(QuestionBankDevBackendTest, PracticeTestAndPassageAreTakenInThePlayer) {
  ReducedMotion reduced(true);
  registerAppFonts();
  // The pictures come from the server's own origin, as the app's start-up sets it up.
  NetworkImageLoader::shared().setSslConfiguration(
      trustedSslConfiguration(server->caFile(), QStringLiteral("test")));
  TestPlayerArgs toc;
  toc.testId = QStringLiteral("101");
  toc.title = QStringLiteral("Mechanics");
  toc.subject = QStringLiteral("physics");
  {
    // Index 1 is answered wrong and the other four right, which gives "4 / 5". The braces destroy
    // this player before the device goes online, so the sending does not depend on an open screen.
    auto host = takeInPlayer(toc, [](int i) { return i != 1; });
    EXPECT_EQ(host->resultDialog()->figure(0)->text(), QStringLiteral("4 / 5"));
    host->save(QStringLiteral("player-devbackend-result-light.png"));
  }
  EXPECT_EQ(tocRow(101)["questions"]["number_of_solved_questions"], 0) << "offline so far";
  network.set(true);
  ASSERT_TRUE(
      spinUntil([&] { return rows(database()->questionBankAttemptOutboxTable()).empty(); }));
  const BackendJson row = tocRow(101);
  // The backend must agree with the dialog: 5 solved, 4 correct.
  EXPECT_EQ(row["questions"]["number_of_solved_questions"], 5);
  EXPECT_EQ(row["questions"]["number_of_correct_questions"], 4);

  TestPlayerArgs urt;
  urt.testId = QStringLiteral("902");
  urt.title = QStringLiteral("Water");
  urt.subject = QStringLiteral("chemistry");
  // This flag makes the player load a passage and show it in the split view beside the questions.
  urt.isUrt = true;
  auto host = takeInPlayer(urt, [](int) { return true; });
  PassageSplitView* split = host->screen->splitView();
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->passagePanel()->titleLabel()->text(),
            QStringLiteral("Water: A Remarkable Molecule"));
  const std::size_t count = host->screen->state().test->questions.size();
  // arg() replaces both places of %1 with the same count, so 5 questions give "5 / 5".
  EXPECT_EQ(host->resultDialog()->figure(0)->text(), QStringLiteral("%1 / %1").arg(count));
  // The passage's figures are pictures the player shows.
  const QList<NetworkImageView*> figures = split->passagePanel()->findChildren<NetworkImageView*>();
  ASSERT_EQ(figures.size(), 2);
  // Pictures load asynchronously. A picture that fails never reaches the loaded status, so the
  // wait runs out and the check fails.
  EXPECT_TRUE(spinUntil([&] {
    return std::all_of(figures.begin(), figures.end(), [](NetworkImageView* v) {
      return v->status() == NetworkImageView::Status::loaded;
    });
  }));
  host->save(QStringLiteral("player-devbackend-passage-light.png"));
}

// The formulas of a text: what stands between \( and \) or \[ and \], with whether it is a
// display formula.
std::vector<std::pair<QString, bool>> formulasOf(const QString& text) {
  std::vector<std::pair<QString, bool>> out;
  // Position from which the next search starts; it moves past each closed formula, so its content
  // is not scanned twice.
  qsizetype at = 0;
  while (true) {
    const qsizetype inlineAt = text.indexOf(QStringLiteral("\\("), at);
    const qsizetype displayAt = text.indexOf(QStringLiteral("\\["), at);
    if (inlineAt < 0 && displayAt < 0) {
      return out;
    }
    // The delimiter that comes first wins. In "a \(x\) b \[y\]" the inline one is at 2 and the
    // display one at 10, so x is taken as inline; the next search starts at 7, finds only the
    // display one and takes y.
    const bool display = inlineAt < 0 || (displayAt >= 0 && displayAt < inlineAt);
    const qsizetype start = (display ? displayAt : inlineAt) + 2;
    const qsizetype end =
        text.indexOf(display ? QStringLiteral("\\]") : QStringLiteral("\\)"), start);
    // An opening without its closing delimiter takes the rest of the text as the formula and ends
    // the search, so the broken text still reaches the parser check.
    if (end < 0) {
      out.emplace_back(text.mid(start), display);
      return out;
    }
    out.emplace_back(text.mid(start, end - start), display);
    at = end + 2;
  }
}

// The range covers the Arabic letters but not the Arabic-Indic digits, which start at U+0660, so
// text with only digits and formulas does not count as Arabic.
bool hasArabicLetter(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x0620 && c.unicode() <= 0x064A; });
}

// The Arabic subject's practice test of formulas: Arabic sentences with inline and display
// formulas in stems, choices and explanations, every formula accepted by the engine; the
// player shows it in the Arabic layout.
TEST_F(QuestionBankDevBackendTest, ArabicMathTestIsShownInTheArabicPlayer) {
  ReducedMotion reduced(true);
  registerAppFonts();
  auto repository = scope->read(studyRepositoryProvider);
  const TestList tests =
      waitForTask(repository->loadSubjectTests(QStringLiteral("arabic"), false, true, {}));
  const auto item = std::find_if(tests.begin(), tests.end(), [](const TestListItem& t) {
    return t.mergeKey() == QLatin1String("toc:605");
  });
  // Fatal, because the iterator is dereferenced next.
  ASSERT_NE(item, tests.end());
  EXPECT_GE(item->questionCount, 5);
  const PracticeTest test = waitForTask(
      repository->loadTocTestContent(QStringLiteral("605"), QStringLiteral("arabic"), item->title));
  ASSERT_GE(test.questions.size(), 5u);
  karvex::MathParserOptions options;
  // The formulas contain Arabic letters and a raw root sign, so the parser's strictness is set to
  // ignore and the check is about real parse errors.
  options.strict = karvex::Strict::ignore;
  int displays = 0;
  // Collects the formulas, one on each line, so the checks after the loop can look for constructs
  // anywhere in the test.
  QString all;
  for (const PracticeQuestion& q : test.questions) {
    // An absent explanation becomes empty text, which then fails the Arabic letter check, so each
    // question must have one.
    std::vector<QString> texts{q.questionText, q.explanation.value_or(QString())};
    for (const AnswerChoice& c : q.choices) {
      texts.push_back(c.choiceText);
    }
    for (const QString& text : texts) {
      // Adds the text to the message of a check that fails in this round of the loop.
      SCOPED_TRACE(text.toStdString());
      EXPECT_TRUE(hasArabicLetter(text));
      const auto formulas = formulasOf(text);
      EXPECT_FALSE(formulas.empty());
      for (const auto& [tex, display] : formulas) {
        displays += display ? 1 : 0;
        all += tex + QLatin1Char('\n');
        EXPECT_FALSE(karvex::parseHasErrors(karvex::parseMath(tex.toStdU16String(), options)))
            << tex.toStdString();
      }
    }
  }
  EXPECT_GE(displays, 3);
  EXPECT_TRUE(all.contains(QStringLiteral("\\left(2,5\\right)")));
  EXPECT_TRUE(all.contains(QStringLiteral("\\frac")));
  // Both ways of writing a root have to occur: the command and the character U+221A.
  EXPECT_TRUE(all.contains(QStringLiteral("\\sqrt")) && all.contains(QChar(0x221A)));
  // An Arabic letter, U+0633, stands as a variable between stretched brackets.
  EXPECT_TRUE(all.contains(QString::fromUtf16(u"\\left(\u0633 + 1\\right)")));

  TestPlayerArgs args;
  args.testId = QStringLiteral("605");
  args.title = item->title;
  args.subject = QStringLiteral("arabic");
  // A new host and session are made for each brightness, so the second picture does not start from
  // the state of the first.
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    auto host = std::make_unique<PlayerHost>(b, "ar", QSize(1100, 800));
    host->screen =
        new PracticeTestPlayerScreen(args, std::nullopt, session(args), nullptr, host.get());
    host->place();
    ASSERT_TRUE(spinUntil(
        [&] { return host->screen->view() == PracticeTestPlayerScreen::View::question; }));
    // The player has to open on the first question with the same text that the repository
    // returned.
    EXPECT_EQ(host->screen->state().currentQuestion()->questionText,
              test.questions.front().questionText);
    host->settle();
    host->save(QStringLiteral("player-arabic-math-%1.png")
                   .arg(b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light")));
  }
}

}  // namespace
}  // namespace lumora
