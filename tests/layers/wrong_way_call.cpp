// A PDF-layer object that calls up into the engine. It compiles (the headers
// are all on one include path) but must not link against the PDF layer alone.
#include "engine/extraction.h"

int pdf_layer_asks_the_engine() { return qd::engine::text_looks_corrupted("x"); }
