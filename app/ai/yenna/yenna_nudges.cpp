/*
 * Keeps the fixed content of each kind of nudge, together with small rules that depend on nothing
 * but their arguments. A caller looks up a kind's look, picks one of its texts and fills in the
 * placeholders, with the streak rule supplying the goal. The hidden prompts are copied into the
 * two looks that use them.
 */
#include "app/ai/yenna/yenna_nudges.h"

#include <QHash>

namespace lumora {

// The header's extern declaration gives these constants external linkage; without it, a const at
// namespace scope would be local to this file.
const QString kYennaStuckHintPrompt = QStringLiteral(
    "The student tapped your study nudge for a challenging clue on the active ungraded question. "
    "Respond with ONE concise, friendly, thought-provoking Socratic question or conceptual angle "
    "that helps them reason through the underlying principle on their own. STRICT RULES: Do NOT "
    "reveal the answer, do NOT name or eliminate specific answer choices, and do NOT point "
    "directly to the solution. Keep it to 2 short sentences max.");

// Unlike the stuck hint, this one follows an answer already given, so it allows the full solution
// after the guiding question.
const QString kYennaEncouragementPrompt = QStringLiteral(
    "The student just missed a question and tapped your encouraging nudge to review it together. "
    "Be warm and encouraging in 2-3 short sentences, and ask ONE sharp guiding question that "
    "helps them spot the conceptual trap or misconception before spelling out the full "
    "solution.");

// Builds all six looks on the first call, whichever kind is asked for, and returns a reference
// that stays valid until the program ends. The values are given by position: texts, expression,
// action, hidden prompt.
const YennaNudgeLook& yennaNudgeLook(YennaNudgeKind kind) {
  using E = YennaExpression;
  using A = YennaAction;
  // The first text needs a goal as well as the count: at 3 it becomes "3 in a row! Think you can
  // push it to 5?".
  static const YennaNudgeLook streak{
      {QStringLiteral("{streak} in a row! Think you can push it to {next}?"),
       QStringLiteral("Locked in — {streak} straight! Keep that momentum rolling."),
       QStringLiteral("{streak}-question streak! Your focus is paying off."),
       QStringLiteral("{streak} for {streak}! Ready to raise the bar even higher?")},
      E::happy,
      A::celebrate,
      std::nullopt};
  static const YennaNudgeLook stuckHint{
      {QStringLiteral("Taking a deep look? Tap for a brain-teaser clue—no spoilers."),
       QStringLiteral("Want a sharp mental nudge to unlock this without giving it away?"),
       QStringLiteral("Chewing on a tough one? Tap for a quick conceptual angle."),
       QStringLiteral("Need a tiny spark to connect the dots? Tap for a Socratic clue.")},
      E::inquisitive,
      A::focusQuestion,
      kYennaStuckHintPrompt};
  static const YennaNudgeLook encouragement{
      {QStringLiteral("Tricky one! Want a fresh angle to crack the concept?"),
       QStringLiteral("Tough questions build real mastery — tap to untangle this one."),
       QStringLiteral("Close call! Let's spot the hidden twist together."),
       QStringLiteral("That one had a sneaky trap. Want to dissect it quickly?")},
      E::inquisitive,
      A::focusQuestion,
      kYennaEncouragementPrompt};
  // These texts name controls and screens of the app, so renaming one of those means changing the
  // tip too.
  static const YennaNudgeLook appTip{
      {QStringLiteral("Tip: Bookmark tricky questions to drill them later in Saved Questions."),
       QStringLiteral("Tip: Tap Yenna anytime—I already see the active question and figures."),
       QStringLiteral("Tip: Reviewing solution explanations right after grading locks concepts "
                      "in faster."),
       QStringLiteral("Tip: Switching between practice and review helps turn missed questions "
                      "into streaks."),
       QStringLiteral("Tip: You can start a fresh Yenna thread anytime using the New Chat icon up "
                      "top.")},
      E::happy,
      A::openTutor,
      std::nullopt};
  static const YennaNudgeLook idleReturn{
      {QStringLiteral("Ready for a quick mental warm-up? One more question!"),
       QStringLiteral("Still in study mode? Challenge yourself with one more."),
       QStringLiteral("Small bursts beat marathon cramming—ready for the next one?")},
      E::neutral,
      A::focusQuestion,
      std::nullopt};
  static const YennaNudgeLook lateNightRest{
      {QStringLiteral("It's late — remember sleep locks in what you studied tonight!"),
       QStringLiteral("Burning the midnight oil? A rested brain solves faster tomorrow.")},
      E::sleepy,
      A::rest,
      std::nullopt};
  switch (kind) {
    case YennaNudgeKind::streak:
      return streak;
    case YennaNudgeKind::stuckHint:
      return stuckHint;
    case YennaNudgeKind::encouragement:
      return encouragement;
    case YennaNudgeKind::appTip:
      return appTip;
    case YennaNudgeKind::idleReturn:
      return idleReturn;
    case YennaNudgeKind::lateNightRest:
      // Leaves the switch for the shared return below, which also gives a value outside the enum a
      // valid look.
      break;
  }
  return lateNightRest;
}

std::optional<int> yennaStreakGoal(int streak) {
  switch (streak) {
    case 3:
      return 5;
    case 5:
      return 8;
    case 8:
      return 10;
    default:
      break;
  }
  // 10 gives 15 and 15 gives 20, while 4, 9 and 11 give none. The lower bound keeps 0, also a
  // multiple of 5, out. Each goal is itself a streak that has a next goal.
  if (streak >= 10 && streak % 5 == 0) {
    return streak + 5;
  }
  return std::nullopt;
}

bool isYennaLateNight(const QTime& time) {
  const int h = time.hour();
  // 01:29 is too early and 05:00 too late. An invalid QTime reports hour -1 and so counts as not
  // late.
  return (h == 1 && time.minute() >= 30) || (h >= 2 && h <= 4);
}

QString yennaContextKey(const YennaStudyContext& context) {
  // Surrounding whitespace doesn't change the key, and a missing assessment gives the same key as
  // an empty one. The fixed seed makes equal texts hash alike. Qt doesn't promise the same hash
  // across its versions, so the key suits comparison within a run, not storage.
  return context.sourceKind + QLatin1Char('|') + context.assessment.value_or(QString()) +
         QLatin1Char('|') + QString::number(qHash(context.questionText.trimmed(), 0), 16);
}

}  // namespace lumora
