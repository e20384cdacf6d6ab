#include "ButtonEventHandlers.h"
