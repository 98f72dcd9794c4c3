#ifndef VX_RFONT_H
#define VX_RFONT_H

// Font and text sizes of the display. The server draws nothing; the
// console device still sizes its (bookkeeping) console by them.

// the console's character height, as a fraction of the screen (1/15)
extern float rCHEIGHT_CON;

#endif
