#pragma once

// The active question as the study companion sees it. The question-bank player and the essay
// player build it; the companion reads it.

#include <QString>

#include <optional>
#include <vector>

#include "app/core/value.h"

namespace lumora {

// One answer choice offered to the companion.
struct YennaContextChoice {
  QString letter;  // "A", "B", ... by position
  QString text;
  bool isSelected = false;
  bool isCorrect = false;
  bool hasImage = false;
  LUMORA_VALUE(YennaContextChoice, letter, text, isSelected, isCorrect, hasImage)
};

// An image of the active question offered to the companion.
struct YennaContextImage {
  QString label;  // "Question image 1", "Passage image 2", "Option C image"
  QString url;    // trimmed, not empty
  LUMORA_VALUE(YennaContextImage, label, url)
};

struct YennaStudyContext {
  QString sourceKind;  // "toc", "urt" or "essay"
  QString subject;
  std::optional<QString> assessment;
  std::optional<QString> passageTitle;
  std::optional<QString> passageText;
  std::optional<QString> passageSource;
  QString questionType;
  QString questionText;
  std::optional<QString> authorNote;
  std::vector<YennaContextChoice> choices;
  std::optional<QString> studentResponse;
  bool graded = false;
  std::optional<bool> correct;
  std::optional<QString> modelAnswer;
  std::optional<QString> explanation;
  std::optional<QString> aiFeedback;
  std::vector<YennaContextImage> images;  // at most 6, each URL once
  LUMORA_VALUE(YennaStudyContext, sourceKind, subject, assessment, passageTitle, passageText,
               passageSource, questionType, questionText, authorNote, choices, studentResponse,
               graded, correct, modelAnswer, explanation, aiFeedback, images)
};

}  // namespace lumora
