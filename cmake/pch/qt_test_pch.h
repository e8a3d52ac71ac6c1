// The test family of Qt targets: GoogleTest over the Qt headers.
#pragma once

#include "cmake/pch/qt_pch.h"

#include <QtCore/QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
