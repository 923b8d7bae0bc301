#pragma once

#include "search/Grouping.h"

/// The all-pairs grouping, written plainly: the first remaining record against every
/// other one from the end of the list back, matches removed as they are found.
void LiteralGroupFuzzy(const TSearchCriteria& criteria, TRunControl& run,
                       const TGroupNodeFn& addNode);
