#include "state/DiagnosticResult.h"

// A plain record: everything lives in the header.
