#pragma once

// The player's locations: "/tolmi/tests/" + the test id as one path segment, then the title,
// subject and split in the query, each encoded as a URI component. An id holding "/", "?",
// "#" or "&" stays one id (the router decodes the segment); a numeric id reads unchanged.

#include <QString>

#include "app/questions/lists/test_list_item.h"

namespace lumora {

// The location of a test: isUrt "true" for a passage, "false" otherwise.
QString practiceTestLocation(const TestListItem& item);
// The location the test browser opens: a passage also carries mode "split_passage".
QString mcqBrowserTestLocation(const TestListItem& item);
// The location of a practice set built in memory (a multiple-choice set).
QString practiceSetLocation(const QString& setId, const QString& title, const QString& subject);

}  // namespace lumora
