// The test family of plain C++ targets: GoogleTest over the standard headers.
#pragma once

#include "cmake/pch/std_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
