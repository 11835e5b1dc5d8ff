// One include, named by the build: compiled as a file of the library the probe links, it shows whether that
// library's files can see the header. With TARVO_LAYER_PROBE_BESIDE, a file in the library's folder includes it,
// so a bare name is looked up beside that library's files first, as theirs are.
#ifdef TARVO_LAYER_PROBE_BESIDE
#include TARVO_LAYER_PROBE_BESIDE
#else
#include TARVO_LAYER_PROBE_HEADER
#endif
