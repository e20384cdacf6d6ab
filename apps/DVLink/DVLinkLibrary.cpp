// libDVLink.so: the exports live in the link library, linked in whole.
// Loading starts nothing: no thread, file or channel object exists before
// DV_Link.
#include "DVLink.h"
