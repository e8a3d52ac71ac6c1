#include "app/ai/essay_player.h"
#include "app/content/view/rich_content_text.h"
#include "app/core/navigator.h"
#include "app/data/local_database.h"
