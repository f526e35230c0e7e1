/* The public header must stay usable from C. */
#include "platform/lparser/lparser32.h"

int LParserBufferSizeFromC(void) { return (int)sizeof(TLParserBuffer); }
