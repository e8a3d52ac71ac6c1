#pragma once

// The study companion's state: the switches, the key's presence, the conversation, the face
// and animation shown beside it, the active question and the nudge on display.

#include <QString>

#include <optional>
#include <vector>

#include "app/core/value.h"
#include "app/core/yenna_study_context.h"
#include "app/ui/illustrations/illustration_painters.h"

namespace lumora {

struct YennaChatMessage {
  QString id;    // send time in microseconds + "-u", "-a" or "-nudge-a"
  QString role;  // "user" or "assistant"
  QString content;
  LUMORA_VALUE(YennaChatMessage, id, role, content)
};

LUMORA_ENUM(YennaNudgeKind, streak, stuckHint, encouragement, appTip, idleReturn, lateNightRest)

struct YennaNudge {
  QString id;  // "nudge-" + a running number
  YennaNudgeKind kind = YennaNudgeKind::appTip;
  QString text;
  YennaExpression expression = YennaExpression::neutral;
  YennaAction action = YennaAction::none;
  std::optional<QString> hiddenPrompt;
  LUMORA_VALUE(YennaNudge, id, kind, text, expression, action, hiddenPrompt)
};

struct YennaState {
  bool enabled = true;
  bool hasKey = false;
  bool proactive = false;
  bool streaming = false;
  QString draft;
  std::vector<YennaChatMessage> messages;
  YennaExpression expression = YennaExpression::neutral;
  YennaAction action = YennaAction::none;
  std::optional<QString> errorText;
  bool keyProblem = false;
  std::optional<YennaStudyContext> context;
  std::optional<YennaNudge> nudge;
  LUMORA_VALUE(YennaState, enabled, hasKey, proactive, streaming, draft, messages, expression,
               action, errorText, keyProblem, context, nudge)
};

// The fields to replace, and three switches that clear the error (text and key flag), the
// context and the nudge whatever else is given.
struct YennaStateChanges {
  std::optional<bool> enabled = std::nullopt;
  std::optional<bool> hasKey = std::nullopt;
  std::optional<bool> proactive = std::nullopt;
  std::optional<bool> streaming = std::nullopt;
  std::optional<QString> draft = std::nullopt;
  std::optional<std::vector<YennaChatMessage>> messages = std::nullopt;
  std::optional<YennaExpression> expression = std::nullopt;
  std::optional<YennaAction> action = std::nullopt;
  std::optional<QString> errorText = std::nullopt;
  std::optional<bool> keyProblem = std::nullopt;
  std::optional<YennaStudyContext> context = std::nullopt;
  std::optional<YennaNudge> nudge = std::nullopt;
  bool clearError = false;
  bool clearContext = false;
  bool clearNudge = false;
};

YennaState copyYennaState(const YennaState& state, YennaStateChanges changes);

}  // namespace lumora
