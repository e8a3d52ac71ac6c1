#pragma once

// The announcement of what is new: the essay feature, introduced once to each student. Its
// texts are English in both languages.

#include <QString>

#include <vector>

#include "app/core/value.h"
#include "app/ui/illustrations/whats_new_slide_painter.h"

namespace lumora {

LUMORA_ENUM(WhatsNewIconKind, camera, rubric, bookmark)

struct WhatsNewSlide {
  WhatsNewSlideKind kind;
  QString label;
  QString title;
  QString subtitle;
  LUMORA_VALUE(WhatsNewSlide, kind, label, title, subtitle)
};

struct WhatsNewFeature {
  QString id;
  QString title;
  QString body;
  QString tag;
  WhatsNewIconKind icon;
  LUMORA_VALUE(WhatsNewFeature, id, title, body, tag, icon)
};

struct WhatsNewAnnouncement {
  QString id;
  QString badge;
  QString title;
  QString body;
  QString actionLabel;
  QString route;
  std::vector<WhatsNewSlide> slides;
  std::vector<WhatsNewFeature> features;
  LUMORA_VALUE(WhatsNewAnnouncement, id, badge, title, body, actionLabel, route, slides, features)

  // The one announcement there is.
  static const WhatsNewAnnouncement& current();
};

}  // namespace lumora
