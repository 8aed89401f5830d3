// Empty stand-ins for the groups that are not built yet. Each group moves its own
// functions out of this file into its .cpp when it lands.
#include "pdf_document.h"

