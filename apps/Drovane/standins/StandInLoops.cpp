#include "StandInLoops.h"
