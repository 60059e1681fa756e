/*
 * Passes the process arguments to backend_main() and returns its result as exit status.
 */
#include "frontend/entry.h"

int main(int argc, char** argv) { return vellumix::backend_main(argc, argv); }
