#pragma once

namespace vellumix {

// The backend's status for a job that ended without its PDF: the CUPS
// scheduler's CUPS_BACKEND_CANCEL, so that the job is cancelled rather than
// retried or its queue stopped. The printer application cancels the job on
// it as well.
inline constexpr int kCancelJobStatus = 5;

}  // namespace vellumix
