#ifndef VX_GLANGUAGEMENU_H
#define VX_GLANGUAGEMENU_H

// The choice of the first and second language ("LANGUAGE_FIRST",
// "LANGUAGE_SECOND"). The server has no language menus; the settings are
// applied once at start-up, after the configuration files have loaded.

#include "tString.h"

extern tString sg_FirstLanguage;
extern tString sg_SecondLanguage;

// Repairs the old names "English" and "American" in both settings, then
// makes the named languages the first and second choice.
void sg_LanguageInit();

#endif
