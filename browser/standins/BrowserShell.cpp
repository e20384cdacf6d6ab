#include "BrowserShell.h"
