/*
 * Fills the two registries by calling each subsystem's register function in turn, and adds the
 * test procedures only when the caller asks for them. A new subsystem has to be called from here
 * for its procedures to be found. Adding a name that is already present replaces the earlier
 * handler, so the order of the calls matters if two subsystems share a name.
 */
#include "devbackend/procedure_registry.h"
#include "devbackend/procedures/attempt_procedures.h"
#include "devbackend/procedures/auth_procedures.h"
#include "devbackend/procedures/catalogue_procedures.h"
#include "devbackend/procedures/education_procedures.h"
#include "devbackend/procedures/essay_procedures.h"
#include "devbackend/procedures/exam_procedures.h"
#include "devbackend/procedures/gamification_procedures.h"
#include "devbackend/procedures/notification_procedures.h"
#include "devbackend/procedures/question_bank_procedures.h"
#include "devbackend/procedures/statistics_procedures.h"
#include "devbackend/procedures/student_content_procedures.h"

namespace lumora::devbackend {

void registerAllProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions,
                           bool withTestProcedures) {
  registerAttemptProcedures(procedures, functions);
  registerAuthProcedures(procedures, functions);
  registerGamificationProcedures(procedures, functions);
  registerNotificationProcedures(procedures);
  registerEducationProcedures(procedures);
  registerStudentContentProcedures(procedures, functions);
  registerQuestionBankProcedures(procedures, functions);
  registerCatalogueProcedures(procedures, functions);
  registerExamProcedures(procedures, functions);
  registerEssayProcedures(procedures);
  registerStatisticsProcedures(procedures);
  // Runs last, so a test procedure would take the place of a regular one registered under the same
  // schema and name.
  if (withTestProcedures) {
    registerTestProcedures(procedures, functions);
    registerExamTestProcedures(procedures);
  }
}

}  // namespace lumora::devbackend
