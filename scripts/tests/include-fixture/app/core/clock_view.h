#pragma once

#include "app/core/value.h"
#include "app/ui/app_theme.h"
