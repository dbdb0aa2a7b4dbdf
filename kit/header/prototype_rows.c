/* Each row of the database-names list as the header's generator reads it:
 * "qarnith_prototype NAME (PARAMETERS)". Preprocessed by the build's C
 * compiler, so the rows are what every compiler of the list sees. */
#include "dbnames_functions.h"

#define QARNITH_PROTOTYPE_ROW(index, name, shape, bytes, params, args) qarnith_prototype name params
DBNAMES_FUNCTIONS(QARNITH_PROTOTYPE_ROW)
