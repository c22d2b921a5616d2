/* A shared object for the version tests: each build of it differs in this
   text and in the version note it carries. */
const char* vexa_variant(void) { return VEXA_VARIANT; }
