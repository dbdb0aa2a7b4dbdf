// The component's identification string, in the form the locator reads:
// its type "scm" keeps a rule for another type from ever choosing it.
extern "C" __attribute__((used)) const char Identification[] =
    "@(#);producer=Tessaly Software, Inc.;platform=w3;type=scm;version=1.00;desc=Services Component";
