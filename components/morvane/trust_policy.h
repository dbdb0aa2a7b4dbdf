// The trust policy in force for one search: the machine's, from the
// registry, and the process's own, from the environment.
#ifndef MORVANE_TRUST_POLICY_H
#define MORVANE_TRUST_POLICY_H

#include "trust_decide.h"

void ReadTrustPolicy(TrustPolicy *policy);

#endif
