#ifndef VX_GFIRSTSETUP_H
#define VX_GFIRSTSETUP_H

// The short set-up dialog for the first local player: connection speed,
// keyboard layout, colour and name. On the first start ("FIRST_USE") every
// choice starts at a default and the colour is picked at random; later each
// choice starts at an entry that leaves the current value alone. Only the
// miscellaneous menu reaches it, and the server never opens that menu.

class tRandomizer;

void sg_StartupPlayerMenu();

// How many entries the colour choice moves on from red on a first start:
// 0 to 3, so the first colour is red, blue, green or yellow.
int sg_FirstColorStep(tRandomizer &random);

#endif
