#include "SynchroniseSteps.h"
