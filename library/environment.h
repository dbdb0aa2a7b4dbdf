// The one setting the library reads: the list of short codes whose failure
// reports are also shown in a message box. It is read once, from the
// process environment as it stands when the library is attached.
#ifndef QARNITH_LOADER_ENVIRONMENT_H
#define QARNITH_LOADER_ENVIRONMENT_H

// Takes the snapshot; called once on process attach.
void TakeEnvironmentSnapshot();

// The variable's value in the snapshot, or null when it was absent.
const char *DisplayErrorsValue();

#endif
