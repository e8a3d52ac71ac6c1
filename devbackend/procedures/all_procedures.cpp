#include "devbackend/procedure_registry.h"
#include "devbackend/procedures/auth_procedures.h"

namespace lumora::devbackend {

void registerAllProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions,
                           bool withTestProcedures) {
  registerAuthProcedures(procedures, functions);
  if (withTestProcedures) {
    registerTestProcedures(procedures, functions);
  }
}

}  // namespace lumora::devbackend
