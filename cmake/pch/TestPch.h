// Precompiled for every test program: the core set and GoogleTest.
#include "CorePch.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
