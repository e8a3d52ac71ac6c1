// The test family of Qt targets: GoogleTest over the Qt headers.
#pragma once

#include "cmake/pch/qt_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QtCore/QTemporaryDir>
