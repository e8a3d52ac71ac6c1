#include <string>
#include <vector>

#include "host/module_loader.h"

int main(int argc, char** argv) {
  std::vector<std::string> entryArguments;
  for (int i = 1; i < argc; ++i) {
    entryArguments.emplace_back(argv[i]);
  }
  return lumora::host::runHost(entryArguments);
}
