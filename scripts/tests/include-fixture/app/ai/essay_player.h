#pragma once

#include "app/shell/main_shell.h"
#include "host/lumora_host_abi.h"
