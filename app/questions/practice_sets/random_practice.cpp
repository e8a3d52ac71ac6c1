/*
 * Turns a press on an event's practice button into a sampled question set and a route push.
 * startEventPractice first checks the summed question counts, then gets a set either straight from
 * the repository's draw or through the panel, which receives that same draw as a callback. The
 * draw cleans its arguments, calls the backend procedure, gives the set a fresh id and maps the
 * answer into a PracticeTest. Because the flow suspends while drawing, it checks the screen again
 * after each wait before it touches the UI.
 */
#include "app/questions/practice_sets/random_practice.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <set>
#include <utility>

#include "app/core/navigator.h"
#include "app/core/provider_scope.h"
#include "app/data/backend_exceptions.h"
#include "app/data/content_cache.h"
#include "app/questions/catalogue/special_events_section.h"
#include "app/questions/lists/study_repository.h"
#include "app/questions/lists/test_locations.h"
#include "app/questions/practice_sets/random_practice_panel.h"
#include "app/ui/overlays.h"

namespace lumora {
namespace {

// ASCII only, with no upper case: randomPracticeSlugPart lowers its input first, and an accented
// letter counts as a separator.
bool isSlugCharacter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

// The member's text form, trimmed; empty when it is missing or null.
QString trimmedMember(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return QString();
  }
  return jsonTextForm(*it).trimmed();
}

}  // namespace

QString noQuestionsAvailableText(const QString& label) {
  return QStringLiteral("No practice questions are available for ") + label +
         QStringLiteral(" yet.");
}

// A missing slug and a blank one both become "all", so the request, the set id and the fallback
// subject agree.
QString randomPracticeDrawSlug(const std::optional<QString>& subjectSlug) {
  const QString trimmed = subjectSlug ? subjectSlug->trimmed() : QString();
  return trimmed.isEmpty() ? QStringLiteral("all") : trimmed;
}

// For example, "Bio & Chem" becomes "bio_chem". Underscores already in the slug are kept one by
// one; only runs of other characters collapse. A slug made up of symbols gives "_", so "all" comes
// back just for an empty one.
QString randomPracticeSlugPart(const QString& slug) {
  QString part;
  bool inRun = false;
  for (const QChar c : slug.toLower()) {
    if (isSlugCharacter(c)) {
      part += c;
      inRun = false;
    } else if (!inRun) {
      part += QLatin1Char('_');
      inRun = true;
    }
  }
  return part.isEmpty() ? QStringLiteral("all") : part;
}

std::vector<std::int64_t> randomPracticeTestIds(const std::vector<std::int64_t>& ids) {
  std::vector<std::int64_t> kept;
  std::set<std::int64_t> seen;
  for (const std::int64_t id : ids) {
    if (kept.size() >= kRandomPracticeMaxTestIds) {
      break;
    }
    // The insert fails on a repeat, so order is kept and the first occurrence wins: 5, 0, 5, -2, 9
    // gives 5, 9. Skipped ids don't count towards the cap.
    if (id > 0 && seen.insert(id).second) {
      kept.push_back(id);
    }
  }
  return kept;
}

BackendJson randomPracticeDrawParams(std::int64_t eventId,
                                     const std::optional<QString>& subjectSlug, int limit,
                                     const std::optional<std::vector<std::int64_t>>& testIds) {
  BackendJson params = BackendJson::object();
  params["p_event_id"] = eventId;
  params["p_subject_slug"] = utf8(randomPracticeDrawSlug(subjectSlug));
  // A limit of 0 is sent as 1, and 250 as 100.
  params["p_limit"] = std::clamp(limit, 1, kRandomPracticeMaxLimit);
  if (testIds) {
    const std::vector<std::int64_t> kept = randomPracticeTestIds(*testIds);
    // A list with no usable id is left out, which makes the request the same as one without test
    // ids.
    if (!kept.empty()) {
      params["p_test_ids"] = kept;
    }
  }
  return params;
}

PracticeTest randomPracticeSetFromAnswer(const BackendJson& answer, const QString& setId,
                                         const QString& fallbackTitle,
                                         const QString& fallbackSubject) {
  // Both start as empty containers, so an answer of another shape gives a set with the fallback
  // title and subject and no questions instead of failing.
  BackendJson test = BackendJson::object();
  BackendJson questions = BackendJson::array();
  if (answer.is_object()) {
    if (const auto it = answer.find("test"); it != answer.end() && it->is_object()) {
      test = *it;
    }
    if (const auto it = answer.find("questions"); it != answer.end() && it->is_array()) {
      questions = *it;
    }
  } else if (answer.is_array()) {
    questions = answer;
  }
  PracticeTest set;
  set.id = setId;
  const QString title = trimmedMember(test, "title");
  set.title = title.isEmpty() ? fallbackTitle : title;
  const QString subject = trimmedMember(test, "subject");
  set.subject = subject.isEmpty() ? fallbackSubject : subject;
  set.splitKey = QStringLiteral("toc");
  for (const BackendJson& question : questions) {
    if (question.is_object()) {
      set.questions.push_back(buildPracticeQuestion(question, setId));
    }
  }
  return set;
}

