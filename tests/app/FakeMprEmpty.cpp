// A library that loads but lacks the password provider's export.
extern "C" int VexaTestUnrelatedExport() { return 0; }
