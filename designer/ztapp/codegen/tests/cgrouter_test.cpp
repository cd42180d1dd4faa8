#include <gtest/gtest.h>

#include "routertestgraph.h"
