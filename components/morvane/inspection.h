// A folder's candidates inspected a little ahead of the search that
// judges and tells them in order. Under Wine a candidate's open, read and
// close cost three round trips to the server whatever the file holds:
// with many candidates two helper threads inspect the next ones while the
// caller waits on the server for its own.
#ifndef MORVANE_INSPECTION_H
#define MORVANE_INSPECTION_H

#include <stddef.h>

#include <string>
#include <vector>

#include "image.h"

struct Inspection;

// Null when there is no memory for it: then inspect each path in turn.
Inspection *StartInspection(const std::vector<std::string> &paths);

// What InspectImage says of paths[index], asked in increasing order.
ImageResult InspectionResult(Inspection *inspection, size_t index, char *identification);

// After the last result wanted: no further path is started.
void EndInspection(Inspection *inspection);

#endif
