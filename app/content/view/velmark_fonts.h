// The renderer's bundled fonts and the names content gives them.
#pragma once

#include <QString>
#include <QStringList>

namespace velmark {

// Asset path of the monospace family of code.
inline const QString kJetBrainsMonoAsset = QStringLiteral("packages/velmark/JetBrainsMono");
inline const QString kJetBrainsMono = QStringLiteral("JetBrains Mono");

// Registers the bundled fonts with the font database, once per process.
void registerVelmarkFonts();
// The registered family of an asset-path family name; other names unchanged.
QString registeredFamily(const QString& family);
QStringList registeredFamilies(const QStringList& families);

}  // namespace velmark
