#include "AddInRegistration.h"
