#include "AddInModule.h"
