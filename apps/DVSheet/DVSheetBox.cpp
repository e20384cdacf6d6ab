#include "DVSheetBox.h"
