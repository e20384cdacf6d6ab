#pragma once
// The main index of the Shanghai market (market 2, code "999999"): the
// reference security by which the program learns the state of the trading
// day. An inline constant, built before any static object of a unit that
// includes it; read only.

#include "SecurityID_t.h"

inline const SecurityID_t ReferenceIndexID(2, "999999");
