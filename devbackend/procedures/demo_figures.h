// The demonstration figures as PNG pictures, by file name ("series-circuit.png").
#pragma once

#include <map>
#include <string>

namespace lumora::devbackend {

const std::map<std::string, std::string>& demoFigurePngs();

}  // namespace lumora::devbackend
