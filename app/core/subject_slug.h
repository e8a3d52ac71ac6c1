#pragma once

// Text rules on subjects and the signed-in student that need no server round trip: subject
// slugs, the image type of an icon address, the built-in subject images, and a display name
// and initials taken from an e-mail address.

#include <QString>

#include <optional>

namespace lumora {

// Trimmed, lower-cased, every run of characters outside a-z, 0-9, "_" and "-" replaced by
// "_", leading and trailing "_" removed; "subject" when nothing is left.
QString normalizeSubjectSlug(const QString& slug);

// "webp", "jpg", "gif", "svg" or "png" from the address's suffix (the part before the first
// "?", lower-cased).
QString imageExtensionOf(const QString& url);

// The asset of the built-in image of a subject slug ("assets/branding/subject_math.png"), or
// nothing when the slug has none.
std::optional<QString> builtInSubjectImageAsset(const QString& slug);

// "Student" without an e-mail; else the first piece of the local part with a capital.
QString displayNameFromEmail(const QString& email);
// "ST" without an e-mail; else one or two capital letters from the local part's pieces.
QString initialsFromEmail(const QString& email);

}  // namespace lumora
