#include "rFont.h"

float rCHEIGHT_CON = 1.0f / 15.0f;
