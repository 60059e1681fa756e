/*
 * Checks decide, which turns an OperationRequest into a Verdict, for each kind of caller. A
 * request carries the caller, the operation, the account, whether the printer is open to anonymous
 * clients, and the owner of the job if one was resolved. The tests take groups of operations in
 * turn: control, single jobs, job lists and printing.
 */
#include "printer_app/access/operation_policy.h"

#include <cups/ipp.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellumix::printer_app {
namespace {

// Leaves anonymous_printer and job_owner at their defaults for the test to set. Admins get the
// account "alice" as well, so an admin allowed on bob's job is not allowed as its owner.
OperationRequest as(Caller caller, ipp_op_t op) {
  OperationRequest r;
  r.caller = caller;
  r.operation = op;
  r.account = caller == Caller::anonymous ? "" : "alice";
  return r;
}

TEST(OperationPolicyTest, PrinterAndServerControlIsForAdminsOnly) {
  // Cancel-My-Jobs and Get-Notifications are in the list too: a plain user may not send them
  // either. The last entry is a bare number cast to the enum, and it gets the same verdicts.
  for (ipp_op_t op : {IPP_OP_DISABLE_PRINTER, IPP_OP_ENABLE_PRINTER, IPP_OP_PAUSE_PRINTER, IPP_OP_RESUME_PRINTER,
                      IPP_OP_HOLD_NEW_JOBS, IPP_OP_RELEASE_HELD_NEW_JOBS, IPP_OP_SET_PRINTER_ATTRIBUTES,
                      IPP_OP_SET_SYSTEM_ATTRIBUTES, IPP_OP_CREATE_PRINTER, IPP_OP_DELETE_PRINTER,
                      IPP_OP_SHUTDOWN_ALL_PRINTERS, IPP_OP_SHUTDOWN_ONE_PRINTER, IPP_OP_CANCEL_JOBS,
                      IPP_OP_CANCEL_CURRENT_JOB, IPP_OP_CANCEL_MY_JOBS, IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, IPP_OP_GET_NOTIFICATIONS,
                      static_cast<ipp_op_t>(0x4042)}) {
    SCOPED_TRACE(ippOpString(op));
    // A signed-in user is forbidden, while a caller without an account is unauthorized; the two
    // refusals must not be mixed up.
    EXPECT_EQ(decide(as(Caller::user, op)), Verdict::forbidden);
    EXPECT_EQ(decide(as(Caller::anonymous, op)), Verdict::unauthorized);
    OperationRequest anonymous = as(Caller::anonymous, op);
    // An anonymous printer opens printing, not control, so the verdict must not change.
    anonymous.anonymous_printer = true;
    EXPECT_EQ(decide(anonymous), Verdict::unauthorized);
    EXPECT_EQ(decide(as(Caller::admin, op)), Verdict::allow);
  }
}

TEST(OperationPolicyTest, JobOperationsAreTheOwnersAndAdmins) {
  struct Case {
    Caller caller;
    bool anonymous_printer;
    // An empty string is not the same as none: the job was found but its owner has no name, and it
    // still matches no caller.
    std::optional<std::string> job_owner;  // of the job PAPPL resolved; none resolved
    Verdict expected;
  };
  const Case cases[] = {
      {Caller::user, false, "alice", Verdict::allow},
      {Caller::user, false, "bob", Verdict::forbidden},
      {Caller::user, false, "anonymous:ipp", Verdict::forbidden},
      {Caller::user, false, "", Verdict::forbidden},
      // No job resolved: nothing is the caller's to act on.
      {Caller::user, false, std::nullopt, Verdict::forbidden},
      {Caller::admin, false, "bob", Verdict::allow},
      {Caller::admin, false, std::nullopt, Verdict::allow},
      // Anonymous clients share one owner: none may touch a job.
      {Caller::anonymous, true, "anonymous:ipp", Verdict::unauthorized},
      {Caller::anonymous, true, std::nullopt, Verdict::unauthorized},
      {Caller::anonymous, false, "alice", Verdict::unauthorized},
  };
  // Every operation is tried with every row, so one that needs another rule has to leave this
  // list.
  for (ipp_op_t op : {IPP_OP_CANCEL_JOB, IPP_OP_GET_JOB_ATTRIBUTES, IPP_OP_HOLD_JOB, IPP_OP_RELEASE_JOB,
                      IPP_OP_SEND_DOCUMENT, IPP_OP_CLOSE_JOB, IPP_OP_CREATE_JOB_SUBSCRIPTIONS, IPP_OP_GET_DOCUMENTS,
                      IPP_OP_GET_DOCUMENT_ATTRIBUTES, IPP_OP_SET_JOB_ATTRIBUTES, IPP_OP_RESTART_JOB}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ippOpString(op)) + " owned by " + c.job_owner.value_or("(no job)"));
      OperationRequest r = as(c.caller, op);
      r.anonymous_printer = c.anonymous_printer;
      r.job_owner = c.job_owner;
      EXPECT_EQ(decide(r), c.expected);
    }
  }
}

TEST(OperationPolicyTest, JobListsOnlyOfTheCallersOwnJobs) {
  for (ipp_op_t op : {IPP_OP_GET_JOBS}) {
    // A user's request for the job list is not refused but cut down to the user's own jobs; an
    // admin gets the whole list.
    EXPECT_EQ(decide(as(Caller::user, op)), Verdict::narrow_to_own);
    EXPECT_EQ(decide(as(Caller::admin, op)), Verdict::allow);
    OperationRequest anonymous = as(Caller::anonymous, op);
    anonymous.anonymous_printer = true;
    EXPECT_EQ(decide(anonymous), Verdict::unauthorized);
  }
}

TEST(OperationPolicyTest, AnonymousCallersPrintOnlyOnTheAnonymousPrinter) {
  for (ipp_op_t op : {IPP_OP_PRINT_JOB, IPP_OP_VALIDATE_JOB, IPP_OP_GET_PRINTER_ATTRIBUTES}) {
    SCOPED_TRACE(ippOpString(op));
    // The same request is decided twice with just the flag changed, so the flag alone turns the
    // refusal into a yes.
    OperationRequest r = as(Caller::anonymous, op);
    EXPECT_EQ(decide(r), Verdict::unauthorized);
    r.anonymous_printer = true;
    EXPECT_EQ(decide(r), Verdict::allow);
    // A signed-in user needs no flag; it stays at its default here.
    EXPECT_EQ(decide(as(Caller::user, op)), Verdict::allow);
  }
  // A job made in two requests could be filled by any other anonymous client.
  OperationRequest create = as(Caller::anonymous, IPP_OP_CREATE_JOB);
  // Set so that the refusal comes from the operation: with the same flag Print-Job is allowed
  // above.
  create.anonymous_printer = true;
  EXPECT_EQ(decide(create), Verdict::unauthorized);
}

}  // namespace
}  // namespace vellumix::printer_app
