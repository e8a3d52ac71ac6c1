#include "app/ai/essay_player.h"
#include "app/core/navigator.h"
#include "app/dashboard/app_settings_store.h"
#include "app/data/local_database.h"
