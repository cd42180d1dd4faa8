#include <gtest/gtest.h>

#include "ztapp/codegen/cgrouterbanner.h"
