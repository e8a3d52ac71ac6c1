#pragma once

// The readers of image fields that other features share (the companion's essay context reads
// an essay prompt's images with them).

#include <QString>

#include <vector>

#include "app/data/json_fields.h"

namespace lumora {

// Every image field's reader: a list, a JSON list text, comma-separated addresses or one
// address; quotes stripped, repeats dropped. Never fails.
std::vector<QString> parseImageUrlList(const QuestionJson& value);
std::vector<QString> parseImageUrlText(const QString& text);

}  // namespace lumora
