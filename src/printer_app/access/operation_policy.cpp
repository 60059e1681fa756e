#include "printer_app/access/operation_policy.h"

#include <cups/ipp.h>

namespace vellumix::printer_app {

OperationKind operation_kind(int operation) {
  switch (static_cast<ipp_op_t>(operation)) {
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_PRINTER_SUPPORTED_VALUES:
    case IPP_OP_GET_SYSTEM_ATTRIBUTES:
    case IPP_OP_GET_SYSTEM_SUPPORTED_VALUES:
    case IPP_OP_GET_PRINTERS:
    case IPP_OP_CUPS_GET_DEFAULT:
    case IPP_OP_CUPS_GET_PRINTERS:
      return OperationKind::information;
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_VALIDATE_DOCUMENT:
    case IPP_OP_IDENTIFY_PRINTER:
      return OperationKind::print;
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_RESTART_JOB:
    case IPP_OP_RESUME_JOB:
    case IPP_OP_RESUBMIT_JOB:
    case IPP_OP_SET_JOB_ATTRIBUTES:
    case IPP_OP_CANCEL_DOCUMENT:
    case IPP_OP_DELETE_DOCUMENT:
    case IPP_OP_GET_DOCUMENT_ATTRIBUTES:
    case IPP_OP_GET_DOCUMENTS:
    case IPP_OP_SET_DOCUMENT_ATTRIBUTES:
    case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
      return OperationKind::job;
    case IPP_OP_GET_JOBS:
      return OperationKind::job_list;
    default:
      // Printer control, Set-*, Create/Delete-Printer, Shutdown-*,
      // Cancel-Jobs, Cancel-Current-Job, Cancel-My-Jobs (PAPPL 1.3.1
      // cancels other users' jobs with it, whatever requesting-user-name
      // says), printer and system subscriptions (their events name other
      // users' jobs) and whatever PAPPL adds.
      return OperationKind::administration;
  }
}

const char* operation_kind_name(OperationKind kind) {
  switch (kind) {
    case OperationKind::information: return "information";
    case OperationKind::print: return "printing";
    case OperationKind::job: return "a job";
    case OperationKind::job_list: return "the job list";
    case OperationKind::administration: return "administration";
  }
  return "administration";
}

Verdict decide(const OperationRequest& request) {
  if (request.caller == Caller::admin) return Verdict::allow;
  const OperationKind kind = operation_kind(request.operation);
  if (request.caller == Caller::anonymous) {
    // Anonymous jobs all share one owner: anything that names a job would
    // let one anonymous client see or cancel another's.
    if (!request.anonymous_printer) return Verdict::unauthorized;
    const bool new_job = request.operation == IPP_OP_PRINT_JOB || request.operation == IPP_OP_VALIDATE_JOB;
    return kind == OperationKind::information || new_job ? Verdict::allow : Verdict::unauthorized;
  }
  switch (kind) {
    case OperationKind::information:
    case OperationKind::print:
      return Verdict::allow;
    case OperationKind::job:
      // A job operation that comes here without a job PAPPL resolved is
      // refused too: whatever PAPPL then acts on was never checked.
      return request.job_owner && *request.job_owner == request.account ? Verdict::allow : Verdict::forbidden;
    case OperationKind::job_list:
      // PAPPL picks the jobs by requesting-user-name, a name the client
      // chooses, and lists every job's name and owner without my-jobs.
      return Verdict::narrow_to_own;
    case OperationKind::administration:
      return Verdict::forbidden;
  }
  return Verdict::forbidden;
}

}  // namespace vellumix::printer_app
