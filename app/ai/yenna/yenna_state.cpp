/*
 * Builds the next state from a copy of the current one, replacing only the fields whose change
 * holds a value.
 */
#include "app/ai/yenna/yenna_state.h"

namespace lumora {

YennaState copyYennaState(const YennaState& state, YennaStateChanges c) {
  YennaState next = state;
  auto take = [](auto& field, auto& change) {
    if (change) {
      field = std::move(*change);
    }
  };
  take(next.enabled, c.enabled);
  take(next.hasKey, c.hasKey);
  take(next.proactive, c.proactive);
  take(next.streaming, c.streaming);
  take(next.draft, c.draft);
  take(next.messages, c.messages);
  take(next.expression, c.expression);
  take(next.action, c.action);
  take(next.keyProblem, c.keyProblem);
  // These three fields are optional in the state too, so an empty change means "keep" and cannot
  // empty them. The clear flags do that, and run last: errorText "x" with clearError set ends with
  // no error.
  if (c.errorText) {
    next.errorText = std::move(c.errorText);
  }
  if (c.context) {
    next.context = std::move(c.context);
  }
  if (c.nudge) {
    next.nudge = std::move(c.nudge);
  }
  if (c.clearError) {
    next.errorText.reset();
    next.keyProblem = false;
  }
  if (c.clearContext) {
    next.context.reset();
  }
  if (c.clearNudge) {
    next.nudge.reset();
  }
  return next;
}

}  // namespace lumora
