#include "intake/intake.h"

namespace vellumix {

bool document_is_pdf = false;

// Placeholder until the intake lands.
int intake_document(UniqueFile, const char*, char*, const char*, int, uid_t) { return 1; }

}  // namespace vellumix