std::int64_t subjectPracticeQuestionCount(const SpecialEventSubject& subject) {
  return eventSubjectQuestionCount(subject);
}

std::int64_t eventPracticeQuestionCount(const SpecialEvent& event) {
  std::int64_t total = 0;
  for (const SpecialEventSubject& subject : event.subjects) {
    total += subjectPracticeQuestionCount(subject);
  }
  return total;
}

QCoro::Task<PracticeTest> StudyRepository::drawEventRandomPractice(
    std::int64_t eventId, QString eventTitle, int limit, QString subjectLabel,
    std::optional<QString> subjectSlug, std::optional<std::vector<std::int64_t>> testIds) {
  if (closed_) {
    throw CacheStateError(kStudySessionClosed);
  }
  // Without a monitor this early check is skipped, and a lost connection shows up in the catch
  // below as the same exception.
  if (parts_.monitor && !parts_.monitor->isOnline()) {
    throw OfflineCacheMissException(kRandomPracticeOffline);
  }
  // Holds the repository alive while the call is suspended, since its members are used again
  // afterwards.
  auto self = shared_from_this();
  const QString slug = randomPracticeDrawSlug(subjectSlug);
  const BackendJson params = randomPracticeDrawParams(eventId, subjectSlug, limit, testIds);
  std::optional<BackendJson> answer;
  try {
    auto calling = parts_.api->callRpc(kRandomPracticeProcedure, params);
    answer = co_await calling;
  } catch (const BackendNetworkException&) {
    throw OfflineCacheMissException(kRandomPracticeOffline);
  }
  // The counter keeps ids apart when two draws finish in the same millisecond. Event 12 with slug
  // "bio-chem" gives "random_event_12_bio_chem_", then the time, "_" and the counter.
  ++drawCounter;
  const QString setId = kRandomPracticeSetPrefix + QString::number(eventId) + QLatin1Char('_') +
                        randomPracticeSlugPart(slug) + QLatin1Char('_') +
                        QString::number(parts_.clock->nowMillis()) + QLatin1Char('_') +
                        QString::number(drawCounter);
  const QString fallbackTitle =
      eventTitle + QStringLiteral(" - Random Practice (") + subjectLabel + QLatin1Char(')');
  co_return randomPracticeSetFromAnswer(*answer, setId, fallbackTitle, slug);
}

// The event and subject are taken by value so that they outlive the caller's copies across the
// waits.
QCoro::Task<void> startEventPractice(QWidget* screen, ProviderScope* scope, SpecialEvent event,
                                     std::optional<SpecialEventSubject> subject) {
  QPointer<QWidget> host(screen);
  // False once the widget is destroyed or hidden; the QPointer turns null on destruction.
  const auto mounted = [host] { return host && host->isVisible(); };
  const std::int64_t pool =
      subject ? subjectPracticeQuestionCount(*subject) : eventPracticeQuestionCount(event);
  const QString label = subject ? subject->name : QStringLiteral("all subjects");
  if (pool <= 0) {
    if (mounted()) {
      SnackBar::show(host, noQuestionsAvailableText(label), kRandomPracticeMessageMs);
    }
    co_return;
  }
  std::shared_ptr<StudyRepository> repository = scope->read(studyRepositoryProvider);
  const QString subjectLabel = subject ? subject->name : kAllSubjectsLabel;
  const std::optional<QString> slug = subject ? std::optional(subject->slug) : std::nullopt;
  std::optional<PracticeTest> set;
  if (event.forceRandomPractice) {
    try {
      auto drawing = repository->drawEventRandomPractice(
          event.id, event.title, event.randomPracticeQuestionCount, subjectLabel, slug);
      set = co_await drawing;
    } catch (...) {
      // Every failure of the draw, offline included, ends in this one message.
      if (mounted()) {
        SnackBar::show(host, kPracticeDrawFailed, kRandomPracticeMessageMs);
      }
      co_return;
    }
    if (!mounted()) {
      co_return;
    }
    if (set->questions.empty()) {
      SnackBar::show(host, noQuestionsSampledText(label), kRandomPracticeMessageMs);
      co_return;
    }
  } else {
    // Captures copies and the shared repository, so the panel can draw with its own count and test
    // ids without relying on this frame's locals.
    RandomPracticeDraw draw = [repository, event, subjectLabel, slug](
                                  int count, std::optional<std::vector<std::int64_t>> testIds) {
      return repository->drawEventRandomPractice(event.id, event.title, count, subjectLabel, slug,
                                                 std::move(testIds));
    };
    auto showing = showRandomPracticeSheet(host, event, std::move(draw), subject);
    set = co_await showing;
    // No set comes back when the panel ends without one, and nothing is opened then.
    if (!mounted() || !set) {
      co_return;
    }
  }
  // Both branches have returned by now if there is no set, so the dereference holds. The location
  // and the extra object describe this one set.
  auto shared = std::make_shared<const PracticeTest>(std::move(*set));
  if (Navigator* navigator = Navigator::of(host)) {
    navigator->pushWithExtra(practiceSetLocation(shared->id, shared->title, shared->subject),
                             shared);
  }
}

}  // namespace lumora
