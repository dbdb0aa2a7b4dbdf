/* Run through the cross preprocessor only, never compiled: gives one
   "qarnith_export_row NAME BYTES" for every row of the list QARNITH_LIST
   (DBNAMES_FUNCTIONS or SERVICES_FUNCTIONS) from the header it is given. */
#define QARNITH_EXPORT_ROW(index, name, shape, bytes, params, args) qarnith_export_row name bytes
QARNITH_LIST(QARNITH_EXPORT_ROW)
