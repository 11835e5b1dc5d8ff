// The runtime's page model: the decoded current page (the shapes live in protocol/screen_object.h). The
// RuntimeContext holds the one the page switch decodes into and the page form reads.
#pragma once

#include "protocol/screen_object.h"
