#include "DVSheetSink.h"
