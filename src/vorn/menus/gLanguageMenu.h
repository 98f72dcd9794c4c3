#ifndef VX_GLANGUAGEMENU_H
#define VX_GLANGUAGEMENU_H

// The choice of the first and second language ("LANGUAGE_FIRST",
// "LANGUAGE_SECOND"). The settings are applied once at start-up, after the
// configuration files have loaded. The two language menus are built as
// data; nothing a user of the server can reach opens them.

#include "tString.h"

extern tString sg_FirstLanguage;
extern tString sg_SecondLanguage;

// Repairs the old names "English" and "American" in both settings, then
// makes the named languages the first and second choice.
void sg_LanguageInit();

// A menu choosing both languages from the known ones; applies the choice
// when left. Does nothing when no language is known.
void sg_LanguageMenu();

// The first-start menu: one item per known language, each explained in its
// own language; choosing one makes it the first language.
void sg_StartupLanguageMenu();

#endif
