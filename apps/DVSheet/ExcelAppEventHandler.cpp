#include "ExcelAppEventHandler.h"
