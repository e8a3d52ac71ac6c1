#include "app/auth/whats_new_announcement.h"

namespace lumora {

const WhatsNewAnnouncement& WhatsNewAnnouncement::current() {
  static const WhatsNewAnnouncement announcement{
      QStringLiteral("2026-11-18-ai-essays-v2"),
      QStringLiteral("New Feature"),
      QStringLiteral("Introducing AI Essays"),
      QStringLiteral("Practice long-form essay questions, get instant rubric-based scoring, and "
                     "compare against model answers."),
      QStringLiteral("Explore Essays"),
      QStringLiteral("/essays"),
      {
          {WhatsNewSlideKind::essayInput, QStringLiteral("Slide 1 of 3"),
           QStringLiteral("Write or Snap Your Answer"),
           QStringLiteral("Type responses directly or upload clear handwritten photos.")},
          {WhatsNewSlideKind::rubricGrading, QStringLiteral("Slide 2 of 3"),
           QStringLiteral("Instant Rubric Grading"),
           QStringLiteral("Structured rubric scores with targeted improvement tips.")},
          {WhatsNewSlideKind::modelAnswer, QStringLiteral("Slide 3 of 3"),
           QStringLiteral("Model Answers & Review"),
           QStringLiteral("Unlock model answers and bookmark essays for revision.")},
      },
      {
          {QStringLiteral("essay-typed-or-photo"),
           QStringLiteral("Write or Snap a Handwritten Photo"),
           QStringLiteral("Compose typed essay answers directly or capture and attach a "
                          "handwritten photo from your notebook."),
           QStringLiteral("NEW"), WhatsNewIconKind::camera},
          {QStringLiteral("essay-instant-rubric-feedback"),
           QStringLiteral("Instant Rubric Scoring & Feedback"),
           QStringLiteral("See your score alongside structured rubric breakdown cards highlighting "
                          "strengths and missing steps."),
           QStringLiteral("RUBRIC"), WhatsNewIconKind::rubric},
          {QStringLiteral("essay-model-answer-review"),
           QStringLiteral("Model Answers & Needs-Review Saving"),
           QStringLiteral("Reveal complete model answers after grading, revisit attempt history, "
                          "and save essays to your review queue."),
           QStringLiteral("STUDY FLOW"), WhatsNewIconKind::bookmark},
      },
  };
  return announcement;
}

}  // namespace lumora
