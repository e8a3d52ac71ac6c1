#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

void registerAllProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions,
                           bool withTestProcedures) {
  if (withTestProcedures) {
    registerTestProcedures(procedures, functions);
  }
}

}  // namespace lumora::devbackend
