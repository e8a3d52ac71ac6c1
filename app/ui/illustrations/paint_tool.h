#pragma once

#include <QStringList>
#include <QTextStream>

namespace lumora {

// The lumora-paint command, without the program name:
//   <painter> <width>x<height> <out.png> [name=value ...]   draws one painter into a PNG
//   lockup-metrics <H>                                       prints the lockup's measures
// Returns the exit code: 0 done, 2 for a usage error (unknown painter, parameter or value),
// 1 when the picture cannot be written.
int runPaintTool(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace lumora
