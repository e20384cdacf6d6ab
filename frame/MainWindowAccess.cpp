/*
 * Holds the interface's destructor, defined once outside the header.
 */
#include "MainWindowAccess.h"

MainWindowAccess::~MainWindowAccess() = default;
