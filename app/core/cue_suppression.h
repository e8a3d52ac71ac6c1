#pragma once

namespace lumora {

// What a sound-cue service offers a running timed exam: while suppressed only forced cues
// play. The question bank's sound cues implement it when the dashboard provides them.
class CueSuppression {
 public:
  virtual ~CueSuppression() = default;
  virtual void setCuesSuppressed(bool suppressed) = 0;
};

}  // namespace lumora
