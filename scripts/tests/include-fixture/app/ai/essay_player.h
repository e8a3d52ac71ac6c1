#pragma once

#include "app/shell/main_shell.h"
#include "contract/lumora_host_abi.h"
