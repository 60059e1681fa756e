#pragma once

namespace vellumix {

// What the job is doing, as the job's state message (INFO lines), and the
// pages of the PDF it made, for the scheduler's page accounting. The texts
// name no file, title or user: the scheduler shows them to everyone.

// Before the document is read.
void report_receiving();

// After the intake: the conversion with the page count of the document's
// own comments when it has them, or the copy of a PDF.
void report_converting();

// In the conversion child, before the job's page options go on the PDF.
void report_page_options();

// In the conversion child, once the job's PDF is whole under its name: its
// page count, as its judgement read it, once ("PAGE: total N"; one PDF is
// made whatever the copies, so every page counts once), then "PDF saved (N
// pages)". A PDF whose pages could not be counted (pages -1) is reported
// saved without a count.
void report_saved_pdf(int pages) noexcept;

}  // namespace vellumix
