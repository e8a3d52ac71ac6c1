#pragma once

// The texts, faces and hidden prompts of the companion's own nudges, and the small rules the
// nudge engine decides with.

#include <QString>
#include <QTime>

#include <optional>
#include <vector>

#include "app/ai/yenna/yenna_state.h"

namespace lumora {

// The hidden prompts of an accepted stuck hint (P1) and encouragement (P2).
extern const QString kYennaStuckHintPrompt;
extern const QString kYennaEncouragementPrompt;

struct YennaNudgeLook {
  std::vector<QString> texts;  // "{streak}" and "{next}" are replaced
  YennaExpression expression;
  YennaAction action;
  std::optional<QString> hiddenPrompt;
};

const YennaNudgeLook& yennaNudgeLook(YennaNudgeKind kind);

// The goal a streak nudge names: 5 after 3, 8 after 5, 10 after 8, then the streak plus 5;
// none when the streak gets no nudge.
std::optional<int> yennaStreakGoal(int streak);

// From 01:30 up to and including 04:59.
bool isYennaLateNight(const QTime& time);

// sourceKind | assessment | a hash of the trimmed question text.
QString yennaContextKey(const YennaStudyContext& context);

}  // namespace lumora
