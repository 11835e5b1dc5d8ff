// One include, named by the build: compiled as a file of the library the probe links, it shows whether that
// library's files can see the header.
#include TARVO_LAYER_PROBE_HEADER
