#pragma once

// Who may run which IPP operation. PAPPL 1.3.1 asks its auth callback with
// a group that does not follow the operation (Disable-Printer is checked
// against the print group), so the decision is made here, by operation.
#include <optional>
#include <string>

namespace vellumix::printer_app {

enum class Caller { anonymous, user, admin };
// narrow_to_own: allowed once the request asks for the caller's own jobs
// only (my-jobs true, requesting-user-name the caller's account); PAPPL
// 1.3.1 reads both after the auth callback.
enum class Verdict { allow, narrow_to_own, unauthorized, forbidden };

enum class OperationKind {
  information,     // printer and system attributes
  print,           // a new job (Print-Job, Validate-Job, Create-Job, Identify-Printer)
  job,             // one job, the one PAPPL resolved for the request: its owner's
  job_list,        // Get-Jobs: names and owners of many jobs
  administration,  // everything else, unknown operations included
};

OperationKind operation_kind(int operation);

struct OperationRequest {
  int operation = 0;
  Caller caller = Caller::anonymous;
  std::string account;                   // the authenticated account; empty for anonymous callers
  bool anonymous_printer = false;        // the target printer takes jobs without credentials
  // Job operations: the owner of the job PAPPL resolved for the request;
  // none when it resolved none.
  std::optional<std::string> job_owner;
};

// unauthorized means "send credentials" (HTTP 401), forbidden that the
// credentials given do not carry the right (HTTP 403).
Verdict decide(const OperationRequest& request);

const char* operation_kind_name(OperationKind kind);

}  // namespace vellumix::printer_app
