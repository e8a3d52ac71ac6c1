#include "app/core/log.h"
#include "math/front/math_node.h"
