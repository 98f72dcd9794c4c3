#ifndef VX_GSERVERDIGEST_H
#define VX_GSERVERDIGEST_H

// Fill the gameplay part of the settings digest being filled
// (nCallbackFillServerInfo); both are registered as its fillers.
void sg_FillCyclePhysicsDigest();
void sg_FillServerSettings();

#endif
