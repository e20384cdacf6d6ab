#include "BrowserData.h"
