#pragma once
// Objects of subsystems still to come that the entry creates, registers and
// deletes; each named as the class that replaces it, each doing nothing yet.
// GUI thread.

#include "BrowserApplication.h"
